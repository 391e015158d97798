// The sine synthesizer's samples and phase, and the output level control.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/program_fixture.h"
#include "common/control_ids.h"
#include "common/extended.h"
#include "common/rounding.h"
#include "tx/tone_synth.h"

namespace vt::testing {
namespace {

using Buffer = std::array<int16_t, ToneSynth::kSamplesPerBuffer>;

Buffer fill(ToneSynth& synth, float freqHz) {
  Buffer samples{};
  synth.fillBuffer(samples.data(), freqHz);
  return samples;
}

std::vector<int16_t> head(const Buffer& samples, size_t count) {
  return {samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(FillBuffer, OneKilohertzFromPhaseZeroAtAmplitude10362) {
  const struct {
    float gain;
    std::vector<int16_t> begins;
  } cases[] = {{1.0f, {0, 1471, 2913, 4295, 5591, 6773, 7818, 8704}}, {0.5f, {0, 736, 1456, 2148}}};
  for (const auto& c : cases) {
    ToneSynth synth;
    synth.gain = c.gain;
    const Buffer samples = fill(synth, 1000);
    EXPECT_EQ(head(samples, c.begins.size()), c.begins) << "gain " << c.gain;
    // 64 steps of 2 pi / 44.1 rad, wrapped once.
    EXPECT_NEAR(synth.phase, 2.83527, 1e-5) << "gain " << c.gain;
  }
}

TEST(FillBuffer, NextBufferStartsFromThePhaseTheLastOneLeft) {
  ToneSynth synth;
  fill(synth, 1234.5f);
  const double carried = synth.phase;
  const Buffer next = fill(synth, 1234.5f);
  EXPECT_EQ(next[0], std::lround(std::sin(carried) * synth.amplitude));
}

// The phase rules: it stays within 0..2 pi (a phase of exactly 2 pi stays), a falling phase
// wraps upwards, and a frequency at or above half the sample rate is silent.
TEST(FillBuffer, PhaseStaysWithinATurn) {
  constexpr double kPi = std::numbers::pi;
  const struct {
    const char* name;
    double startPhase;
    float freqHz;
    float gain;
    double endPhase;
    double tolerance;
    std::vector<int16_t> begins;
  } cases[] = {
      {"2 pi stays 2 pi", 2 * kPi, 0, 1, 2 * kPi, 0, {0, 0, 0}},
      {"0 Hz holds a constant value", 1.0, 0, 1, 1.0, 0, {8719, 8719, 8719}},
      {"gain 0 is silent, the phase runs on", 0, 1000, 0, 2.83527, 1e-5, {0, 0, 0}},
      // -64 steps of 2 pi / 44.1 rad, plus two turns.
      {"negative frequency wraps upwards",
       0,
       -1000,
       1,
       4 * kPi - 64 * 2 * kPi / 44.1,
       1e-9,
       {0, -1471, -2913}},
      {"half the sample rate is silent", 1.0, 22050, 1, 1.0, 0, {0, 0, 0}},
      {"above the sample rate is silent", 0, 66150, 1, 0, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    ToneSynth synth;
    synth.phase = c.startPhase;
    synth.gain = c.gain;
    const Buffer samples = fill(synth, c.freqHz);
    EXPECT_NEAR(synth.phase, c.endPhase, c.tolerance) << c.name;
    EXPECT_EQ(head(samples, c.begins.size()), c.begins) << c.name;
    if (c.freqHz == 0) {
      EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](int16_t s) {
        return s == samples[0];
      })) << c.name;
    }
  }
}

// The synthesizer as it was before the phase was kept within a turn: one subtraction of 2 pi
// when the phase is above it. For every step below 2 pi the full reduction gives the same
// phase and samples, bit for bit.
TEST(FillBuffer, SameSamplesAsOneWrapPerStep) {
  const Extended twoPi = static_cast<Extended>(std::numbers::pi) * 2;
  const auto oneWrap = [&](double& phase, float freqHz, int32_t amplitude) {
    Buffer samples{};
    const Extended step = ext::div(ext::mul(twoPi, freqHz), ToneSynth::kSampleRateHz);
    for (int16_t& sample : samples) {
      const Extended sine = ext::fromWider(std::sin(static_cast<Extended>(phase)));
      sample = static_cast<int16_t>(roundHalfEven(ext::mul(sine, amplitude)));
      phase = static_cast<double>(ext::add(phase, step));
      if (phase > twoPi) phase = static_cast<double>(ext::sub(phase, twoPi));
    }
    return samples;
  };
  for (const float freqHz : {0.001f, 1.0f, 440.0f, 1000.0f, 1234.5f, 10000.0f, 22049.99f}) {
    for (const double startPhase : {0.0, 1.0, 3.0, 6.283185307, 2 * std::numbers::pi}) {
      ToneSynth synth;
      synth.phase = startPhase;
      double reference = startPhase;
      for (int buffer = 0; buffer < 40; ++buffer) {
        const Buffer expected = oneWrap(reference, freqHz, synth.amplitude);
        ASSERT_EQ(fill(synth, freqHz), expected) << freqHz << " Hz from " << startPhase;
        ASSERT_EQ(synth.phase, reference) << freqHz << " Hz from " << startPhase;
      }
    }
  }
}

// Whatever the frequency did to the phase, the next sane frequency plays a clean tone.
TEST(FillBuffer, RecoversFromAnyFrequencyAndPhase) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    double startPhase;
    float freqHz;
  } cases[] = {
      {"infinite frequency", 0, inf},
      {"minus infinity", 2, -inf},
      {"not a number", 1, nan},
      {"1E+20 Hz", 3, 1e20f},
      {"largest single", 0, 3.4e38f},
      {"infinite phase", inf, 1000},
      {"phase not a number", nan, 1000},
      {"huge phase", 1e300, 1000},
      {"huge negative phase", -1e300, 1000},
  };
  for (const auto& c : cases) {
    ToneSynth synth;
    synth.phase = c.startPhase;
    fill(synth, c.freqHz);
    ASSERT_TRUE(synth.phase >= 0 && synth.phase <= 2 * std::numbers::pi) << c.name;
    // From wherever it now stands, 1 kHz advances 2 pi / 44.1 per sample.
    const double from = synth.phase;
    const Buffer tone = fill(synth, 1000);
    for (int i = 0; i < 8; ++i) {
      const double expected = std::sin(from + i * 2 * std::numbers::pi / 44.1) * synth.amplitude;
      EXPECT_NEAR(tone[static_cast<size_t>(i)], expected, 1.0) << c.name << ", sample " << i;
    }
  }
}

