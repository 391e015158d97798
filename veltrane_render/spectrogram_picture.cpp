// Drawn with Qt's image classes (Qt Gui only; no window is opened).
#include "veltrane_render/spectrogram_picture.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace vt::render {

namespace {

constexpr int kPlotLeft = 84;
constexpr int kPlotTop = 52;
constexpr int kRightMargin = 96;      // the row numbers
constexpr int kBottomMargin = 68;     // the time axis
constexpr double kShownRangeDb = 50;  // the colour scale spans the loudest level down this far

// Black through blue, cyan and yellow to white, as the usual grabber palettes run.
QRgb heat(double x) {
  static constexpr std::array<std::array<double, 3>, 5> stops = {
      {{0, 0, 0}, {20, 30, 160}, {0, 190, 220}, {250, 230, 40}, {255, 255, 255}}};
  x = std::clamp(x, 0.0, 1.0) * (stops.size() - 1);
  const auto i = std::min(static_cast<size_t>(x), stops.size() - 2);
  const double f = x - static_cast<double>(i);
  const auto mix = [&](size_t c) {
    return static_cast<int>(std::lround(stops[i][c] * (1 - f) + stops[i + 1][c] * f));
  };
  return qRgb(mix(0), mix(1), mix(2));
}

// A step of 1, 2 or 5 times a power of ten that gives about `wanted` ticks over `range`.
double niceStep(double range, int wanted) {
  const double raw = range / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

QString number(double value, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return QString::number(value, 'f', decimals);
}

// Qt's notes about its own set-up (a missing runtime folder) are not the operator's business:
// this program reports its failures itself.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Qt's font database needs an application object; the offscreen platform needs no display.
class GuiApplication {
 public:
  GuiApplication() {
    if (QGuiApplication::instance() == nullptr) {
      qInstallMessageHandler(quiet);
      qputenv("QT_QPA_PLATFORM", "offscreen");
      app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
  }

 private:
  int argc_ = 1;
  char name_[16] = "veltrane-render";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

std::string drawSpectrogramPng(const Spectrogram& spectrogram, const SpectrogramPicture& picture) {
  GuiApplication gui;
  const SpectrogramLayout& layout = spectrogram.layout();
  QImage image(kPlotLeft + layout.columns + kRightMargin, kPlotTop + layout.rows + kBottomMargin,
               QImage::Format_RGB32);
  image.fill(QColor(250, 250, 250));

  const double top = spectrogram.peakDb();
  for (int row = 0; row < layout.rows; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(kPlotTop + row)) + kPlotLeft;
    for (int column = 0; column < layout.columns; ++column) {
      line[column] = heat(1 + (spectrogram.levelDb(column, row) - top) / kShownRangeDb);
    }
  }

  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QRect plot(kPlotLeft, kPlotTop, layout.columns, layout.rows);
  const auto xOf = [&](double s) {
    return kPlotLeft + (s - picture.startS) / picture.durationS * layout.columns;
  };
  const auto yOf = [&](double hz) {
    return kPlotTop + (layout.highHz - hz) / (layout.highHz - layout.lowHz) * layout.rows;
  };

  // Released spans: grey over the plot, hatched so that they read as "off" in any colour.
  p.setClipRect(plot);
  for (const TimeSpan& span : picture.released) {
    const QRectF area(QPointF(xOf(span.startS), kPlotTop),
                      QPointF(xOf(span.endS), plot.bottom() + 1));
    p.fillRect(area, QColor(160, 160, 160, 120));
    p.fillRect(area, QBrush(QColor(255, 255, 255, 90), Qt::BDiagPattern));
  }
  p.setClipping(false);

  QFont font("Liberation Sans");
  font.setPixelSize(14);
  p.setFont(font);
  const QFontMetrics metrics(font);
  p.setPen(QColor(30, 30, 30));
  p.drawRect(plot.adjusted(-1, -1, 0, 0));

  // Frequency axis.
  // About one label every 60 pixel rows (ten on the whole render's plot).
  const double hzStep = niceStep(layout.highHz - layout.lowHz, std::max(2, layout.rows / 60));
  for (double hz = std::ceil(layout.lowHz / hzStep) * hzStep; hz <= layout.highHz; hz += hzStep) {
    const double y = yOf(hz);
    p.drawLine(QPointF(kPlotLeft - 6, y), QPointF(kPlotLeft - 1, y));
    const QString text = number(hz, hzStep);
    p.drawText(QPointF(kPlotLeft - 9 - metrics.horizontalAdvance(text), y + metrics.ascent() / 2.5),
               text);
  }
  p.drawText(QPointF(8, kPlotTop - 10), "Hz");

  // Time axis.
  const double sStep = niceStep(picture.durationS, 12);
  const double endS = picture.startS + picture.durationS;
  for (double s = std::ceil(picture.startS / sStep - 1e-9) * sStep; s <= endS + 1e-9; s += sStep) {
    const double x = xOf(s);
    p.drawLine(QPointF(x, plot.bottom() + 1), QPointF(x, plot.bottom() + 7));
    const QString text = number(s, sStep);
    p.drawText(
        QPointF(x - metrics.horizontalAdvance(text) / 2.0, plot.bottom() + 9 + metrics.ascent()),
        text);
  }
  const QString seconds = "time, s";
  p.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(seconds) / 2.0,
                     plot.bottom() + 12 + 2 * metrics.height()),
             seconds);

  // Row numbers at their frequencies, on the right; where rows lie closer than a line of text,
  // only every so many are named (each has its tick).
  double namedY = -1e9;
  for (const RowMark& mark : picture.rows) {
    const double y = yOf(mark.hz);
    p.drawLine(QPointF(plot.right() + 1, y), QPointF(plot.right() + 7, y));
    if (std::abs(y - namedY) < metrics.height()) continue;
    namedY = y;
    p.drawText(QPointF(plot.right() + 10, y + metrics.ascent() / 2.5),
               QString("row %1").arg(mark.row));
  }

  // Title, and what the shading means.
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(16);
  p.setFont(bold);
  p.drawText(QPointF(kPlotLeft, 24), QString::fromStdString(picture.title));
  p.setFont(font);
  const QString legend = "hatched: transmitter released";
  const QRectF swatch(plot.right() - metrics.horizontalAdvance(legend) - 30, 30, 22, 14);
  p.fillRect(swatch, QColor(160, 160, 160, 200));
  p.fillRect(swatch, QBrush(QColor(255, 255, 255, 120), Qt::BDiagPattern));
  p.drawText(QPointF(swatch.right() + 6, 42), legend);
  p.end();

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

}  // namespace vt::render
