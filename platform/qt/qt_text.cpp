/*
 * Translates the program's colours and font specs into Qt's and draws text by two routes.
 * Owner-drawn items go through a painter object that wraps a QPainter supplied by the caller,
 * while drawTextInto wraps the program's own pixel memory in a QImage and paints straight into it.
 * Both routes, and the font measuring, build their fonts through toQFont, so measured and drawn
 * text agree on face, size and weight.
 */
#include "platform/qt/qt_text.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace vt::qtb {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

QRect toQRect(const plat::Rect& r) {
  return QRect(r.x, r.y, r.width, r.height);
}

// The glyphs are blended over the pixels as Format_RGBX8888, which wants its fourth byte at 255;
// the program's pixels keep it at 0.
void setTopByte(plat::PixelSurface surface, const QRect& area, bool opaque) {
  // QRect's bottom() and right() are the last row and column inside it, hence <=. There is no
  // bounds check here, so the area must already be clipped to the surface.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    uint32_t* row = surface.pixels + static_cast<ptrdiff_t>(y) * surface.width;
    for (int x = area.left(); x <= area.right(); ++x) {
      row[x] = opaque ? (row[x] | kOpaque) : (row[x] & ~kOpaque);
    }
  }
}

class QtItemPainter final : public plat::ItemPainter {
 public:
  QtItemPainter(QPainter& painter, const QPalette& palette, int pixelsPerInchY)
      : painter_(painter), palette_(palette), pixelsPerInchY_(pixelsPerInchY) {}

  void fillRect(const plat::Rect& r, plat::Colour colour) override {
    painter_.fillRect(toQRect(r), toQColor(colour));
  }

  void drawCentredText(const plat::Rect& r, const std::string& text, const plat::FontSpec& font,
                       plat::Colour colour) override {
    // The font and pen stay set on the caller's painter afterwards; nothing restores them.
    painter_.setFont(toQFont(font));
    painter_.setPen(toQColor(colour));
    // Text too big for the rectangle spills over its edges instead of being cut, because of
    // TextDontClip.
    painter_.drawText(toQRect(r), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                      QString::fromUtf8(text));
  }

  // Outer ring raised (light top-left, shadow bottom-right), inner ring sunken (the reverse).
  void drawBumpEdge(const plat::Rect& r) override {
    // Two nested one-pixel rings need two pixels on each side, so 4 is the smallest size that
    // holds both.
    if (r.width < 4 || r.height < 4) return;
    const QColor light = palette_.color(QPalette::Light);
    const QColor shadow = palette_.color(QPalette::Dark);
    ring(r, light, shadow);
    ring({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, shadow, light);
  }

  int pixelsPerInchY() const override { return pixelsPerInchY_; }

 private:
  void ring(const plat::Rect& r, const QColor& topLeft, const QColor& bottomRight) {
    // The top and left strips stop one pixel short, leaving the top-right and bottom-left corners
    // to the bottomRight colour. With x = 0 and width 10 the top strip covers 0 to 8 and the right
    // strip covers 9.
    painter_.fillRect(r.x, r.y, r.width - 1, 1, topLeft);
    painter_.fillRect(r.x, r.y, 1, r.height - 1, topLeft);
    painter_.fillRect(r.x, r.bottom() - 1, r.width, 1, bottomRight);
    painter_.fillRect(r.right() - 1, r.y, 1, r.height, bottomRight);
  }

  // Painter and palette are held by reference, so both must outlive this object.
  QPainter& painter_;
  const QPalette& palette_;
  int pixelsPerInchY_;
};

}  // namespace

QColor toQColor(plat::Colour colour) {
  // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

plat::Colour fromQColor(const QColor& colour) {
  return plat::rgb(colour.red(), colour.green(), colour.blue());
}

int screenPixelsPerInchY() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
}

void installFontSubstitutes() {
  // insertSubstitution appends to the list, so the check keeps repeated calls from adding the face
  // again.
  if (QFont::substitutes("MS Sans Serif").isEmpty()) {
    QFont::insertSubstitution("MS Sans Serif", kDialogFace);
  }
}

QFont toQFont(const plat::FontSpec& font) {
  QFont f(QString::fromUtf8(font.face));
  // QFont's pixel size is the em height, which is what FontSpec::pixelHeight gives.
  f.setPixelSize(std::max(1, font.pixelHeight));
  // Zero or a negative weight means normal, 400; others are held to Qt's range, so 1200 becomes
  // 1000.
  const int weight = font.weight <= 0 ? 400 : std::clamp(font.weight, 1, 1000);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

plat::FontMetrics measureFont(const plat::FontSpec& font) {
  const QFontMetrics m(toQFont(font));
  // A font may report negative leading, which is returned as 0.
  return {m.height(), std::max(0, m.leading()), m.averageCharWidth()};
}

void drawTextInto(plat::PixelSurface surface, plat::Point at, const std::string& text,
                  const plat::FontSpec& font, plat::Colour foreground, plat::Colour background) {
  if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || text.empty()) return;
  // Bitmap text is small (the ruler's labels are 8 pixels high): antialiased it turns faint and
  // grey, unhinted its digits stand unevenly. Solid, fully hinted glyphs read like the
  // original's.
  QFont qfont = toQFont(font);
  qfont.setStyleStrategy(QFont::NoAntialias);
  qfont.setHintingPreference(QFont::PreferFullHinting);
  const QFontMetrics metrics(qfont);
  const QString qtext = QString::fromUtf8(text);
  const QRect cell(at.x, at.y, metrics.horizontalAdvance(qtext), metrics.height());
  // drawText takes the baseline, not the top edge, so the ascent is added: at.y = 20 with ascent 9
  // draws at 29.
  const QPoint baseline(at.x, at.y + metrics.ascent());
  // Glyphs may reach past their advance (and antialiasing a pixel further).
  const QRect ink = metrics.boundingRect(qtext).translated(baseline).adjusted(-1, -1, 1, 1);
  // The image shares the surface's memory without copying, so painting changes the program's
  // pixels directly.
  QImage image(reinterpret_cast<uchar*>(surface.pixels), surface.width, surface.height,
               static_cast<qsizetype>(surface.width) * 4, QImage::Format_RGBX8888);
  // Intersecting with the image keeps setTopByte inside the buffer when text starts off the
  // surface or runs past it.
  const QRect touched = (cell | ink) & image.rect();
  if (touched.isEmpty()) return;
  setTopByte(surface, touched, true);
  {
    // The inner scope ends the painter before the top bytes are cleared.
    QPainter painter(&image);
    if (background != plat::kTransparent) painter.fillRect(cell, toQColor(background));
    painter.setFont(qfont);
    painter.setPen(toQColor(foreground));
    painter.drawText(baseline, qtext);
  }
  setTopByte(surface, touched, false);
}

std::unique_ptr<plat::ItemPainter> makeItemPainter(QPainter& painter, const QPalette& palette,
                                                   int pixelsPerInchY) {
  return std::make_unique<QtItemPainter>(painter, palette, pixelsPerInchY);
}

}  // namespace vt::qtb
