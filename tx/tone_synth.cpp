#include "tx/tone_synth.h"

#include <algorithm>
#include <numbers>
#include <optional>
#include <string>

#include "common/extended.h"

namespace vt {

namespace {

constexpr double kPi = std::numbers::pi;  // 4 atan(1) in double precision, to the last bit

// The sample of a product that is not finite or reaches full scale; nothing for one within.
// A gain above 1 (a level code between 0 and 1 from a tone file) overdrives full scale. Clipping
// keeps the sign and the loudest sample; keeping the low 16 bits would wrap a crest round to the
// opposite sign and put a click into every cycle. An infinite gain (level code 0) or 0 x infinity
// gives silence.
template <typename Real>
std::optional<int16_t> beyondFullScale(Real product) {
  if (!std::isfinite(product)) return 0;
  if (product >= ToneSynth::kFullScale) return ToneSynth::kFullScale;
  if (product <= -ToneSynth::kFullScale) return -ToneSynth::kFullScale;
  return std::nullopt;
}

// Products closer than this to a halfway point go the extended way (see sample() in the header).
constexpr double kHalfwayMargin = 1e-10;

// At or above half the sample rate a tone would sound as an alias at another frequency; such a
// frequency (also one that is not a number) plays silence and leaves the phase alone.
bool sounds(float freqHz) {
  return std::fabs(freqHz) < ToneSynth::kSampleRateHz / 2;
}

constexpr Extended kTwoPi = static_cast<Extended>(kPi) * 2;

Extended phaseStep(float freqHz) {
  return ext::div(ext::mul(kTwoPi, freqHz), ToneSynth::kSampleRateHz);
}

// The phase after a step (stored as a double), brought back into 0..2 pi: a phase that is not a
// number starts again at 0, and one outside the range is reduced by whole turns. For a step between
// 0 and 2 pi this is the one subtraction of a turn that a phase above 2 pi needs (fmod is exact,
// and so is that subtraction), so the samples are the same to the last bit; a phase of exactly 2 pi
// stays.
double wrapPhase(double phase, Extended twoPi) {
  if (!std::isfinite(phase)) return 0.0;
  if (phase <= twoPi && phase >= 0) return phase;
  Extended turns = std::fmod(static_cast<Extended>(phase), twoPi);
  // A falling phase (a negative frequency) wraps upwards.
  if (turns < 0) turns = ext::add(turns, twoPi);
  return static_cast<double>(turns);
}

}  // namespace

int16_t ToneSynth::extendedSample(double phase, int32_t amplitude, float gain) {
  // The platform's extended sine, rounded into the extended set where long double is wider.
  const Extended sine = ext::fromWider(std::sin(static_cast<Extended>(phase)));
  const Extended product = ext::mul(ext::mul(sine, amplitude), gain);
  if (const std::optional<int16_t> s = beyondFullScale(product)) return *s;
  return static_cast<int16_t>(roundHalfEven(product));
}

int16_t ToneSynth::sample(double phase, int32_t amplitude, float gain) {
  const double product = std::sin(phase) * amplitude * gain;
  if (const std::optional<int16_t> s = beyondFullScale(product)) return *s;
  // Truncation, then the rounding step by hand: no dependence on the rounding mode, no call.
  const auto whole = static_cast<int32_t>(product);
  const double fraction = product - whole;  // exact; -1 < fraction < 1
  if (std::fabs(std::fabs(fraction) - 0.5) < kHalfwayMargin) {
    return extendedSample(phase, amplitude, gain);
  }
  const int32_t away = fraction > 0.5 ? 1 : fraction < -0.5 ? -1 : 0;
  return static_cast<int16_t>(whole + away);
}

void ToneSynth::fillBuffer(int16_t* samples, float freqHz) {
  fill(samples, freqHz, gain, amplitude);
}

void ToneSynth::publish(int64_t atUs) noexcept {
  published_.publish({toneFreqHz, gain, amplitude}, atUs);
}

void ToneSynth::fillPublished(int16_t* samples, int64_t heardAtUs) noexcept {
  const ToneSettings s = published_.settingsAt(heardAtUs);
  fill(samples, s.freqHz, s.gain, s.amplitude);
}

void ToneSynth::fill(int16_t* samples, float freqHz, float sampleGain,
                     int32_t sampleAmplitude) noexcept {
  if (!sounds(freqHz)) {
    std::fill_n(samples, kSamplesPerBuffer, int16_t{0});
    return;
  }
  const Extended step = phaseStep(freqHz);
  for (int i = 0; i < kSamplesPerBuffer; ++i) {
    // The sample comes from the phase before the step, so a buffer continues the previous one.
    samples[i] = sample(phase, sampleAmplitude, sampleGain);
    phase = wrapPhase(static_cast<double>(ext::add(phase, step)), kTwoPi);
  }
}

void ToneSynth::skipBuffer(float freqHz) noexcept {
  if (!sounds(freqHz)) return;
  const Extended step = phaseStep(freqHz);
  for (int i = 0; i < kSamplesPerBuffer; ++i) {
    phase = wrapPhase(static_cast<double>(ext::add(phase, step)), kTwoPi);
  }
}

void ToneSynth::setOutputLevel(float level) {
  outputLevel = std::clamp(level, kLowestLevel, kHighestLevel);
  // 1 dB per step, 0 dB (full scale) at the right end: the peak sample value at gain 1. No
  // level's amplitude lies within 1e-6 of a halfway point (a test checks all 101), so the
  // platform's power of ten cannot tip the rounding.
  const Extended levelDb = static_cast<Extended>(outputLevel) - kHighestLevel;
  amplitude = roundToInt32(std::pow(10.0L, levelDb / 20) * kFullScale);
}

}  // namespace vt
