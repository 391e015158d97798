// The simulated desktop's one built-in font and its painting of owner-drawn buttons.
//
// The font is deliberately simple so that tests can predict every pixel: for an em height of
// h pixels every character cell is averageCharWidth = (h + 1) / 2 wide and height =
// h + (h + 5) / 6 high (the second term is the internal leading, above the glyphs). A glyph
// other than a space is a box over the cell's columns 0 .. width-2 (one blank column to the
// right) and over the rows below the internal leading: outlined for normal weights, filled for
// weights of 600 and more. The dialog font, 11 pixels, gives cells of 6 x 13: the classic
// dialog base units.
#include <algorithm>

#include "platform/sim/sim_internal.h"

namespace vt::sim {

namespace {

constexpr int kDialogFontPixels = 11;

int emPixels(const plat::FontSpec& font) {
  return font.pixelHeight > 0 ? font.pixelHeight : kDialogFontPixels;
}

void putPixel(plat::PixelSurface s, int x, int y, plat::Colour colour) {
  if (!s.pixels || x < 0 || y < 0 || x >= s.width || y >= s.height) return;
  s.pixels[static_cast<size_t>(y) * s.width + x] = static_cast<uint32_t>(colour) & 0xFFFFFFu;
}

void fill(plat::PixelSurface s, const plat::Rect& r, plat::Colour colour) {
  for (int y = r.y; y < r.bottom(); ++y) {
    for (int x = r.x; x < r.right(); ++x) putPixel(s, x, y, colour);
  }
}

// Paints into the pixels that the screen shows for an owner-drawn button.
class SimItemPainter final : public plat::ItemPainter {
 public:
  SimItemPainter(SimToolkit& toolkit, plat::PixelSurface surface)
      : toolkit_(toolkit), surface_(surface) {}

  void fillRect(const plat::Rect& r, plat::Colour colour) override { fill(surface_, r, colour); }

  void drawCentredText(const plat::Rect& r, const std::string& text, const plat::FontSpec& font,
                       plat::Colour colour) override {
    const plat::FontMetrics m = toolkit_.fontMetrics(font);
    const int width = m.averageCharWidth * static_cast<int>(text.size());
    // Rounded down, also for text wider than the rectangle (no clipping to it).
    const auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const plat::Point at{r.x + half(r.width - width), r.y + half(r.height - m.height)};
    toolkit_.drawText(surface_, at, text, font, colour, plat::kTransparent);
  }

  // Raised outer ring, sunken inner ring.
  void drawBumpEdge(const plat::Rect& r) override {
    ring(r, kLight, kShadow);
    ring({r.x + 1, r.y + 1, r.width - 2, r.height - 2}, kShadow, kLight);
  }

  int pixelsPerInchY() const override { return toolkit_.pixelsPerInchY(); }

 private:
  static constexpr plat::Colour kLight = plat::rgb(255, 255, 255);
  static constexpr plat::Colour kShadow = plat::rgb(160, 160, 160);

  void ring(const plat::Rect& r, plat::Colour topLeft, plat::Colour bottomRight) {
    if (r.empty()) return;
    fill(surface_, {r.x, r.y, r.width, 1}, topLeft);
    fill(surface_, {r.x, r.y, 1, r.height}, topLeft);
    fill(surface_, {r.x, r.bottom() - 1, r.width, 1}, bottomRight);
    fill(surface_, {r.right() - 1, r.y, 1, r.height}, bottomRight);
  }

  SimToolkit& toolkit_;
  plat::PixelSurface surface_;
};

}  // namespace

plat::FontSpec SimToolkit::dialogFont() const {
  return {"MS Sans Serif", kDialogFontPixels, 400};
}

plat::FontMetrics SimToolkit::fontMetrics(const plat::FontSpec& font) const {
  const int h = emPixels(font);
  return {h + (h + 5) / 6, 0, (h + 1) / 2};
}

void SimToolkit::drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                          const plat::FontSpec& font, plat::Colour foreground,
                          plat::Colour background) {
  const plat::FontMetrics m = fontMetrics(font);
  const int leading = m.height - emPixels(font);
  const bool filled = font.weight >= 600;
  if (foreground == plat::kSystemColour || foreground == plat::kTransparent) {
    foreground = systemColour(plat::SystemColour::WindowText);
  }
  if (background == plat::kSystemColour) background = systemColour(plat::SystemColour::Window);
  for (size_t i = 0; i < text.size(); ++i) {
    const plat::Rect cell{at.x + static_cast<int>(i) * m.averageCharWidth, at.y, m.averageCharWidth,
                          m.height};
    if (background != plat::kTransparent) fill(surface, cell, background);
    if (text[i] == ' ') continue;
    const plat::Rect box{cell.x, cell.y + leading, std::max(1, cell.width - 1),
                         cell.height - leading};
    if (filled) {
      fill(surface, box, foreground);
    } else {
      fill(surface, {box.x, box.y, box.width, 1}, foreground);
      fill(surface, {box.x, box.bottom() - 1, box.width, 1}, foreground);
      fill(surface, {box.x, box.y, 1, box.height}, foreground);
      fill(surface, {box.right() - 1, box.y, 1, box.height}, foreground);
    }
  }
}

void SimToolkit::paintOwnerDrawn(plat::WindowId window, int id) {
  const Control* c = control(window, id);
  if (!c || !isVisible(window)) return;
  const int width = std::max(0, c->rect.width), height = std::max(0, c->rect.height);
  // A face the program does not paint shows the system's button face. The program paints into
  // a copy, since its callback may change the window's controls.
  std::vector<uint32_t> face(static_cast<size_t>(width) * height,
                             static_cast<uint32_t>(systemColour(plat::SystemColour::ButtonFace)));
  SimItemPainter painter(*this, {face.data(), width, height});
  plat::DrawItem item{id, plat::DrawAction::DrawEntire, {0, 0, width, height}, &painter};
  deliver(window,
          {plat::kMsgDrawItem, static_cast<uint64_t>(id), reinterpret_cast<int64_t>(&item)});
  if (Control* shown = findControl(window, id)) {
    shown->shown = std::move(face);
    shown->shownWidth = width;
    shown->shownHeight = height;
  }
}

}  // namespace vt::sim
