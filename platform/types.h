// Plain value types shared by every platform service. No toolkit or audio library type appears
// here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt::plat {

// A 24-bit colour in the 0x00BBGGRR layout (255 is red, 0xFF0000 is blue).
using Colour = int32_t;
// Special colour arguments: the system's own colour, and a transparent background.
constexpr Colour kSystemColour = -1;
constexpr Colour kTransparent = -2;

constexpr Colour rgb(int red, int green, int blue) {
  return static_cast<Colour>((blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
}

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
  int right() const { return x + width; }    // exclusive
  int bottom() const { return y + height; }  // exclusive
  bool empty() const { return width <= 0 || height <= 0; }
};

// A window made by the toolkit (a dialog). 0 is "no window".
using WindowId = int;
constexpr WindowId kNoWindow = 0;

// A pixel array owned by the program: width * height words, row after row, 0x00BBGGRR each
// (the top byte is ignored).
struct PixelSurface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// A font as the program asks for it. `pixelHeight` is the character (em) height in pixels,
// without internal leading.
struct FontSpec {
  std::string face;
  int pixelHeight = 0;
  int weight = 400;
  bool operator==(const FontSpec&) const = default;
};

struct FontMetrics {
  int height = 0;            // ascent + descent, pixels
  int externalLeading = 0;   // pixels
  // Pixels: the average character width that dialog units follow. On Win32 the dialog manager's:
  // the width of the 52 letters "A".."Z" "a".."z" / 26, plus 1, / 2 (rounding down); elsewhere the
  // font engine's own average.
  int averageCharWidth = 0;
  int lineHeight() const { return height + externalLeading; }
};

// A 32 x 32 icon picture in 0x00BBGGRR, row after row; the backend scales it for the small icon.
struct IconImage {
  static constexpr int kSide = 32;
  std::vector<uint32_t> pixels;  // kSide * kSide entries
};

}  // namespace vt::plat
