// The phase-continuous sine synthesizer and the output level control.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/rounding.h"
#include "platform/toolkit.h"

namespace vt {

class ToneSynth {
 public:
  static constexpr int kSampleRateHz = 44100;
  static constexpr int kSamplesPerBuffer = 64;
  static constexpr int kFullScale = 32767;

  // Start-up: output level 90 (-10 dB), the level scroll bar and its readout.
  void startUp(plat::Toolkit& toolkit, plat::WindowId window);
  // Writes kSamplesPerBuffer samples and advances the phase.
  void fillBuffer(int16_t* samples, float freqHz);
  // A kMsgHScroll from the level scroll bar (its wParam).
  void applyOutputLevel(plat::Toolkit& toolkit, plat::WindowId window, uint64_t wParam);

  double phase = 0.0;       // radians
  float toneFreqHz = 0.0f;  // for the next buffer
  float gain = 1.0f;        // linear, for the next buffer
  float outputLevel = 90;   // scroll position 0..100; dB = outputLevel - 100
  int32_t amplitude = 10362;

 private:
  // Amplitude from outputLevel, then the thumb and the "-10dB" readout.
  void showOutputLevel(plat::Toolkit& toolkit, plat::WindowId window);
};

}  // namespace vt
