// numberToText against a reference built another way: the exact decimal expansion from printf
// (glibc prints exact digits at any precision), rounded here on the digit string by its first
// dropped digit, a 5 making the last kept digit even.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

// Enough places for every double: its longest expansion has 767 significant digits.
constexpr int kExactPlaces = 800;

struct Decimal {
  std::string digits;  // significant digits, the first nonzero
  int power = 0;       // the value is 0.d1d2d3... * 10^(power + 1)
};

Decimal exactExpansion(double magnitude) {
  std::vector<char> text(kExactPlaces + 32);
  std::snprintf(text.data(), text.size(), "%.*e", kExactPlaces, magnitude);
  Decimal d;
  const char* p = text.data();
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits += *p;
  }
  d.power = std::stoi(p + 1);
  return d;
}

// Keeps `budget` digits: the first dropped digit alone decides, a 5 going to the even neighbour
// whatever digits follow it.
Decimal roundDigits(Decimal d, int budget) {
  const char dropped = d.digits[budget];
  d.digits.resize(budget);
  const bool lastOdd = (d.digits.back() - '0') % 2 == 1;
  if (dropped > '5' || (dropped == '5' && lastOdd)) {
    int i = budget - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.power;
    } else {
      ++d.digits[i];
    }
  }
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  return d;
}

std::string reference(double value, int budget) {
  if (value == 0) return " 0";
  const Decimal d = roundDigits(exactExpansion(std::fabs(value)), budget);
  const std::string sign = value < 0 ? "-" : " ";
  const int size = static_cast<int>(d.digits.size());
  const int integerDigits = d.power + 1;
  const int places = size - integerDigits;
  if (integerDigits > budget || places > budget) {
    std::string text = sign;
    text += d.digits[0];
    if (size > 1) text.append(".").append(d.digits, 1);
    return text.append(d.power < 0 ? "E-" : "E+").append(std::to_string(std::abs(d.power)));
  }
  // Write every digit position from the highest integer place (or the units) down to the last
  // significant place, then put the point in and drop the lone zero before it.
  std::string positions;
  for (int place = std::max(d.power, 0); place >= std::min(0, d.power + 1 - size); --place) {
    const int index = d.power - place;
    positions += index >= 0 && index < size ? d.digits[index] : '0';
    if (place == 0 && places > 0) positions += '.';
  }
  if (positions.starts_with("0.")) positions.erase(0, 1);
  return sign + positions;
}

class Oracle : public ::testing::Test {
 protected:
  void check(double value, int budget) {
    // Guard the reference itself: the printed expansion must have ended well before its last place.
    const Decimal exact = exactExpansion(std::fabs(value));
    ASSERT_EQ(exact.digits.find_first_not_of('0', 780), std::string::npos) << value;
    EXPECT_EQ(numberToText(value, budget), reference(value, budget))
        << std::hexfloat << value << " with " << budget << " digits";
  }
  void checkBothBudgets(double value) {
    check(value, kSingleDigits);
    check(value, kIntegerDigits);
  }
  std::mt19937_64 random_{20240601};
};

TEST_F(Oracle, RandomDoubleBitPatterns) {
  for (int i = 0; i < 4000; ++i) {
    const double value = std::bit_cast<double>(random_());
    if (std::isfinite(value)) checkBothBudgets(value);
  }
}

TEST_F(Oracle, RandomSingleBitPatterns) {
  for (int i = 0; i < 4000; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random_()));
    if (std::isfinite(value)) checkBothBudgets(value);
  }
}

// Where both forms meet: values from 1e-10 to 1e18, as singles and as doubles.
TEST_F(Oracle, LogUniformAroundTheFormBoundaries) {
  std::uniform_real_distribution<double> exponent(-10, 18);
  for (int i = 0; i < 4000; ++i) {
    const double value = std::pow(10.0, exponent(random_)) * (i % 2 ? 1 : -1);
    checkBothBudgets(value);
    check(static_cast<float>(value), kSingleDigits);
  }
}

// Short decimals that end in a 5 right after the digit budget, such as 3.1415925: their nearest
// binary value lies just above or below the half (or on it), where reading more than the first
// dropped digit shows.
TEST_F(Oracle, ShortDecimalsNearHalves) {
  std::uniform_int_distribution<int64_t> sixteenDigits(1'000'000'000'000'000,
                                                       9'999'999'999'999'999);
  std::uniform_int_distribution<int> shift(0, 20);
  for (int i = 0; i < 4000; ++i) {
    const int64_t m = sixteenDigits(random_) / 10 * 10 + 5;
    const double scale = std::pow(10.0, shift(random_));
    check(static_cast<double>(m) / scale, kIntegerDigits);
    const int64_t eightDigits = m / 100'000'000 / 10 * 10 + 5;
    check(static_cast<float>(static_cast<double>(eightDigits) / scale), kSingleDigits);
  }
}

}  // namespace
}  // namespace vt
