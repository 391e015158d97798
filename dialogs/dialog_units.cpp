/*
 * Converts layouts from dialog units to pixels, scaled by a font's average character width and
 * height. Rectangles and sizes go member by member through the two scalar conversions, which share
 * one rounding division.
 */
#include "dialogs/dialog_units.h"

namespace vt {

namespace {

// a * b / c rounded to nearest, halves away from zero, for c > 0.
int mulDivRounded(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  // Division truncates towards zero, so half the divisor is added on the product's own side: 10
  // units at width 7 give (70 + 2) / 4 = 18, and -10 units give -18.
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogBaseUnits dialogBaseUnits(const plat::FontMetrics& m) {
  return {m.averageCharWidth, m.height};
}

int dialogUnitsToPixelsX(int du, const DialogBaseUnits& base) {
  return mulDivRounded(du, base.widthPx, 4);
}

int dialogUnitsToPixelsY(int du, const DialogBaseUnits& base) {
  return mulDivRounded(du, base.heightPx, 8);
}

// Position and extent are rounded separately, so x + width can differ by a pixel from the
// converted right edge.
plat::Rect dialogUnitsToPixels(const plat::Rect& du, const DialogBaseUnits& base) {
  return {dialogUnitsToPixelsX(du.x, base), dialogUnitsToPixelsY(du.y, base),
          dialogUnitsToPixelsX(du.width, base), dialogUnitsToPixelsY(du.height, base)};
}

plat::Size dialogUnitsToPixels(const plat::Size& du, const DialogBaseUnits& base) {
  return {dialogUnitsToPixelsX(du.width, base), dialogUnitsToPixelsY(du.height, base)};
}

}  // namespace vt
