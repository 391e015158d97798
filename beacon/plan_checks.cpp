#include "beacon/plan_checks.h"

#include <algorithm>
#include <cstdio>

namespace vt::beacon {

std::string checkPlan(const TonePlan& plan) {
  const PlanParams& p = plan.params;
  char text[160];
  if (p.dotLengthMs < 1) {
    std::snprintf(text, sizeof text, "the dot length of %d ms is below 1 ms", p.dotLengthMs);
    return text;
  }
  const int lastDot = std::min(p.dotCount, kMaxDot);
  bool anyTone = false;
  for (int dot = 1; dot <= lastDot; ++dot) {
    const float row = plan.tones[static_cast<size_t>(dot)];
    if (row == 0) continue;
    anyTone = true;
    const Extended hz = plan.rowFrequency(row);
    if (!(hz >= 0 && hz <= kHighestToneHz)) {
      std::snprintf(text, sizeof text, "dot %d: tone row %g is at %.6g Hz, outside 0 to 22050 Hz",
                    dot, static_cast<double>(row), static_cast<double>(hz));
      return text;
    }
  }
  if (!anyTone) {
    std::snprintf(text, sizeof text, "the pattern has no tone (dot count %d)", p.dotCount);
    return text;
  }
  return {};
}

}  // namespace vt::beacon