TEST(FillBuffer, NonFiniteProductGivesSilence) {
  // A level code of 0 from a tone file makes the gain infinite; 0 x infinity is NaN.
  for (const float gain :
       {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()}) {
    ToneSynth synth;
    synth.gain = gain;
    const Buffer samples = fill(synth, 1000);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }))
        << gain;
  }
}

TEST(FillBuffer, GainAboveOneClipsAtFullScaleWithoutWrapping) {
  // A level code of 0.25 from a tone file: gain 4 at full scale.
  ToneSynth loud;
  loud.amplitude = ToneSynth::kFullScale;
  loud.gain = 4;
  ToneSynth reference;
  reference.amplitude = ToneSynth::kFullScale;
  const Buffer clipped = fill(loud, 1000);
  const Buffer plain = fill(reference, 1000);

  EXPECT_EQ(head(clipped, 4), (std::vector<int16_t>{0, 18611, 32767, 32767}));
  EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 32767);
  EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -32767);
  for (size_t i = 0; i < clipped.size(); ++i) {
    // Wrapping 16 bits would flip the sign of every crest above 32767.
    EXPECT_EQ(clipped[i] > 0, plain[i] > 0) << "sample " << i;
    EXPECT_EQ(clipped[i] < 0, plain[i] < 0) << "sample " << i;
    EXPECT_GE(std::abs(clipped[i]), std::abs(plain[i])) << "sample " << i;
  }
}

// The samples as the program made them before sample() took the double-precision sine: the
// extended-precision sine at every sample, the phase stepped as fillBuffer steps it.
class ExtendedSineSynth {
 public:
  ExtendedSineSynth(int32_t amplitude, float gain) : amplitude_(amplitude), gain_(gain) {}
  Buffer fill(float freqHz) {
    const Extended twoPi = static_cast<Extended>(std::numbers::pi) * 2;
    const Extended step = ext::div(ext::mul(twoPi, freqHz), ToneSynth::kSampleRateHz);
    Buffer samples{};
    for (int16_t& s : samples) {
      s = ToneSynth::extendedSample(phase_, amplitude_, gain_);
      phase_ = static_cast<double>(ext::add(phase_, step));
      if (phase_ > twoPi) phase_ = static_cast<double>(ext::sub(phase_, twoPi));
    }
    return samples;
  }

 private:
  double phase_ = 0;
  int32_t amplitude_;
  float gain_;
};

// 6 frequencies x 4 gains x 4 s at full scale, sample by sample against the extended sine; gain
// 2 (a level code of 0.5 from a file) clips every crest.
TEST(FillBuffer, DoubleSineGivesTheExtendedSineSamplesOverLongRuns) {
  constexpr int kBuffers = 4 * ToneSynth::kSampleRateHz / ToneSynth::kSamplesPerBuffer;
  for (const float freqHz : {440.0f, 997.3f, 1000.0f, 1234.5f, 2718.28f, 6999.9f}) {
    for (const float gain : {1.0f, 0.5f, 0.0625f, 2.0f}) {
      ToneSynth synth;
      synth.amplitude = ToneSynth::kFullScale;
      synth.gain = gain;
      ExtendedSineSynth reference(ToneSynth::kFullScale, gain);
      int differing = 0;
      for (int b = 0; b < kBuffers; ++b) {
        const Buffer expected = reference.fill(freqHz);
        const Buffer samples = fill(synth, freqHz);
        for (size_t i = 0; i < samples.size(); ++i) differing += samples[i] != expected[i];
      }
      EXPECT_EQ(differing, 0) << freqHz << " Hz, gain " << gain;
    }
  }
}

