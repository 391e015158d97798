// Rounding rules shared by every layer: reals are computed in extended precision and rounded to
// nearest, halves to the even neighbour, whenever they are stored as integers or singles.
#pragma once

#include <cstdint>

namespace vt {

// 64-bit mantissa on x86-64.
using Extended = long double;

// The value every integer conversion gives for NaN or a result outside the signed 32-bit range.
constexpr int32_t kInt32Invalid = INT32_MIN;

// Nearest whole number, a value exactly halfway going to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). No range limit; infinities and NaN come back unchanged. Independent of the
// floating-point rounding mode.
Extended roundHalfEven(Extended v);

// roundHalfEven, then kInt32Invalid when the result is NaN or outside the signed 32-bit range.
int32_t roundToInt32(Extended v);

// Nearest single, halves to even; finite values beyond the single range become +-infinity.
float toSingle(Extended v);

}  // namespace vt
