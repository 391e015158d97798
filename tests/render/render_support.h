// What the render tests share: the pattern they render and a sink that keeps the whole stream.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "plan/tone_plan.h"
#include "tx/transmission.h"

namespace vt::testing {

// Seven dots of 150 ms over several rows and every level, centre 1500 Hz, spacing 40 Hz, repeat
// 10: a cycle of 11 dots.
inline TonePlan sevenDots() {
  TonePlan plan;
  plan.params = {.dotLengthMs = 150,
                 .dotCount = 7,
                 .freqSpacingHz = 40,
                 .centreFreqHz = 1500,
                 .repeatDots = 10};
  const float rows[] = {1, 4, 8, 15, 12, 8, 3};
  const float codes[] = {1, 2, 4, 8, 16, 1, 2};
  for (int dot = 1; dot <= 7; ++dot) plan.placeDot(dot, rows[dot - 1], codes[dot - 1]);
  return plan;
}

// Keeps everything the render hands on, and checks that each dot and keying change comes
// right before the sample it applies to.
struct CollectedStream final : SoundSink {
  std::vector<DotSound> dots;
  std::vector<KeyingChange> keyings;
  std::vector<int16_t> sound;
  void dot(const DotSound& d) override {
    EXPECT_EQ(d.firstSample, static_cast<int64_t>(sound.size()));
    dots.push_back(d);
  }
  void keying(const KeyingChange& k) override {
    EXPECT_EQ(k.sample, static_cast<int64_t>(sound.size()));
    keyings.push_back(k);
  }
  void samples(std::span<const int16_t> s) override {
    sound.insert(sound.end(), s.begin(), s.end());
  }
};

}  // namespace vt::testing
