// The spectrogram's analysis on tones made here: rows as close as QRSS patterns put them stay
// apart in the picture.
#include "veltrane_render/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vt::render {
namespace {

constexpr int kRate = 44100;

struct Staircase {
  double dotS, spacingHz, centreHz = 1000;
  int rows = 15;
  double rowHz(int dot) const { return centreHz + (dot - rows / 2) * spacingHz; }
};

// The dots one after the other, one row up each, phase continuous, at half of full scale.
std::vector<int16_t> sound(const Staircase& s) {
  const auto dotSamples = static_cast<int64_t>(s.dotS * kRate);
  std::vector<int16_t> samples;
  double phase = 0;
  for (int dot = 0; dot < s.rows; ++dot) {
    const double step = 2 * std::numbers::pi * s.rowHz(dot) / kRate;
    for (int64_t i = 0; i < dotSamples; ++i) {
      samples.push_back(static_cast<int16_t>(std::lround(16383 * std::sin(phase))));
      phase = std::fmod(phase + step, 2 * std::numbers::pi);
    }
  }
  return samples;
}

// In the middle of every dot, a neighbouring row's frequency shows at least 40 dB below the
// dot's own: the rows are resolved. Every pixel row is 0.05 Hz here, finer than the picture's.
TEST(Spectrogram, NeighbouringRowsAreResolvedAtQrssSpacings) {
  const struct {
    const char* name;
    Staircase pattern;
  } cases[] = {
      {"QRSS3 at 1 Hz", {3, 1}},
      {"QRSS3 at 3 Hz", {3, 3}},
      {"QRSS10 at 0.5 Hz", {10, 0.5}},
      {"1-s dots at 5 Hz", {1, 5}},
  };
  for (const auto& [name, pattern] : cases) {
    const std::vector<int16_t> samples = sound(pattern);
    const auto dotSamples = static_cast<int64_t>(pattern.dotS * kRate);
    SpectrogramLayout layout;
    layout.totalSamples = static_cast<int64_t>(samples.size());
    layout.columns = pattern.rows * 5;  // five columns a dot: the third is its middle
    layout.lowHz = pattern.rowHz(-1);
    layout.highHz = pattern.rowHz(pattern.rows);
    layout.rows = static_cast<int>(std::lround((layout.highHz - layout.lowHz) / 0.05));
    layout.windowSamples = spectrogramWindow(dotSamples, pattern.spacingHz);
    Spectrogram spectrogram(layout);
    spectrogram.add(samples);
    spectrogram.finish();

    const auto rowAt = [&](double hz) {
      return static_cast<int>((layout.highHz - hz) / (layout.highHz - layout.lowHz) * layout.rows);
    };
    for (int dot = 1; dot + 1 < pattern.rows; ++dot) {
      const int column = dot * 5 + 2;
      const float own = spectrogram.levelDb(column, rowAt(pattern.rowHz(dot)));
      EXPECT_GT(own, -8) << name << ", dot " << dot;  // -6 dB: half of full scale
      for (const int neighbour : {dot - 1, dot + 1}) {
        const float leak = spectrogram.levelDb(column, rowAt(pattern.rowHz(neighbour)));
        EXPECT_LT(leak, own - 40) << name << ", dot " << dot << " at row of dot " << neighbour;
      }
    }
  }
}

}  // namespace
}  // namespace vt::render
