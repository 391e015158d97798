// The tone pattern and its five parameters.
#pragma once

#include <array>
#include <cstdint>

#include "common/rounding.h"
#include "platform/types.h"

namespace vt {

constexpr int kMaxDot = 600;

struct PlanParams {
  int32_t dotLengthMs = 100;
  int32_t dotCount = 600;  // at most kMaxDot
  float freqSpacingHz = 10.0f;
  int32_t centreFreqHz = 1000;
  int32_t repeatDots = 600;
};

// Colours of a level code: the mark on the grid and the mark on the overview.
struct LevelColours {
  plat::Colour grid;
  plat::Colour overview;
};

struct TonePlan {
  // Tone row of each dot 0..600 (0 = no tone, 1 = highest, 8 = centre, 15 = lowest).
  std::array<float, kMaxDot + 1> tones{};
  // Level code of each dot (1, 2, 4, 8, 16 = 0, -6, -12, -18, -24 dB; 0 = erased).
  std::array<float, kMaxDot + 1> levels{};
  PlanParams params;

  TonePlan() { clearPattern(); }

  void clearPattern();                            // every dot: row 0, level code 1
  void placeDot(int dot, float row, float code);  // caller keeps 0 <= dot <= kMaxDot
  void eraseDot(int dot);                         // row 0, level code 0
  // centreFreqHz + freqSpacingHz * (8 - row), Hz, computed in extended precision.
  Extended rowFrequency(Extended row) const;
};

// 1 / code, at most 1 in size: a code between -1 and 1 plays as 1 (or -1). Code 0 gives an
// infinite gain, which the synthesizer plays as silence.
Extended levelGain(float code);
LevelColours levelPalette(float code);  // exact 1, 2, 4, 8, 16; any other (non-zero) is cyan

}  // namespace vt
