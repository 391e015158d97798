#include "plan/tone_plan.h"

#include <algorithm>
#include <cmath>

#include "common/extended.h"

namespace vt {

void TonePlan::clearPattern() {
  tones.fill(0.0f);
  levels.fill(1.0f);
}

void TonePlan::placeDot(int dot, float row, float code) {
  tones[dot] = row;
  levels[dot] = code;
}

void TonePlan::eraseDot(int dot) {
  placeDot(dot, 0.0f, 0.0f);
}

Extended TonePlan::rowFrequency(Extended row) const {
  return ext::add(params.centreFreqHz, ext::mul(params.freqSpacingHz, ext::sub(8, row)));
}

Extended levelGain(float code) {
  const Extended gain = ext::div(1, code);
  // Only a hand-made tone file holds a code between -1 and 1; it plays at the loudness of code 1,
  // never above the output level the operator set (1e-30 would be a gain of 1e30). Code 0 keeps
  // its infinite gain: an erased dot is silent.
  if (!std::isfinite(gain)) return gain;
  return std::clamp<Extended>(gain, -1, 1);
}

LevelColours levelPalette(float code) {
  // Grid colour and overview grey per level code; codes are matched exactly, since only a tone
  // file can hold anything else.
  struct Entry {
    float code;
    LevelColours colours;
  };
  static constexpr Entry kEntries[] = {
      {1.0f, {plat::rgb(0, 0, 255), plat::rgb(255, 255, 255)}},
      {2.0f, {plat::rgb(128, 0, 255), plat::rgb(220, 220, 220)}},
      {4.0f, {plat::rgb(1, 128, 0), plat::rgb(192, 192, 192)}},
      {8.0f, {plat::rgb(255, 0, 0), plat::rgb(164, 164, 164)}},
      {16.0f, {plat::rgb(255, 128, 0), plat::rgb(142, 142, 142)}},
  };
  for (const Entry& entry : kEntries) {
    if (entry.code == code) return entry.colours;
  }
  constexpr plat::Colour kCyan = plat::rgb(0, 255, 255);
  return {kCyan, kCyan};
}

}  // namespace vt
