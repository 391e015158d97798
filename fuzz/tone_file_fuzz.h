// What the tone-file fuzz targets share: a plan with a mark in dot 0 (never read, so every load
// must keep it) and the abort that libFuzzer reports as a crash.
#pragma once

#include <cstdlib>

#include "plan/tone_file.h"

namespace vt::fuzz {

inline void require(bool condition) {
  if (!condition) std::abort();
}

inline TonePlan startPlan() {
  TonePlan plan;
  plan.placeDot(0, 7, 3);
  return plan;
}

}  // namespace vt::fuzz
