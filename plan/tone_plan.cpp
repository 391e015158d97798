#include "plan/tone_plan.h"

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
  return ext::div(1, code);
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
