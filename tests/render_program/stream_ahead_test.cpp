// The transmission computed ahead on several threads is the transmission itself: the same dots,
// keying changes, samples and cycle lengths, across chunk boundaries and cycle ends.
#include "veltrane_render/stream_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/render_support.h"

namespace vt::render {
namespace {

struct Stream final : SoundSink {
  std::vector<DotSound> dots;
  std::vector<KeyingChange> keyings;
  std::vector<int16_t> sound;
  std::vector<int64_t> cycles;
  void dot(const DotSound& d) override { dots.push_back(d); }
  void keying(const KeyingChange& k) override { keyings.push_back(k); }
  void samples(std::span<const int16_t> s) override {
    sound.insert(sound.end(), s.begin(), s.end());
  }
};

void expectSame(const Stream& a, const Stream& b) {
  ASSERT_EQ(a.cycles, b.cycles);
  ASSERT_EQ(a.sound.size(), b.sound.size());
  EXPECT_TRUE(a.sound == b.sound);
  ASSERT_EQ(a.dots.size(), b.dots.size());
  for (size_t i = 0; i < a.dots.size(); ++i) {
    EXPECT_EQ(a.dots[i].dot, b.dots[i].dot) << i;
    EXPECT_EQ(a.dots[i].firstSample, b.dots[i].firstSample) << i;
    EXPECT_EQ(a.dots[i].freqHz, b.dots[i].freqHz) << i;
    EXPECT_EQ(a.dots[i].gain, b.dots[i].gain) << i;
  }
  ASSERT_EQ(a.keyings.size(), b.keyings.size());
  for (size_t i = 0; i < a.keyings.size(); ++i) {
    EXPECT_EQ(a.keyings[i].sample, b.keyings[i].sample) << i;
    EXPECT_EQ(a.keyings[i].keyed, b.keyings[i].keyed) << i;
  }
}

TEST(StreamAheadTest, HandsOnWhatTheTransmissionHandsOn) {
  TonePlan shortDots;  // dots shorter than a buffer, keyed and released in every cycle
  shortDots.params = {.dotLengthMs = 1,
                      .dotCount = 150,
                      .freqSpacingHz = 100,
                      .centreFreqHz = 2000,
                      .repeatDots = 300};
  for (int dot = 0; dot < 150; ++dot) shortDots.placeDot(dot, static_cast<float>(dot % 15), 1);
  struct Case {
    TonePlan plan;
    int cycles;
  } cases[] = {{testing::sevenDots(), 5}, {shortDots, 30}};
  for (const Case& c : cases) {
    const Transmission start(c.plan, -10);
    Transmission alone = start;
    // Computed ahead to half the way; read on beyond it.
    StreamAhead ahead(start, 3, start.nominalCycleSamples() * c.cycles / 2);
    Stream expected, got;
    for (int cycle = 0; cycle < c.cycles; ++cycle) {
      expected.cycles.push_back(readCycle(alone, expected));
      got.cycles.push_back(readCycle(ahead, got));
    }
    expectSame(got, expected);
  }
}

}  // namespace
}  // namespace vt::render
