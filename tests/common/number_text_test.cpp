#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "common/extended.h"

namespace vt {
namespace {

using namespace std::string_view_literals;

struct TextCase {
  Extended value;
  int digitBudget;
  const char* expected;
};

// Singles are given as float literals: the conversion sees their exact binary value.
const TextCase kTextCases[] = {
    // Integers in full, with the sign position.
    {100, kIntegerDigits, " 100"},
    {-10, kIntegerDigits, "-10"},
    {0, kIntegerDigits, " 0"},
    {-0.0L, kIntegerDigits, " 0"},
    {2147483647, kIntegerDigits, " 2147483647"},
    {-2147483648.0L, kIntegerDigits, "-2147483648"},
    {999999999999999.0L, kIntegerDigits, " 999999999999999"},
    {10.0f, kSingleDigits, " 10"},
    {1234567.0f, kSingleDigits, " 1234567"},
    // Fractions: no trailing zeros, no zero before the point.
    {2.5, kIntegerDigits, " 2.5"},
    {0.25, kIntegerDigits, " .25"},
    {-0.5, kIntegerDigits, "-.5"},
    {12.5f, kSingleDigits, " 12.5"},
    {0.1f, kSingleDigits, " .1"},
    {0.1f, kIntegerDigits, " .100000001490116"},  // 15 digits show the single's binary value
    {0.1, kIntegerDigits, " .1"},
    {123.456, kIntegerDigits, " 123.456"},
    {0.0001234f, kSingleDigits, " .0001234"},  // 7 places: still fixed
    {0.0000001, kSingleDigits, " .0000001"},   // 7 places
    {-0.0000001, kSingleDigits, "-.0000001"},
    // Exponent form: more integer digits or more places than the budget.
    {12345678, kSingleDigits, " 1.234568E+7"},
    {100000000, kSingleDigits, " 1E+8"},
    {10000000.0f, kSingleDigits, " 1E+7"},
    {0.00001234, kSingleDigits, " 1.234E-5"},
    {0.00000001, kSingleDigits, " 1E-8"},
    {0.00000015, kSingleDigits, " 1.5E-7"},  // 8 places
    {-12345678, kSingleDigits, "-1.234568E+7"},
    {1e15, kIntegerDigits, " 1E+15"},
    {1e300, kIntegerDigits, " 1E+300"},
    {1.5e-300, kIntegerDigits, " 1.5E-300"},
    {1e4000L, kIntegerDigits, " 1E+4000"},
    {ext::kDenormMin, kSingleDigits, " 3.6452E-4951"},
    // Rounding that carries into a new digit changes the form.
    {9999999.5f, kSingleDigits, " 1E+7"},
    {0.99999999, kSingleDigits, " 1"},
    {999999999999999.5L, kIntegerDigits, " 1E+15"},
    {123456789012345.6L, kIntegerDigits, " 123456789012346"},
    // Exactly halfway (the expansion ends with the 5): the last kept digit becomes even.
    {1234564.5f, kSingleDigits, " 1234564"},
    {1234565.5f, kSingleDigits, " 1234566"},
    {1234567.5f, kSingleDigits, " 1234568"},
    {1234568.5f, kSingleDigits, " 1234568"},
    {1234567890123445.0L, kIntegerDigits, " 1.23456789012344E+15"},
    {1234567890123455.0L, kIntegerDigits, " 1.23456789012346E+15"},
    {0.125, 2, " .12"},
    {0.375, 2, " .38"},
    // Only the first dropped digit counts: a 5 makes the last kept digit even even when more
    // digits of the expansion follow it.
    {3.1415925f, kSingleDigits, " 3.141592"},  // 3.141592502593994140625
    {100.00005f, kSingleDigits, " 100"},       // 100.0000534057617...
    {1.0000045f, kSingleDigits, " 1.000004"},  // 1.00000452995300...
    {2.5747025f, kSingleDigits, " 2.574702"},  // 2.57470250129699707...
    {1.2345675f, kSingleDigits, " 1.234568"},  // 1.23456752300262...: an odd 7 goes up
    {1.2345665f, kSingleDigits, " 1.234566"},  // 1.2345664501190185546875: a 4 is dropped
    {0.15, 1, " .1"},                          // 0.1499999999999999944...
    {2.675, 3, " 2.67"},  // 2.67499999999999982236431605997495353221893310546875
    // Not numbers.
    {std::numeric_limits<Extended>::infinity(), kIntegerDigits, " INF"},
    {-std::numeric_limits<Extended>::infinity(), kSingleDigits, "-INF"},
    {std::numeric_limits<Extended>::quiet_NaN(), kIntegerDigits, " NAN"},
    {-std::numeric_limits<Extended>::quiet_NaN(), kIntegerDigits, " NAN"},
};

struct ReadCase {
  std::string_view text;
  long double expected;  // rounded into the extended set before comparing (see inExtended)
};

// A decimal literal is rounded by the compiler to long double, which on some machines has more
// bits than the extended values textToNumber gives; none of the literals below lies halfway
// between two extended values, so rounding it on gives the value textToNumber must return.
Extended inExtended(long double literal) {
  return ext::fromWider(literal);
}

const ReadCase kReadCases[] = {
    {"2.5", 2.5L},
    {"12.5", 12.5L},
    {"-2.5", -2.5L},
    {"+7", 7},
    {" 100", 100},
    {" \t\n 42", 42},
    {"\r42", 0},  // only blanks, TABs and line feeds are skipped
    {"abc", 0},
    {"", 0},
    {"-", 0},
    {"+", 0},
    {".", 0},
    {"-.", 0},
    {".5", 0.5L},
    {"-.5", -0.5L},
    {"5.", 5},
    {"1.2.3", 1.2L},
    {"1,5", 1},  // a comma is no decimal point, whatever the locale
    {" 12abc", 12},
    {"1e3", 1000},
    {"1E3", 1000},
    {"1d3", 1000},
    {"1D-3", 0.001L},
    {"2.5e+2", 250},
    {"1e", 1},
    {"1e+", 1},
    {"1ex", 1},
    {"e3", 0},
    {".e3", 0},
    {"0.000123", 0.000123L},
    {"000000000000000000000000001", 1},  // leading zeros are not significant
    {"99999999999", 99999999999.0L},
    // 18 significant digits count; further digits scale but are not added in.
    {"123456789012345678", 123456789012345678.0L},
    {"1234567890123456789", 1234567890123456780.0L},
    {"1234567890123456789012", 1234567890123456780000.0L},
    {"0.0000012345678901234567899", 0.00000123456789012345678L},
    {"1e99999", std::numeric_limits<Extended>::infinity()},
    {"-1e99999", -std::numeric_limits<Extended>::infinity()},
    {"1e-99999", 0},
    {"1e99999999999999999999999", std::numeric_limits<Extended>::infinity()},
    {"1e4000", 1e4000L},
    // Exactly halfway between two extended values: the even one.
    {"147573952589676413e3", 0x8000000000000004p4L},
    // Off a halfway point by less than a wider long double resolves: the side the decimal is on.
    {"103090466485406449e28", 0xb8e8d219045f46e5p86L},
    {"107108812426053467e28", 0xc01df4649c5e3d29p86L},
    // NUL and bytes above 127 end a number like any other character that does not fit.
    {"12\0"
     "34"sv,
     12},
    {"\0"
     "12"sv,
     0},
    {"12\xB0", 12},
    {"\xFF"
     "12",
     0},
    // Based integers.
    {"&H64", 100},
    {"&hff", 255},
    {"&HFFFFFFFF", 4294967295.0L},
    {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0L},  // exact: extended has 64 mantissa bits
    {"&H10000000000000000", 0x1p64L},
    {"&B101", 5},
    {"&b102", 2},
    {"&O17", 15},
    {"&o17", 15},
    {"&Q17", 15},
    {"&q17", 15},
    {"&17", 15},
    {"&8", 0},
    {"&", 0},
    {"&H", 0},
    {"  &H1g", 1},
    {"-&H10", 0},  // no sign before a based integer
};

TEST(NumberToText, WritesTheTable) {
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(numberToText(c.value, c.digitBudget), c.expected)
        << c.value << " with " << c.digitBudget << " digits";
  }
}

TEST(NumberToText, TrimmedDropsOnlyTheBlank) {
  EXPECT_EQ(trimmedNumberText(1, kIntegerDigits), "1");
  EXPECT_EQ(trimmedNumberText(-10, kIntegerDigits), "-10");
  EXPECT_EQ(trimmedNumberText(0.25, kIntegerDigits), ".25");
  for (const TextCase& c : kTextCases) {
    const std::string full = c.expected;
    const std::string expected = full[0] == ' ' ? full.substr(1) : full;
    EXPECT_EQ(trimmedNumberText(c.value, c.digitBudget), expected) << c.value;
  }
}

TEST(NumberToText, BudgetIsClampedToWhatExtendedCanShow) {
  EXPECT_EQ(numberToText(2.5, 0), " 2");
  EXPECT_EQ(numberToText(2.5, -5), " 2");
  EXPECT_EQ(numberToText(0.1L, 1000), numberToText(0.1L, 21));
}

TEST(TextToNumber, ReadsTheTable) {
  for (const ReadCase& c : kReadCases) {
    EXPECT_EQ(textToNumber(c.text), inExtended(c.expected)) << '"' << c.text << '"';
  }
}

TEST(TextToNumber, FieldValuesRoundAsIntegersAndSingles) {
  EXPECT_EQ(roundToInt32(textToNumber("2.5")), 2);
  EXPECT_EQ(roundToInt32(textToNumber("3.5")), 4);
  EXPECT_EQ(roundToInt32(textToNumber("-2.5")), -2);
  EXPECT_EQ(roundToInt32(textToNumber("1e3")), 1000);
  EXPECT_EQ(roundToInt32(textToNumber("&H64")), 100);
  EXPECT_EQ(roundToInt32(textToNumber("99999999999")), -2147483648);
  EXPECT_EQ(roundToInt32(textToNumber("1e99999")), -2147483648);
  EXPECT_EQ(toSingle(textToNumber("12.5")), 12.5f);
  EXPECT_EQ(toSingle(textToNumber("0.1")), 0.1f);
}

TEST(TextToNumber, LongInputsStayFiniteAndExact) {
  EXPECT_EQ(textToNumber(std::string(10000, '9')), std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(textToNumber(std::string(100, '9')), inExtended(999999999999999999e82L));
  EXPECT_EQ(textToNumber("." + std::string(10000, '0') + "1"), 0);
  EXPECT_EQ(textToNumber("1." + std::string(10000, '7')), inExtended(1.77777777777777777L));
  EXPECT_EQ(textToNumber("1e" + std::string(10000, '9')),
            std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(textToNumber("1e-" + std::string(10000, '9')), 0);
  EXPECT_EQ(textToNumber(std::string(5000, ' ') + "7"), 7);
  EXPECT_EQ(textToNumber("&H" + std::string(10000, 'F')),
            std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(textToNumber("&B" + std::string(100, '0') + "1"), 1);
}

// Singles of up to 7 significant digits, as the fields and the tone file hold them, come back as
// the same single.
TEST(TextToNumber, ReadsBackWhatNumberToTextWrites) {
  const float singles[] = {10.0f, 12.5f, 0.1f, 3.141593f, 1e-8f, 1e7f, -7.25f, 1234567.0f};
  for (const float f : singles) {
    const std::string text = numberToText(f, kSingleDigits);
    EXPECT_EQ(toSingle(textToNumber(text)), f) << text;
  }
  EXPECT_EQ(textToNumber(numberToText(123456789012345, kIntegerDigits)), 123456789012345);
}

// Sets LC_ALL to a locale with a decimal comma for its lifetime, if the machine has one.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
        active_ = true;
        return;
      }
    }
    std::setlocale(LC_ALL, saved_.c_str());
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

TEST(NumberText, IgnoresADecimalCommaLocale) {
  const DecimalCommaLocale locale;
  if (!locale.active()) {
    GTEST_SKIP() << "no decimal-comma locale on this machine; make one with "
                    "`apt-get install locales && locale-gen de_DE.UTF-8`, or without root "
                    "`localedef -i de_DE -f UTF-8 DIR/de_DE.UTF-8` and run with LOCPATH=DIR";
  }
  for (const TextCase& c : kTextCases) {
    EXPECT_EQ(numberToText(c.value, c.digitBudget), c.expected) << c.value;
  }
  for (const ReadCase& c : kReadCases) {
    EXPECT_EQ(textToNumber(c.text), inExtended(c.expected)) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vt
