// What the beacon refuses to put on the air unattended.
#pragma once

#include <string>

#include "plan/tone_plan.h"

namespace vt::beacon {

constexpr double kHighestToneHz = 22050;  // half the sample rate

// Empty when the plan can go on the air; otherwise one line naming the value: a dot length
// below 1 ms, a frequency outside 0 to 22,050 Hz on a row the pattern uses, a pattern without a
// tone, or one whose every dot with a tone is silent (level code 0): keyed silence on the air.
std::string checkPlan(const TonePlan& plan);

}  // namespace vt::beacon
