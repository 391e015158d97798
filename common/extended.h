// Arithmetic in the program's extended precision, the same to the last bit on every machine: a
// 64-bit mantissa and a 15-bit exponent (about 3.4e-4932 to 1.2e4932), subnormals down to
// 2^-16445, every result rounded once to nearest, halves to even. On x86-64 this is the x87
// format that long double already is, and every function here is the plain operation. Where long
// double is wider (IEEE quad on aarch64: 113-bit mantissa, the same exponent range), every value
// of the extended set is a long double as well, and these functions round the exact result into
// that set, so both machines compute the same values, write the same numbers and the same sound.
//
// Contract: arguments are extended values (results of these functions, of textToNumber, or
// integers, singles and doubles converted to Extended); a result is again one. A long double
// from elsewhere (a library function) enters the set through fromWider. NaN's sign bit is the
// machine's and may differ; nothing the program writes depends on it.
#pragma once

#include <limits>

#include "rounding.h"

namespace vt::ext {

// Whether long double is itself the extended format (true on x86-64).
constexpr bool kNativeExtended = std::numeric_limits<long double>::digits == 64;

// The smallest positive and the largest finite extended value, whatever long double is.
constexpr Extended kDenormMin = 0x1p-16445L;
constexpr Extended kMax = 0x1.fffffffffffffffep16383L;

// The same operations computed by integer arithmetic on any machine, whatever long double is.
// On x86-64 the tests hold them against the processor's own results; elsewhere the functions
// below are these.
namespace exact {
Extended add(Extended a, Extended b);
Extended mul(Extended a, Extended b);
Extended div(Extended a, Extended b);
Extended fromWider(long double x);
}  // namespace exact

inline Extended add(Extended a, Extended b) {
  if constexpr (kNativeExtended) return a + b;
  return exact::add(a, b);
}

inline Extended sub(Extended a, Extended b) {
  if constexpr (kNativeExtended) return a - b;
  return exact::add(a, -b);
}

inline Extended mul(Extended a, Extended b) {
  if constexpr (kNativeExtended) return a * b;
  return exact::mul(a, b);
}

inline Extended div(Extended a, Extended b) {
  if constexpr (kNativeExtended) return a / b;
  return exact::div(a, b);
}

// The extended value nearest to any long double, halves to even; values beyond kMax round to
// infinity as an extended operation would. The identity where long double is the extended format.
inline Extended fromWider(long double x) {
  if constexpr (kNativeExtended) return x;
  return exact::fromWider(x);
}

// For a long double that lies exactly halfway between two extended values (never the case where
// long double is the extended format): rounds towards the neighbour of larger magnitude when
// `up`, towards zero otherwise. Parsing uses it to settle a halfway case by the exact decimal.
bool isHalfway(long double x);
Extended fromWiderHalfway(long double x, bool up);

}  // namespace vt::ext
