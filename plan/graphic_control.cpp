/*
 * Draws into in-memory bitmaps that the toolkit shows on screen. A control has to be created
 * before attachGraphic can make it the target, and the drawing and setting calls do nothing while
 * there is no target. Colours, pen, font and text position live in each control, so they survive a
 * change of target. Boxes and clears write the pixels here, while text is drawn by the toolkit
 * into the same bitmap. An Immediate target shows each changed area at once; a Buffered one waits
 * for graphicRedraw.
 */
#include "plan/graphic_control.h"

#include <algorithm>

#include "common/rounding.h"

namespace vt {

namespace {

constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr size_t kMaxFaceLength = 31;
constexpr int kDefaultPoints = 8;
constexpr int kPointsPerInch = 72;

// Intersection of [left, right) x [top, bottom) with a bitmap of width x height; wide integers
// because box corners may lie anywhere in the 32-bit range.
plat::Rect clipToBitmap(int64_t left, int64_t top, int64_t right, int64_t bottom, int width,
                        int height) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, width);
  bottom = std::min<int64_t>(bottom, height);
  // A box wholly outside ends up with crossed edges: columns 700 to 710 on a bitmap 600 wide give
  // left 700 and right 600. Returning here keeps negative sizes out of the result.
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

// The colour an argument stands for: kSystemColour picks `fallback`, kTransparent stays.
plat::Colour resolve(plat::Colour colour, plat::Colour fallback) {
  return colour == plat::kSystemColour ? fallback : colour;
}

}  // namespace

// Negative sizes count as 0, and the product is formed in size_t so that it cannot overflow int.
GraphicControl::GraphicControl(int id, plat::Rect rect, uint32_t fill)
    : id_(id),
      rect_(rect),
      bitmap_(static_cast<size_t>(std::max(rect.width, 0)) * std::max(rect.height, 0),
              fill & kRgbMask) {}

uint32_t GraphicControl::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  // Rows follow each other without padding: in a bitmap 10 wide, pixel (3, 2) is element 23.
  return bitmap_[static_cast<size_t>(y) * width() + x];
}

// The surface points into bitmap_, so the vector must not be resized while a surface is in use.
plat::PixelSurface GraphicControl::surface() {
  return {bitmap_.data(), std::max(width(), 0), std::max(height(), 0)};
}

Graphics::Graphics(plat::Toolkit& toolkit) : toolkit_(toolkit) {}

// The window given last is the one attachGraphic accepts, so all controls should be created in the
// same window.
void Graphics::createGraphic(plat::WindowId window, int id, plat::Rect rect) {
  window_ = window;
  if (defaultFont_.face.empty()) defaultFont_ = toolkit_.dialogFont();
  toolkit_.addControl(window, {plat::ControlKind::Graphic, id, "", rect, plat::kFlagNone});
  auto control = std::make_unique<GraphicControl>(
      id, rect, static_cast<uint32_t>(toolkit_.systemColour(plat::SystemColour::ButtonFace)));
  control->foreground_ = toolkit_.systemColour(plat::SystemColour::WindowText);
  control->background_ = toolkit_.systemColour(plat::SystemColour::ButtonFace);
  control->lineHeight_ = toolkit_.fontMetrics(defaultFont_).lineHeight();
  // The toolkit gets a pointer to the pixels. It stays valid when controls_ grows, because each
  // control is a separate heap object; target_ relies on this too.
  toolkit_.bindGraphic(window, id, control->surface());
  controls_.push_back(std::move(control));
}

GraphicControl* Graphics::findControl(int id) const {
  for (const auto& control : controls_) {
    if (control->id() == id) return control.get();
  }
  return nullptr;
}

const GraphicControl* Graphics::find(int id) const {
  return findControl(id);
}

void Graphics::attachGraphic(plat::WindowId window, int id, RepaintMode mode) {
  // An unknown id or another window clears the target, so later drawing is dropped instead of
  // landing on the previous control.
  target_ = window == window_ ? findControl(id) : nullptr;
  if (target_ != nullptr) target_->mode_ = mode;
}

void Graphics::graphicSetColours(plat::Colour foreground) {
  if (target_ == nullptr || foreground == plat::kTransparent) return;  // text needs a colour
  target_->foreground_ =
      resolve(foreground, toolkit_.systemColour(plat::SystemColour::WindowText)) & kRgbMask;
}

void Graphics::graphicSetColours(plat::Colour foreground, plat::Colour background) {
  if (target_ == nullptr) return;
  // A transparent foreground is ignored there, but the background below is still set.
  graphicSetColours(foreground);
  background = resolve(background, toolkit_.systemColour(plat::SystemColour::ButtonFace));
  // The transparent marker is stored unmasked so that later comparisons still recognise it.
  target_->background_ = background == plat::kTransparent ? background : background & kRgbMask;
}

void Graphics::graphicSetWidth(int pixels) {
  if (target_ != nullptr) target_->penWidth_ = pixels;
}

// Callers must have checked that there is a target.
void Graphics::repaintIfImmediate(plat::Rect area) {
  if (target_->mode_ == RepaintMode::Immediate && !area.empty()) {
    toolkit_.repaintGraphic(window_, target_->id(), area);
  }
}

