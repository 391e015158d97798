// The phase-continuous sine synthesizer and the output level control.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/rounding.h"
#include "tx/published_tone.h"

namespace vt {

class ToneSynth {
 public:
  static constexpr int kSampleRateHz = 44100;
  static constexpr int kSamplesPerBuffer = 64;
  static constexpr int kFullScale = 32767;

  // The output level: a scroll position, 1 dB a step, 0 dB (full scale) at the right end.
  static constexpr float kLowestLevel = 0;     // -100 dB
  static constexpr float kHighestLevel = 100;  // full scale
  static constexpr float kStartLevel = 90;     // -10 dB

  // Writes kSamplesPerBuffer samples with `freqHz`, gain and amplitude, and advances the phase.
  void fillBuffer(int16_t* samples, float freqHz);
  // Advances the phase as fillBuffer(samples, freqHz) does, without computing the samples.
  void skipBuffer(float freqHz) noexcept;

  // Threads. toneFreqHz, gain and amplitude belong to the user-interface thread, which sets them
  // and then publishes them (publish(), after every message it handles). The phase belongs to
  // whichever thread fills the device's buffers, one at a time: the user-interface thread until it
  // writes the first buffer to the device, then the device's thread until it has given every
  // buffer back (wave_output.h, Refilling).
  //
  // The settings as they now stand hold from `atUs` (the device's clock) on.
  void publish(int64_t atUs) noexcept;
  // On the filling thread: writes kSamplesPerBuffer samples with the settings published at or
  // before `heardAtUs`, and advances the phase. Never allocates, locks or waits.
  void fillPublished(int16_t* samples, int64_t heardAtUs) noexcept;

  // One sample: sin(phase) x amplitude x gain in extended precision, rounded to the nearest
  // integer (halves to even); a product that is not finite gives 0, one beyond full scale clips.
  //
  // extendedSample() computes it just so, with the extended-precision sine (about 300 ns here,
  // half of it reducing the argument). sample() gives the same result with the double-precision
  // sine (about 20 ns) from the same phase; the phase itself is kept and stepped as before. Why
  // the samples are the same: the double sine lies within one unit in its last place of the
  // true value (2.2e-16, glibc's bound) and the two products in double precision add two
  // roundings of half that, so the double product differs from the extended one by less than
  // 5e-16 of its size, under 2e-11 at full scale. Rounding to a whole sample can turn so small
  // a difference into another sample only when the product lies that close to a halfway point
  // between two integers; sample() hands every product within 1e-10 of one to extendedSample()
  // (one sample in five billion, about once in 30 hours of sound). Everywhere else both round
  // to the same integer. The edges agree as well: a product is not finite in both precisions or
  // in neither (the gain is a single, the amplitude at most full scale), and on either side of
  // full scale, within that difference, both give full scale.
  static int16_t sample(double phase, int32_t amplitude, float gain);
  static int16_t extendedSample(double phase, int32_t amplitude, float gain);
  // outputLevel from `level`, clamped to the range, and the amplitude it gives.
  void setOutputLevel(float level);

  double phase = 0.0;       // radians
  float toneFreqHz = 0.0f;  // for the next buffer
  float gain = 1.0f;        // linear, for the next buffer
  float outputLevel = 90;   // scroll position 0..100; dB = outputLevel - 100
  int32_t amplitude = 10362;

 private:
  void fill(int16_t* samples, float freqHz, float sampleGain, int32_t sampleAmplitude) noexcept;

  PublishedTone published_{{toneFreqHz, gain, amplitude}};
};

}  // namespace vt
