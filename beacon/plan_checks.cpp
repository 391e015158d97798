/*
 * Reports the first fault found as text: the dot length, then each toned dot's frequency in order,
 * then a pattern with no tone or no sound.
 */
#include "beacon/plan_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vt::beacon {

std::string checkPlan(const TonePlan& plan) {
  const PlanParams& p = plan.params;
  char text[160];
  if (p.dotLengthMs < 1) {
    std::snprintf(text, sizeof text, "the dot length of %d ms is below 1 ms", p.dotLengthMs);
    return text;
  }
  // A count above kMaxDot is cut to it; a count below 1 skips the loop and ends in the no-tone
  // message.
  const int lastDot = std::min(p.dotCount, kMaxDot);
  bool anyTone = false;
  bool anySound = false;
  for (int dot = 1; dot <= lastDot; ++dot) {
    const float row = plan.tones[static_cast<size_t>(dot)];
    if (row == 0) continue;
    anyTone = true;
    // Code 0 is an infinite gain and an infinite code a gain of 0: both play silence.
    const Extended gain = levelGain(plan.levels[static_cast<size_t>(dot)]);
    // A silent dot still has its frequency checked below.
    if (std::isfinite(gain) && gain != 0) anySound = true;
    const Extended hz = plan.rowFrequency(row);
    // Negating the range also refuses NaN, which fails both comparisons.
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
  if (!anySound) {
    return "no dot sounds: every dot with a tone has level code 0 (or another that gives no gain)";
  }
  return {};
}

}  // namespace vt::beacon
