// libFuzzer target for the number conversions: any bytes read as a number, then written back with
// both digit budgets. Aborts on a broken invariant.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/number_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkText(vt::Extended value, int digitBudget) {
  const std::string text = vt::numberToText(value, digitBudget);
  const std::string trimmed = vt::trimmedNumberText(value, digitBudget);
  require(!trimmed.empty());
  require(text == (value < 0 ? trimmed : " " + trimmed));
  if (!std::isfinite(value)) return;

  require(text.find_first_not_of(" -.0123456789E+") == std::string::npos);
  // Rounding to the budget moves the value by less than 0.6 of a unit in the last kept digit (a
  // dropped 5 followed by more digits keeps an even digit); the read back adds an extended
  // rounding, which for subnormals is up to half the smallest step.
  const vt::Extended back = vt::textToNumber(text);
  const vt::Extended tolerance =
      std::fabs(value) * std::pow(10.0L, 1 - digitBudget) * 0.6L * 1.0001L;
  if (std::isinf(back)) {
    require(std::fabs(value) + tolerance >= LDBL_MAX);  // rounded up past the largest extended
  } else {
    require(std::fabs(back - value) <= tolerance + LDBL_TRUE_MIN);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const vt::Extended value = vt::textToNumber(input);
  checkText(value, vt::kIntegerDigits);
  checkText(value, vt::kSingleDigits);
  const float single = vt::toSingle(value);
  checkText(single, vt::kSingleDigits);
  const int32_t whole = vt::roundToInt32(value);
  require(whole == vt::kInt32Invalid || std::fabs(whole - value) <= 0.5L);
  return 0;
}
