#include "extended.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace vt::ext {

namespace {

using Wide = unsigned __int128;

constexpr int kMantissaBits = 64;
constexpr int kMaxTopExponent = 16383;      // the leading bit of kMax is 2^16383
constexpr int kLowestBitExponent = -16445;  // kDenormMin
constexpr int kCarrierBits = std::numeric_limits<long double>::digits;
static_assert(kCarrierBits >= kMantissaBits && kCarrierBits <= 128);
static_assert(std::numeric_limits<long double>::max_exponent == kMaxTopExponent + 1,
              "long double must have the extended exponent range");

int bitLength(Wide v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const auto low = static_cast<uint64_t>(v);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// A finite nonzero value as sign * mantissa * 2^exponent.
struct Parts {
  bool negative = false;
  Wide mantissa = 0;
  int exponent = 0;
};

// Every bit of the value: ldexp and the conversion to an integer are exact here.
Parts split(long double x) {
  int binaryPower = 0;
  const long double fraction = std::frexp(std::fabs(x), &binaryPower);
  return {std::signbit(x), static_cast<Wide>(std::ldexp(fraction, kCarrierBits)),
          binaryPower - kCarrierBits};
}

// An extended value's parts with the mantissa's leading bit at bit 63 (the carrier's further
// bits are zeros for an extended value).
Parts splitExtended(Extended x) {
  Parts p = split(x);
  p.mantissa >>= kCarrierBits - kMantissaBits;
  p.exponent += kCarrierBits - kMantissaBits;
  return p;
}

// sign * (mantissa + tail) * 2^exponent rounded to the extended set, where `sticky` says that a
// tail 0 < tail < 1 follows the mantissa's last bit. A caller that sets it keeps at least two
// bits below the 64 that stay, so the tail never decides a halfway case alone.
Extended roundParts(const Parts& p, bool sticky) {
  const int length = bitLength(p.mantissa);
  if (length == 0) return p.negative ? -0.0L : 0.0L;
  const int top = p.exponent + length - 1;
  int lowest = std::max(top - (kMantissaBits - 1), kLowestBitExponent);
  const int shift = lowest - p.exponent;
  Wide kept = 0;
  if (shift <= 0) {
    kept = p.mantissa << -shift;
  } else {
    const bool half = shift <= 128 && ((p.mantissa >> (shift - 1)) & 1) != 0;
    const bool below = sticky || (shift > 128 ? p.mantissa != 0
                                              : (p.mantissa & ((Wide{1} << (shift - 1)) - 1)) != 0);
    kept = shift >= 128 ? 0 : p.mantissa >> shift;
    if (half && (below || (kept & 1) != 0)) ++kept;
  }
  if (kept >> kMantissaBits != 0) {  // rounded up to the next power of two
    kept >>= 1;
    ++lowest;
  }
  if (kept == 0) return p.negative ? -0.0L : 0.0L;
  if (lowest + bitLength(kept) - 1 > kMaxTopExponent) {
    return p.negative ? -std::numeric_limits<long double>::infinity()
                      : std::numeric_limits<long double>::infinity();
  }
  const long double magnitude =
      std::ldexp(static_cast<long double>(static_cast<uint64_t>(kept)), lowest);
  return p.negative ? -magnitude : magnitude;
}

// Zeros, infinities and NaN: the carrier's own operation gives the extended result exactly.
bool special(Extended a, Extended b) {
  return a == 0 || b == 0 || !std::isfinite(a) || !std::isfinite(b);
}

}  // namespace

namespace exact {

Extended add(Extended a, Extended b) {
  if (special(a, b)) return a + b;
  Parts x = splitExtended(a);
  Parts y = splitExtended(b);
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.mantissa < y.mantissa)) {
    std::swap(x, y);
  }
  // 62 spare bits below both mantissas and one above for the carry; what y loses to the
  // alignment is only ever below those spare bits.
  constexpr int kSpare = 62;
  const int distance = x.exponent - y.exponent;
  const Wide big = x.mantissa << kSpare;
  Wide small = y.mantissa << kSpare;
  bool sticky = false;
  if (distance >= 126) {
    sticky = true;
    small = 0;
  } else if (distance > 0) {
    sticky = (small & ((Wide{1} << distance) - 1)) != 0;
    small >>= distance;
  }
  Parts sum{x.negative, 0, x.exponent - kSpare};
  if (x.negative == y.negative) {
    sum.mantissa = big + small;
  } else {
    // big - (small + tail) = (big - small - 1) + (1 - tail), and 0 < 1 - tail < 1.
    sum.mantissa = big - small - (sticky ? 1 : 0);
    if (sum.mantissa == 0 && !sticky) return 0.0L;  // x - x is +0 when rounding to nearest
  }
  return roundParts(sum, sticky);
}

Extended mul(Extended a, Extended b) {
  if (special(a, b)) return a * b;
  const Parts x = splitExtended(a);
  const Parts y = splitExtended(b);
  return roundParts({x.negative != y.negative, x.mantissa * y.mantissa, x.exponent + y.exponent},
                    false);
}

Extended div(Extended a, Extended b) {
  if (special(a, b)) return a / b;
  const Parts x = splitExtended(a);
  const Parts y = splitExtended(b);
  // 64 or 65 quotient bits, then two more by long division, and the remainder as the tail.
  Wide quotient = (x.mantissa << 64) / y.mantissa;
  Wide remainder = (x.mantissa << 64) % y.mantissa;
  for (int i = 0; i < 2; ++i) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= y.mantissa) {
      remainder -= y.mantissa;
      quotient |= 1;
    }
  }
  return roundParts({x.negative != y.negative, quotient, x.exponent - y.exponent - 66},
                    remainder != 0);
}

Extended fromWider(long double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  return roundParts(split(x), false);
}

}  // namespace exact

bool isHalfway(long double x) {
  if (kNativeExtended || x == 0 || !std::isfinite(x)) return false;
  const Parts p = split(x);
  const int top = p.exponent + bitLength(p.mantissa) - 1;
  const int shift = std::max(top - (kMantissaBits - 1), kLowestBitExponent) - p.exponent;
  if (shift <= 0 || shift > 128) return false;
  const Wide dropped = p.mantissa & ((Wide{1} << (shift - 1) << 1) - 1);
  return dropped == Wide{1} << (shift - 1);
}

Extended fromWiderHalfway(long double x, bool up) {
  // Nudging the value off the halfway point by far less than one extended unit picks the side.
  Parts p = split(x);
  p.mantissa <<= 2;
  p.exponent -= 2;
  p.mantissa += up ? 1 : -1;
  return roundParts(p, false);
}

}  // namespace vt::ext
