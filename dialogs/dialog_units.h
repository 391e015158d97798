// Dialog units: a layout measure that follows the dialog font. One horizontal unit is a quarter
// of the font's average character width, one vertical unit an eighth of its height.
#pragma once

#include "platform/types.h"

namespace vt {

struct DialogBaseUnits {
  int widthPx = 0;   // average character width of the dialog font
  int heightPx = 0;  // character height (ascent + descent) of the dialog font
};

DialogBaseUnits dialogBaseUnits(const plat::FontMetrics& dialogFontMetrics);

// du * base / 4 horizontally and du * base / 8 vertically, rounded to the nearest pixel with
// halves going up (exact integer arithmetic, as the other platform's dialog manager maps its
// templates).
int dialogUnitsToPixelsX(int du, const DialogBaseUnits& base);
int dialogUnitsToPixelsY(int du, const DialogBaseUnits& base);
plat::Rect dialogUnitsToPixels(const plat::Rect& du, const DialogBaseUnits& base);
plat::Size dialogUnitsToPixels(const plat::Size& du, const DialogBaseUnits& base);

}  // namespace vt
