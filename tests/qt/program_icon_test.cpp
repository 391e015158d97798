// The menu's icon files show the window's own icon: the PNGs made at build time hold, at every
// multiple of its 32 x 32 pixels, exactly the picture the window is given.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "app/program_icon.h"

namespace vt::testing {
namespace {

TEST(ProgramIconFiles, PngSizesAreTheWindowIconScaledUp) {
  const plat::IconImage window = programIcon();
  const int side = plat::IconImage::kSide;
  for (const int size : {32, 64, 128, 256}) {
    const std::string path = std::string(VT_ICON_DIR) + "/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/veltrane.png";
    const QImage png(QString::fromStdString(path));
    ASSERT_FALSE(png.isNull()) << path;
    ASSERT_EQ(png.width(), size) << path;
    ASSERT_EQ(png.height(), size) << path;
    const int scale = size / side;
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const auto colour =
            static_cast<plat::Colour>(window.pixels[(y / scale) * side + x / scale]);
        const QColor expected(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        if (png.pixelColor(x, y) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << path;
  }
}

TEST(ProgramIconFiles, ScalableIconHoldsTheTileAndItsFiveMarks) {
  const std::string svg = programIconSvg();
  size_t rects = 0;
  for (size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    ++rects;
  }
  EXPECT_EQ(rects, 6u) << svg;
  EXPECT_NE(svg.find("viewBox=\"0 0 32 32\""), std::string::npos) << svg;
  // The tile's dark blue and the 0 dB mark's blue, written as #rrggbb.
  EXPECT_NE(svg.find("fill=\"#0000a4\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect x=\"2\" y=\"24\" width=\"5\" height=\"5\" fill=\"#0000ff\"/>"),
            std::string::npos)
      << svg;
}

}  // namespace
}  // namespace vt::testing
