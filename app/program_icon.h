// The program's icon, drawn once on a 32 x 32 grid: a dark-blue tile with a rising run of five
// square tone marks in the level colours, like a small piece of the pattern grid. The window
// icon, the scalable icon file and the PNG sizes of the desktop menu all come from this design.
#pragma once

#include <array>
#include <string>

#include "platform/types.h"

namespace vt {

// One square mark, in units of the 32 x 32 grid (origin top-left).
struct IconMark {
  int left = 0;
  int top = 0;
  int side = 0;
  plat::Colour colour = 0;
};

struct IconDesign {
  static constexpr int kGrid = plat::IconImage::kSide;
  plat::Colour background = 0;
  std::array<IconMark, 5> marks;  // 0 dB first, -24 dB last
};

const IconDesign& programIconDesign();

// The design at its own 32 x 32 pixels, for the window.
plat::IconImage programIcon();

// The design as an SVG document on a 32 x 32 view box.
std::string programIconSvg();

}  // namespace vt
