#include "number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "extended.h"

namespace vt {

namespace {

constexpr int kMaxDigits = 21;
constexpr size_t kCountedDigits = 18;
// Powers of ten beyond this put any 1- to 18-digit mantissa far outside the extended range
// (about 1e-4951 to 1e4932), so clamping to it changes no result and keeps the text short.
constexpr int64_t kPowerLimit = 100000;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The significant digits of the exact decimal expansion of a finite positive value (which always
// ends: the value is a whole number times a power of two), and the power of ten of the first.
struct Expansion {
  std::string digits;
  int power = 0;
};

int trailingZeroBits(unsigned __int128 v) {
  const auto low = static_cast<uint64_t>(v);
  return low != 0 ? std::countr_zero(low) : 64 + std::countr_zero(static_cast<uint64_t>(v >> 64));
}

// Any long double, also one with more bits than an extended value (parsing compares with those).
Expansion exactExpansion(long double magnitude) {
  // magnitude = m * 2^e with m odd, of at most `bits` bits. For e < 0 it is m * 5^-e / 10^-e: at
  // most `mantissaDigits` + 0.7 * -e significant digits; for e >= 0 a whole number of about
  // 0.30103 * (e + bits) digits. Asking for a few more places than that only adds zeros: the
  // digits are then exact.
  constexpr int bits = std::numeric_limits<long double>::digits;
  constexpr int mantissaDigits = static_cast<int>(0.30103 * bits) + 1;
  int binaryPower = 0;
  const long double fraction = std::frexp(magnitude, &binaryPower);
  const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, bits));
  const int e = binaryPower - bits + trailingZeroBits(mantissa);
  const int places = e >= 0 ? static_cast<int>(0.30103 * (e + bits)) + 2
                            : static_cast<int>(0.69898 * -e) + mantissaDigits + 2;
  std::string text(static_cast<size_t>(places) + 16, '\0');
  const char* const end = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                        std::chars_format::scientific, places)
                              .ptr;
  Expansion exact;
  const char* p = text.data();
  for (; p != end && *p != 'e'; ++p) {
    if (isDigit(*p)) exact.digits += *p;
  }
  std::from_chars(p + 1 + (p[1] == '+'), end, exact.power);
  return exact;
}

// Keeps `budget` digits by the first dropped digit alone: below 5 the kept digits stay, above 5
// they go up, and a 5 makes the last kept digit even, whatever digits follow it.
void roundToBudget(Expansion& x, int budget) {
  if (static_cast<int>(x.digits.size()) <= budget) return;
  const char dropped = x.digits[static_cast<size_t>(budget)];
  x.digits.resize(static_cast<size_t>(budget));
  const bool lastOdd = (x.digits.back() - '0') % 2 == 1;
  if (dropped < '5' || (dropped == '5' && !lastOdd)) return;
  size_t i = x.digits.size();
  while (i > 0 && x.digits[i - 1] == '9') x.digits[--i] = '0';
  if (i == 0) {
    x.digits.insert(x.digits.begin(), '1');
    x.digits.pop_back();
    ++x.power;
  } else {
    ++x.digits[i - 1];
  }
}

std::string magnitudeText(Extended magnitude, int digitBudget) {
  if (std::isnan(magnitude)) return "NAN";
  if (std::isinf(magnitude)) return "INF";
  if (magnitude == 0) return "0";

  Expansion rounded = exactExpansion(magnitude);
  roundToBudget(rounded, digitBudget);
  std::string& digits = rounded.digits;
  const int power = rounded.power;
  const bool negativePower = power < 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());
  const int placesAfterPoint = std::max(0, count - 1 - power);

  if (power >= digitBudget || placesAfterPoint > digitBudget) {
    std::string text = digits.substr(0, 1);
    if (count > 1) text.append(".").append(digits, 1);
    return text.append(negativePower ? "E-" : "E+").append(std::to_string(std::abs(power)));
  }
  if (power < 0) return std::string(".").append(-power - 1, '0').append(digits);
  const int integerDigits = power + 1;
  std::string text = digits.substr(0, integerDigits);
  if (count < integerDigits) text.append(integerDigits - count, '0');
  if (count > integerDigits) text.append(".").append(digits, integerDigits);
  return text;
}

int digitValue(char c, int base) {
  int digit = base;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  return digit < base ? digit : -1;
}

// text starts after the '&'.
Extended basedToNumber(std::string_view text) {
  int base = 8;
  if (!text.empty()) {
    switch (text.front()) {
      case 'H':
      case 'h':
        base = 16;
        text.remove_prefix(1);
        break;
      case 'B':
      case 'b':
        base = 2;
        text.remove_prefix(1);
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        text.remove_prefix(1);
        break;
      default:
        break;
    }
  }
  Extended value = 0;
  for (const char c : text) {
    const int digit = digitValue(c, base);
    if (digit < 0) break;
    value = ext::add(ext::mul(value, base), digit);
  }
  return value;
}

Extended decimalToNumber(std::string_view text) {
  size_t i = 0;
  const size_t size = text.size();
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  std::string mantissa;  // significant digits that count, at most kCountedDigits
  int64_t power = 0;     // the value is mantissa * 10^power
  bool anyDigit = false;
  bool point = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!isDigit(c)) break;
    anyDigit = true;
    if (mantissa.size() < kCountedDigits) {
      if (c != '0' || !mantissa.empty()) mantissa += c;
      if (point) --power;
    } else if (!point) {
      ++power;
    }
  }
  if (!anyDigit) return 0;

  if (i < size && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool negativeExponent = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    int64_t exponent = 0;
    for (; i < size && isDigit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kPowerLimit * 10);
    }
    power += negativeExponent ? -exponent : exponent;
  }
  if (mantissa.empty()) return 0;

  // The text strtold sees has no decimal point, so the locale's decimal point cannot matter; it
  // rounds once, to nearest, and gives +-HUGE_VALL or 0 out of range (errno is not looked at).
  const int64_t limitedPower = std::clamp(power, -kPowerLimit, kPowerLimit);
  const std::string canonical =
      (negative ? "-" : "") + mantissa + "e" + std::to_string(limitedPower);
  const long double nearest = std::strtold(canonical.c_str(), nullptr);
  if (!ext::isHalfway(nearest)) return ext::fromWider(nearest);
  // A wider long double that lands exactly halfway between two extended values says nothing of
  // the side the decimal lies on: compare the decimal with it digit by digit.
  const int64_t decimalPower = limitedPower + static_cast<int64_t>(mantissa.size()) - 1;
  Expansion halfway = exactExpansion(std::fabs(nearest));
  halfway.digits.erase(halfway.digits.find_last_not_of('0') + 1);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  if (decimalPower == halfway.power && mantissa == halfway.digits) return ext::fromWider(nearest);
  const bool above =
      decimalPower != halfway.power ? decimalPower > halfway.power : mantissa > halfway.digits;
  return ext::fromWiderHalfway(nearest, above);
}

}  // namespace

std::string trimmedNumberText(Extended value, int digitBudget) {
  const std::string text = magnitudeText(std::fabs(value), std::clamp(digitBudget, 1, kMaxDigits));
  return value < 0 ? "-" + text : text;
}

std::string numberToText(Extended value, int digitBudget) {
  const std::string text = trimmedNumberText(value, digitBudget);
  return value < 0 ? text : " " + text;
}

Extended textToNumber(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);
  if (text.front() == '&') return basedToNumber(text.substr(1));
  return decimalToNumber(text);
}

}  // namespace vt
