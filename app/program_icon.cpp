/*
 * Holds the icon as one small design and renders it twice, as pixels for the window and as SVG
 * text. Both renderings read the same design, so a change to a mark or colour shows in each.
 */
#include "app/program_icon.h"

#include <cstdio>

#include "plan/tone_plan.h"

namespace vt {

namespace {

IconDesign makeDesign() {
  IconDesign design;
  design.background = plat::rgb(0, 0, 164);  // the overview's dark blue
  for (int mark = 0; mark < 5; ++mark) {
    // Mark 0 is at (2, 24) and mark 4 at (26, 4), ending before column 31 and row 9. A step of 6
    // against a side of 5 leaves one empty column between marks.
    design.marks[mark] = {2 + mark * 6, 24 - mark * 5, 5,
                          levelPalette(static_cast<float>(1 << mark)).grid};
  }
  return design;
}

// "#rrggbb" of a 0x00BBGGRR colour.
std::string svgColour(plat::Colour colour) {
  // Holds "#", six digits and the terminating zero. rgb(0, 0, 164) becomes "#0000a4".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

}  // namespace

const IconDesign& programIconDesign() {
  static const IconDesign design = makeDesign();
  return design;
}

plat::IconImage programIcon() {
  const IconDesign& design = programIconDesign();
  const int side = IconDesign::kGrid;
  plat::IconImage icon;
  icon.pixels.assign(side * side, static_cast<uint32_t>(design.background));
  for (const IconMark& mark : design.marks) {
    for (int y = mark.top; y < mark.top + mark.side; ++y) {
      for (int x = mark.left; x < mark.left + mark.side; ++x) {
        // Rows follow one another, so the corner of mark 0 is pixel 24 * 32 + 2 = 770. There is no
        // clipping: a mark has to lie inside the grid.
        icon.pixels[y * side + x] = static_cast<uint32_t>(mark.colour);
      }
    }
  }
  return icon;
}

std::string programIconSvg() {
  const IconDesign& design = programIconDesign();
  const std::string grid = std::to_string(IconDesign::kGrid);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      grid + "\" height=\"" + grid + "\" viewBox=\"0 0 " + grid + " " + grid +
      "\" shape-rendering=\"crispEdges\">\n"
      "  <rect width=\"" +
      grid + "\" height=\"" + grid + "\" fill=\"" + svgColour(design.background) + "\"/>\n";
  // Later SVG shapes paint over earlier ones, so the marks have to follow the background.
  for (const IconMark& mark : design.marks) {
    svg += "  <rect x=\"" + std::to_string(mark.left) + "\" y=\"" + std::to_string(mark.top) +
           "\" width=\"" + std::to_string(mark.side) + "\" height=\"" + std::to_string(mark.side) +
           "\" fill=\"" + svgColour(mark.colour) + "\"/>\n";
  }
  return svg + "</svg>\n";
}

}  // namespace vt
