#include "common/rounding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace vt {
namespace {

constexpr Extended kNan = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    Extended value;
    Extended expected;
  };
  const Case cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {-3.5L, -4},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L - 0x1p-62L, 2},
      {2.5L + 0x1p-62L, 3},
      {-0.4L, 0},
      {-0.6L, -1},
      // Just below a half, where a sum with 1 would round: must stay below.
      {-(0.5L - 0x1p-65L), 0},
      {0.5L - 0x1p-65L, 0},
      {0x1p63L + 1, 0x1p63L + 1},  // whole numbers stay exact
      {1e300L, 1e300L},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.expected) << c.value;
  EXPECT_TRUE(std::isnan(roundHalfEven(kNan)));
}

TEST(RoundToInt32, RoundsAndMarksWhatDoesNotFit) {
  struct Case {
    Extended value;
    int32_t expected;
  };
  const Case cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {2147483647.0L, 2147483647},
      {2147483647.4L, 2147483647},
      {2147483647.5L, kInt32Invalid},  // rounds to 2^31
      {-2147483648.0L, INT32_MIN},
      {-2147483648.5L, INT32_MIN},  // rounds to the even -2^31, which fits
      {-2147483649.0L, kInt32Invalid},
      {99999999999.0L, kInt32Invalid},
      {kInf, kInt32Invalid},
      {-kInf, kInt32Invalid},
      {kNan, kInt32Invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(roundToInt32(c.value), c.expected) << c.value;
}

TEST(ToSingle, RoundsToNearestAndOverflowsToInfinity) {
  constexpr Extended kHalfUlpAtMax = 0x1p103L;
  EXPECT_EQ(toSingle(0.1L), 0.1f);
  EXPECT_EQ(toSingle(1 + 0x1p-24L), 1.0f);                    // tie to even
  EXPECT_EQ(toSingle(1 + 3 * 0x1p-24L), 1 + 0x1p-22f);        // tie to even, upwards
  EXPECT_EQ(toSingle(FLT_MAX + kHalfUlpAtMax / 2), FLT_MAX);  // beyond FLT_MAX, nearer to it
  EXPECT_EQ(toSingle(FLT_MAX + kHalfUlpAtMax), INFINITY);     // the tie goes to infinity
  EXPECT_EQ(toSingle(-1e4000L), -INFINITY);
  EXPECT_EQ(toSingle(kInf), INFINITY);
  EXPECT_TRUE(std::isnan(toSingle(kNan)));
}

}  // namespace
}  // namespace vt