void Graphics::graphicClear(plat::Colour colour) {
  if (target_ == nullptr) return;
  // Here kSystemColour means the control's own background, which may itself be transparent.
  colour = resolve(colour, target_->background_);
  // A transparent background has no colour to clear with: the pixels stay.
  if (colour != plat::kTransparent) {
    std::fill(target_->bitmap_.begin(), target_->bitmap_.end(),
              static_cast<uint32_t>(colour) & kRgbMask);
  }
  target_->posX_ = 0;
  target_->posY_ = 0;
  repaintIfImmediate({0, 0, target_->width(), target_->height()});
}

void Graphics::graphicBox(float x1, float y1, float x2, float y2, plat::Colour outline,
                          plat::Colour fill) {
  if (target_ == nullptr) return;
  const int64_t ax = roundToInt32(x1), bx = roundToInt32(x2);
  const int64_t ay = roundToInt32(y1), by = roundToInt32(y2);
  // The second corner is exclusive: the box covers [left, right) x [top, bottom).
  const int64_t left = std::min(ax, bx), right = std::max(ax, bx);
  const int64_t top = std::min(ay, by), bottom = std::max(ay, by);
  const plat::Rect area =
      clipToBitmap(left, top, right, bottom, target_->width(), target_->height());
  if (area.empty()) return;

  // For a box, kSystemColour means the control's current foreground as outline and its background
  // as fill.
  outline = resolve(outline, target_->foreground_);
  fill = resolve(fill, target_->background_);
  // A pen of width 0 still draws one pixel, as pens on every desktop do.
  const int64_t pen = std::max(target_->penWidth_, 1);
  for (int y = area.y; y < area.bottom(); ++y) {
    // The border is measured from the unclipped edges, so a side outside the bitmap is not redrawn
    // along the bitmap's edge. With pen 1, a box over columns -3 to 4 has its right border in
    // column 3 and plain fill in columns 0 to 2.
    const bool borderRow = y < top + pen || y >= bottom - pen;
    uint32_t* row = target_->bitmap_.data() + static_cast<size_t>(y) * target_->width();
    for (int x = area.x; x < area.right(); ++x) {
      const bool border = borderRow || x < left + pen || x >= right - pen;
      const plat::Colour colour = border ? outline : fill;
      if (colour != plat::kTransparent) row[x] = static_cast<uint32_t>(colour) & kRgbMask;
    }
  }
  repaintIfImmediate(area);
}

void Graphics::graphicRedraw() {
  if (target_ == nullptr) return;
  toolkit_.repaintGraphic(window_, target_->id(), {0, 0, target_->width(), target_->height()});
}

FontHandle Graphics::fontNew(const std::string& face, int points) {
  // Points 0 (and, having no meaning, below) ask for the default size.
  if (points <= 0) points = kDefaultPoints;
  // Extended arithmetic keeps the fraction for rounding: 8 points at 96 pixels per inch give
  // 10.67, so 11 pixels, where integer division would give 10.
  const Extended pixels =
      static_cast<Extended>(toolkit_.pixelsPerInchY()) * points / kPointsPerInch;
  fonts_.push_back({face.substr(0, kMaxFaceLength), roundToInt32(pixels), 400});
  // The size after the push is the new handle, so the first font gets 1 and 0 stays the default.
  // Fonts are not removed, which keeps handles valid.
  return static_cast<FontHandle>(fonts_.size());
}

// The handle must be in range, as graphicSetFont ensures. The reference may dangle after the next
// fontNew, which can move the fonts.
const plat::FontSpec& Graphics::fontOf(FontHandle font) const {
  return font == 0 ? defaultFont_ : fonts_[static_cast<size_t>(font) - 1];
}

void Graphics::graphicSetFont(FontHandle font) {
  if (target_ == nullptr || font < 0 || static_cast<size_t>(font) > fonts_.size()) return;
  target_->font_ = font;
  // Kept here because graphicPrint uses it for both the repaint band and the step to the next
  // line.
  target_->lineHeight_ = toolkit_.fontMetrics(fontOf(font)).lineHeight();
}

void Graphics::graphicSetPos(float x, float y) {
  if (target_ == nullptr) return;
  target_->posX_ = x;
  target_->posY_ = y;
}

void Graphics::graphicPrint(const std::string& text) {
  if (target_ == nullptr) return;
  const plat::FontSpec& font = fontOf(target_->font_);
  const int32_t x = roundToInt32(target_->posX_);
  const int32_t y = roundToInt32(target_->posY_);
  toolkit_.drawText(target_->surface(), {x, y}, text, font, target_->foreground_,
                    target_->background_);
  // The glyphs lie right of x within one line; repaint that band to the bitmap's right edge.
  repaintIfImmediate(clipToBitmap(x, y, target_->width(),
                                  static_cast<int64_t>(y) + target_->lineHeight_, target_->width(),
                                  target_->height()));
  // The next print starts at the left edge one line down, so text meant for another column needs
  // graphicSetPos first. The fraction of y is kept: 10.4 with a line height of 13 becomes 23.4.
  target_->posX_ = 0;
  target_->posY_ += static_cast<float>(target_->lineHeight_);
}

}  // namespace vt
