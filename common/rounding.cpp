#include "rounding.h"

#include <cfloat>
#include <cmath>

namespace vt {

Extended roundHalfEven(Extended v) {
  const Extended magnitude = std::fabs(v);
  Extended whole = std::floor(magnitude);
  // Exact: whole and magnitude lie within a factor of two of each other (or whole is 0), and a
  // magnitude with a fraction is below 2^63, so whole + 1 is exact as well. For infinity the
  // difference is NaN, every comparison fails and infinity comes back.
  const Extended fraction = magnitude - whole;
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  return std::copysign(whole, v);
}

int32_t roundToInt32(Extended v) {
  const Extended r = roundHalfEven(v);
  if (!(r >= INT32_MIN && r <= INT32_MAX)) return kInt32Invalid;  // also NaN
  return static_cast<int32_t>(r);
}

float toSingle(Extended v) {
  // Converting a finite value outside the single range is undefined in C++, so decide overflow
  // here: from FLT_MAX plus half its unit in the last place (2^103) on, nearest is infinity (the
  // tie goes to infinity too, FLT_MAX having an odd mantissa).
  constexpr Extended kOverflow = static_cast<Extended>(FLT_MAX) + 0x1p103L;
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
    const float limit = std::fabs(v) >= kOverflow ? INFINITY : FLT_MAX;
    return std::signbit(v) ? -limit : limit;
  }
  return static_cast<float>(v);
}

}  // namespace vt
