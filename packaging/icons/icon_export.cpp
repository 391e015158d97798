// Writes the program's icon files for the desktop menu from the one icon design the window uses:
//
//   vt_icon_export DIR     DIR/hicolor/scalable/apps/veltrane.svg and
//                          DIR/hicolor/<n>x<n>/apps/veltrane.png for the usual menu sizes
//
// Exit status 0 when every file was written, 1 otherwise.
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/program_icon.h"

namespace {

QColor toQColor(vt::plat::Colour colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The design painted at side x side pixels; at multiples of 32 every mark lands on whole pixels.
QImage paintIcon(int side) {
  const vt::IconDesign& design = vt::programIconDesign();
  QImage image(side, side, QImage::Format_ARGB32);
  const double scale = static_cast<double>(side) / vt::IconDesign::kGrid;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, 0, side, side), toQColor(design.background));
  for (const vt::IconMark& mark : design.marks) {
    painter.fillRect(
        QRectF(mark.left * scale, mark.top * scale, mark.side * scale, mark.side * scale),
        toQColor(mark.colour));
  }
  return image;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_icon_export DIR\n");
    return 1;
  }
  const std::filesystem::path hicolor = std::filesystem::path(argv[1]) / "hicolor";
  std::error_code error;
  std::filesystem::create_directories(hicolor / "scalable" / "apps", error);
  bool ok =
      !error && writeText(hicolor / "scalable" / "apps" / "veltrane.svg", vt::programIconSvg());
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::filesystem::path dir = hicolor / size / "apps";
    std::filesystem::create_directories(dir, error);
    ok = ok && !error &&
         paintIcon(side).save(QString::fromStdString((dir / "veltrane.png").string()));
  }
  if (!ok) std::fprintf(stderr, "vt_icon_export: could not write the icons into %s\n", argv[1]);
  return ok ? 0 : 1;
}
