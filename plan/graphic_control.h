// Drawing surfaces of the main window: each graphic control owns a bitmap of its own size in
// 0x00BBGGRR and shows it 1:1. Drawing acts on one current target chosen by attachGraphic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace vt {

enum class RepaintMode { Buffered, Immediate };
using FontHandle = int;  // 0 is the default font

class GraphicControl {
 public:
  GraphicControl(int id, plat::Rect rect, uint32_t fill);
  int id() const { return id_; }
  const plat::Rect& rect() const { return rect_; }
  int width() const { return rect_.width; }
  int height() const { return rect_.height; }
  uint32_t pixel(int x, int y) const;  // 0x00BBGGRR; out of range gives 0
  plat::PixelSurface surface();

 private:
  friend class Graphics;
  int id_;
  plat::Rect rect_;
  std::vector<uint32_t> bitmap_;
  plat::Colour foreground_ = 0;
  plat::Colour background_ = 0;  // or plat::kTransparent
  int penWidth_ = 1;
  FontHandle font_ = 0;
  float posX_ = 0, posY_ = 0;
  int lineHeight_ = 0;
  RepaintMode mode_ = RepaintMode::Buffered;
};

// The graphic controls of one window and the current drawing target.
class Graphics {
 public:
  explicit Graphics(plat::Toolkit& toolkit);

  // Adds a graphic control to `window` (bitmap filled with the button-face colour).
  void createGraphic(plat::WindowId window, int id, plat::Rect rect);
  const GraphicControl* find(int id) const;

  void attachGraphic(plat::WindowId window, int id, RepaintMode mode);
  void graphicSetColours(plat::Colour foreground);
  void graphicSetColours(plat::Colour foreground, plat::Colour background);
  void graphicSetWidth(int pixels);
  void graphicClear(plat::Colour colour = plat::kSystemColour);
  void graphicBox(float x1, float y1, float x2, float y2, plat::Colour outline, plat::Colour fill);
  void graphicRedraw();
  FontHandle fontNew(const std::string& face, int points);
  void graphicSetFont(FontHandle font);
  void graphicSetPos(float x, float y);
  void graphicPrint(const std::string& text);

 private:
  GraphicControl* findControl(int id) const;
  const plat::FontSpec& fontOf(FontHandle font) const;
  // Shows `area` (bitmap pixels, clipped to the bitmap) of the target now if it is immediate.
  void repaintIfImmediate(plat::Rect area);

  plat::Toolkit& toolkit_;
  plat::WindowId window_ = plat::kNoWindow;
  std::vector<std::unique_ptr<GraphicControl>> controls_;
  GraphicControl* target_ = nullptr;
  std::vector<plat::FontSpec> fonts_;  // index = handle - 1
  plat::FontSpec defaultFont_;         // handle 0
};

}  // namespace vt
