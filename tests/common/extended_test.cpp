/*
 * Checks addition, subtraction, multiplication and division in the x87 extended format, and the
 * rounding of wider values into it. Each operation is reached by two routes, the general functions
 * and the integer ones in exact, and both must agree to the last bit and the sign of zero. A table
 * of fixed results drives both routes on any machine. Random operands then compare the two routes
 * with each other, which says something about the processor only where long double is the x87
 * format.
 */
#include "common/extended.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace vt::ext {
namespace {

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
// Below this value the spacing stops shrinking and stays at kDenormMin, so results lose mantissa
// bits and round at a fixed position.
constexpr Extended kMinNormal = 0x1p-16382L;

std::string hex(Extended v) {
  // Hexadecimal floating point shows the mantissa bits exactly, so two values one unit apart never
  // print alike.
  char text[64];
  std::snprintf(text, sizeof text, "%La", v);
  return text;
}

// Same value and same sign of zero; any NaN matches any NaN.
::testing::AssertionResult sameExtended(Extended actual, Extended expected) {
  // NaN compares unequal even to itself, so it has to be handled before the comparison below.
  if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
  // The operator == takes +0 and -0 as equal; the sign bits tell them apart.
  if (actual == expected && std::signbit(actual) == std::signbit(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << hex(actual) << " where " << hex(expected) << " was expected";
}

// The random test prints these as numbers in its failures: 0 add, 1 sub, 2 mul, 3 div.
enum class Op { kAdd, kSub, kMul, kDiv };

Extended apply(Op op, Extended a, Extended b) {
  switch (op) {
    case Op::kAdd:
      return add(a, b);
    case Op::kSub:
      return sub(a, b);
    case Op::kMul:
      return mul(a, b);
    case Op::kDiv:
      return div(a, b);
  }
  return 0;
}

Extended applyExact(Op op, Extended a, Extended b) {
  switch (op) {
    case Op::kAdd:
      return exact::add(a, b);
    case Op::kSub:
      // Negating b only flips its sign and is exact, so the result is still rounded once, in the
      // addition.
      return exact::add(a, -b);
    case Op::kMul:
      return exact::mul(a, b);
    case Op::kDiv:
      return exact::div(a, b);
  }
  return 0;
}

// Results an x87 processor gives; every literal is a value of the extended set, so the table
// holds on any machine, through both the dispatching and the integer operations.
TEST(ExtendedArithmetic, RoundsOnceToA64BitMantissaAsX87Does) {
  struct Case {
    const char* what;
    Op op;
    Extended a, b, expected;
  };
  // The spacing is 2^-63 just above 1 and 2^-64 just below it, so adding 2^-64 to 1 is a tie,
  // while subtracting slightly more than 2^-65 reaches the next value down. At kMax the spacing is
  // 2^16320, so adding 2^16319 is the tie that goes to infinity.
  const Case cases[] = {
      {"tie below: even stays", Op::kAdd, 1, 0x1p-64L, 1},
      {"tie: odd goes up", Op::kAdd, 1 + 0x1p-63L, 0x1p-64L, 1 + 0x1p-62L},
      {"just above a tie", Op::kAdd, 1, 0x1p-64L + 0x1p-120L, 1 + 0x1p-63L},
      {"far below: only a tail", Op::kAdd, 1, 0x1p-200L, 1},
      {"a tail under a subtraction", Op::kSub, 1, 0x1p-65L + 0x1p-128L, 1 - 0x1p-64L},
      {"carry into a new power of two", Op::kAdd, 2 - 0x1p-63L, 0x1p-64L, 2},
      {"cancellation is exact", Op::kSub, 1 + 0x1p-63L, 1, 0x1p-63L},
      {"x - x is +0", Op::kSub, 3, 3, 0},
      {"-0 + -0 is -0", Op::kAdd, -0.0L, -0.0L, -0.0L},
      {"0.1 wider than double", Op::kDiv, 1, 10, 0xc.ccccccccccccccdp-7L},
      {"a third", Op::kDiv, 1, 3, 0xa.aaaaaaaaaaaaaabp-5L},
      {"two thirds of a turn", Op::kMul, 0x1.921fb54442d18p+2L, 0x1.555556p-1L,
       0x8.60a920470e40b6p-1L},
      {"product rounds, tie to even", Op::kMul, 1 + 0x1p-32L, 1 + 0x1p-32L, 1 + 0x1p-31L},
      {"overflow to infinity", Op::kMul, kMax, 2, kInf},
      {"the largest stays", Op::kAdd, kMax, 0x1p16318L, kMax},
      {"half an ulp above the largest ties to infinity", Op::kAdd, kMax, 0x1p16319L, kInf},
      {"negative overflow", Op::kMul, -kMax, kMax, -kInf},
      {"into the subnormals", Op::kDiv, kMinNormal, 4, 0x1p-16384L},
      {"subnormal sum is exact", Op::kAdd, kDenormMin, kDenormMin, 0x1p-16444L},
      {"below half the smallest is zero", Op::kMul, kDenormMin, 0.25L, 0},
      {"half the smallest ties to zero", Op::kMul, kDenormMin, 0.5L, 0},
      {"above half the smallest", Op::kMul, kDenormMin, 0.75L, kDenormMin},
      {"negative underflow keeps the sign", Op::kMul, -kDenormMin, 0.25L, -0.0L},
      {"subnormal rounding, tie to even", Op::kMul, 3 * kDenormMin, 0.5L, 2 * kDenormMin},
      {"out of the subnormals", Op::kMul, 0x1.fffffffffffffffcp-16383L, 2,
       kMinNormal * 2 - 2 * kDenormMin},
      {"division by zero", Op::kDiv, -1, 0, -kInf},
      {"infinity minus infinity", Op::kSub, kInf, kInf, std::numeric_limits<Extended>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameExtended(apply(c.op, c.a, c.b), c.expected)) << c.what;
    EXPECT_TRUE(sameExtended(applyExact(c.op, c.a, c.b), c.expected)) << c.what << " (integer)";
  }
}

TEST(ExtendedArithmetic, FromWiderRoundsIntoTheExtendedSet) {
  // Every extended value comes back unchanged, on any machine.
  for (const Extended v : {1.0L, -0x1.fffffffffffffffep0L, kMax, kDenormMin, -0.0L, kInf}) {
    EXPECT_TRUE(sameExtended(exact::fromWider(v), v)) << hex(v);
    EXPECT_TRUE(sameExtended(fromWider(v), v)) << hex(v);
  }
  // Where long double is the x87 format, an argument such as 1 + 2^-64 is already rounded to 1
  // before any call, so the cases below would test nothing.
  if (kNativeExtended) return;
  // Where long double is wider, its further bits are rounded away, halves to even.
  EXPECT_TRUE(sameExtended(fromWider(1 + 0x1p-64L), 1));
  EXPECT_TRUE(sameExtended(fromWider(1 + 0x1p-64L + 0x1p-100L), 1 + 0x1p-63L));
  // This is one and a half spacings above 1, a tie between 1 + 2^-63, whose last bit is odd, and 1
  // + 2^-62.
  EXPECT_TRUE(sameExtended(fromWider(1 + 0x3p-64L), 1 + 0x1p-62L));
  EXPECT_TRUE(isHalfway(1 + 0x1p-64L));
  EXPECT_FALSE(isHalfway(1 + 0x1p-65L));
  // The flag settles the tie by magnitude instead of by evenness: true goes away from zero, where
  // fromWider gives 1, and false goes toward zero, also for a negative value.
  EXPECT_TRUE(sameExtended(fromWiderHalfway(1 + 0x1p-64L, true), 1 + 0x1p-63L));
  EXPECT_TRUE(sameExtended(fromWiderHalfway(-(1 + 0x3p-64L), false), -(1 + 0x1p-63L)));
  EXPECT_TRUE(sameExtended(fromWider(std::numeric_limits<long double>::max()), kInf));
  EXPECT_TRUE(sameExtended(fromWider(std::numeric_limits<long double>::denorm_min()), 0));
}

// Random operands of every kind of exponent distance, against the processor's own x87 results.
TEST(ExtendedArithmetic, IntegerOperationsMatchTheX87Processor) {
  if (!kNativeExtended) GTEST_SKIP() << "needs long double to be the x87 format (x86-64)";
  std::mt19937_64 random(20261221);
  // Mantissas with a random number of trailing zeros, so exact cases and ties come up often.
  const auto operand = [&random](int lowExponent, int highExponent) {
    // The top bit is always set, so the mantissa lies in 2^63 to 2^64 and the exponent drawn below
    // is the value's own.
    uint64_t mantissa = random() | (uint64_t{1} << 63);
    // Clears 0 to 63 low bits and never the top one; a shift of 63 leaves a pure power of two.
    mantissa &= ~uint64_t{0} << (random() % 64);
    const int exponent = std::uniform_int_distribution<int>(lowExponent, highExponent)(random);
    // Mantissa 2^63 with exponent 0 gives 1. At the bottom of the subnormal range ldexp rounds to
    // zero, so zero operands, divisions by zero and NaN results come up too.
    const Extended v = std::ldexp(static_cast<Extended>(mantissa), exponent - 63);
    return random() % 2 == 0 ? v : -v;
  };
  struct Range {
    const char* what;
    int low, high;
  };
  const Range ranges[] = {
      {"near one", -3, 3},
      {"far apart", -140, 140},
      {"subnormal and around", -16460, -16370},
      {"near the largest", 16370, 16383},
  };
  int mismatches = 0;
  for (const Range& r : ranges) {
    // The count is shared by all ranges, so a broken operation stops the whole run after about
    // twenty reports instead of flooding the output.
    for (int i = 0; i < 50000 && mismatches < 20; ++i) {
      const Extended a = operand(r.low, r.high);
      const Extended b = operand(r.low, r.high);
      for (const Op op : {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv}) {
        const ::testing::AssertionResult same = sameExtended(applyExact(op, a, b), apply(op, a, b));
        if (!same) {
          ++mismatches;
          ADD_FAILURE() << r.what << ": " << hex(a) << " op " << static_cast<int>(op) << " "
                        << hex(b) << ": " << same.message();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vt::ext