// Where the two sines can round apart: phases whose product lies within about 1e-12 of a
// halfway point, for every halfway point of the sample range in both half-turns. Rounded
// naively, the double product gives another sample at a third of them here.
TEST(FillBuffer, DoubleSineGivesTheExtendedSineSampleNextToEveryHalfway) {
  for (const int32_t amplitude : {ToneSynth::kFullScale, 10362}) {
    int differing = 0;
    for (int32_t k = -amplitude; k < amplitude; ++k) {
      const double at = std::asin((k + 0.5) / amplitude);
      for (const double phase : {at, std::numbers::pi - at}) {
        differing += ToneSynth::sample(phase, amplitude, 1.0f) !=
                     ToneSynth::extendedSample(phase, amplitude, 1.0f);
      }
    }
    EXPECT_EQ(differing, 0) << "amplitude " << amplitude;
  }
}

// The amplitude is the platform's power of ten, rounded to a whole number: no level may lie so
// close to a halfway point that another machine's last bits could round it the other way.
TEST(OutputLevel, NoAmplitudeLiesNearAHalfway) {
  for (int level = 0; level <= 100; ++level) {
    const Extended amplitude = std::pow(10.0L, (level - 100) / 20.0L) * ToneSynth::kFullScale;
    const Extended fraction = amplitude - std::floor(amplitude);
    EXPECT_GT(std::fabs(fraction - 0.5L), 1e-6L) << "level " << level;
  }
}

// The output level control on the main window.
class OutputLevelTest : public ProgramTest {
 protected:
  void scroll(uint32_t code, int trackPosition = 0) {
    ui().sendMessage(
        window(), {plat::kMsgHScroll, plat::makeWParam(code, static_cast<uint32_t>(trackPosition)),
                   ids::kLevelScroll});
  }
  void expectLevel(int level, int32_t amplitude, const std::string& readout,
                   const std::string& context) {
    EXPECT_EQ(program.synth().outputLevel, static_cast<float>(level)) << context;
    EXPECT_EQ(program.synth().amplitude, amplitude) << context;
    EXPECT_EQ(control(ids::kLevelScroll).position, level) << context;
    EXPECT_EQ(text(ids::kLevelReadout), readout) << context;
  }
};

TEST_F(OutputLevelTest, StartsAtMinusTenDecibels) {
  expectLevel(90, 10362, "-10dB", "start-up");
  EXPECT_EQ(control(ids::kLevelScroll).minimum, 0);
  EXPECT_EQ(control(ids::kLevelScroll).maximum, 100);
}

TEST_F(OutputLevelTest, AmplitudeFollowsTheThumbInOneDecibelSteps) {
  const struct {
    int level;
    int32_t amplitude;
    const char* readout;
  } rows[] = {{100, 32767, "0dB"}, {99, 29204, "-1dB"}, {90, 10362, "-10dB"}, {80, 3277, "-20dB"},
              {60, 328, "-40dB"},  {40, 33, "-60dB"},   {37, 23, "-63dB"},    {20, 3, "-80dB"},
              {4, 1, "-96dB"},     {3, 0, "-97dB"},     {0, 0, "-100dB"}};
  for (const auto& r : rows) {
    scroll(plat::kScrollThumbTrack, r.level);
    expectLevel(r.level, r.amplitude, r.readout, r.readout);
  }
}

TEST_F(OutputLevelTest, DraggingTheThumbTo37GivesMinus63Decibels) {
  ui().dragThumb(window(), ids::kLevelScroll, 37);
  expectLevel(37, 23, "-63dB", "drag");
}

TEST_F(OutputLevelTest, StepsAreClampedAndEveryNotificationRewritesThumbAndReadout) {
  const struct {
    int from;
    uint32_t code;
    int level;
    int32_t amplitude;
  } rows[] = {
      {0, plat::kScrollLineLeft, 0, 0},          {50, plat::kScrollLineRight, 51, 116},
      {100, plat::kScrollLineRight, 100, 32767}, {5, plat::kScrollPageLeft, 0, 0},
      {95, plat::kScrollPageRight, 100, 32767},  {50, plat::kScrollPageLeft, 40, 33},
      {42, plat::kScrollThumbPosition, 42, 41},  {42, plat::kScrollLeft, 42, 41},
      {42, plat::kScrollRight, 42, 41},          {42, plat::kScrollEnd, 42, 41},
  };
  for (const auto& r : rows) {
    scroll(plat::kScrollThumbTrack, r.from);
    ui().setPosition(window(), ids::kLevelScroll, 77);
    ui().setText(window(), ids::kLevelReadout, "");
    scroll(r.code, 13);  // the track position counts only for a thumb drag
    expectLevel(r.level, r.amplitude, std::to_string(r.level - 100) + "dB",
                "from " + std::to_string(r.from) + " code " + std::to_string(r.code));
  }
}

}  // namespace
}  // namespace vt::testing
