// The beacon sequencer: one dot per tick, keying, the progress displays and the timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "transmit_fixture.h"

namespace vt::testing {
namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr int kProgressWidth = 170;

class BeaconSequencerTest : public TransmitTest {
 protected:
  void setParams(int32_t dotLengthMs, int32_t dotCount, int32_t repeatDots) {
    PlanParams& p = program.plan().params;
    p.dotLengthMs = dotLengthMs;
    p.dotCount = dotCount;
    p.repeatDots = repeatDots;
  }
  void tick() { desk.advance(std::max(program.plan().params.dotLengthMs, 1)); }
  int32_t dotIndex() { return program.sequencer().dotIndex; }

  // Row 6 of the progress bar as the screen shows it, one letter a pixel.
  std::string progressRow() {
    std::string row;
    for (int x = 0; x < kProgressWidth; ++x) {
      const uint32_t p = ui().shownPixel(window(), ids::kProgress, x, 6);
      row += p == kRed ? 'r' : p == kBlue ? 'b' : p == kWhite ? 'w' : '?';
    }
    return row;
  }
  // Red over columns 0..redEnd-1, blue over blueBegin..blueEnd-1, white elsewhere.
  static std::string bar(int redEnd, int blueBegin = 0, int blueEnd = 0) {
    std::string row(kProgressWidth, 'w');
    std::fill_n(row.begin(), std::min(redEnd, kProgressWidth), 'r');
    for (int x = blueBegin; x < std::min(blueEnd, kProgressWidth); ++x) row[x] = 'b';
    return row;
  }

  // Line settings recorded at the current time: "D+" raised DTR, "R-" dropped RTS and so on.
  std::string lineChangesNow() {
    std::string changes;
    for (const auto& c : desk.serial().lineChanges()) {
      if (c.timeUs == desk.nowUs()) changes += std::string(1, c.line) + (c.raised ? "+" : "-");
    }
    return changes;
  }
};

// dotLengthMs 100, dotCount 4, repeatDots 8: a cycle of 9 ticks. Dot d has tone row d + 1
// (1070 - 10 d Hz) and its own level code.
TEST_F(BeaconSequencerTest, FollowsTheCycleTickByTick) {
  setParams(100, 4, 8);
  const float levels[] = {1, 2, 4, 8, 16, 16, 16, 8, 4};
  for (int d = 0; d <= 8; ++d) program.plan().placeDot(d, static_cast<float>(d + 1), levels[d]);

  const struct {
    int tMs;
    int dot;
    float freqHz;
    float gain;
    bool keyed;
    const char* lines;  // every line setting made at the tick
    std::string progress;
  } rows[] = {
      {0, 0, 0, 1, true, "D+R+", bar(0)},  // the last frequency (none yet) at gain 1
      {100, 1, 1060, 0.5f, true, "", bar(45)},
      {200, 2, 1050, 0.25f, true, "", bar(68)},
      {300, 3, 1040, 0.125f, true, "", bar(90)},
      {400, 4, 1030, 0, false, "D-R-", bar(90, 90, 112)},
      {500, 5, 1020, 0, false, "", bar(90, 90, 135)},  // released already: no line is touched
      {600, 6, 1010, 0, false, "", bar(90, 90, 158)},
      {700, 7, 1000, 1, true, "D+R+", bar(0)},  // keyed again
      {800, 8, 990, 1, true, "", bar(0)},       // past the pattern, but no dip before the key-up
      {900, 0, 1070, 1, true, "", bar(22)},
      {1000, 1, 1060, 0.5f, true, "", bar(45)},
  };
  for (const auto& r : rows) {
    if (r.tMs == 0) {
      clickTurnOn();
    } else {
      tick();
    }
    const std::string at = "t=" + std::to_string(r.tMs) + " ms";
    ASSERT_EQ(desk.nowUs(), r.tMs * 1000);
    EXPECT_EQ(dotIndex(), r.dot) << at;
    EXPECT_EQ(program.synth().toneFreqHz, r.freqHz) << at;
    EXPECT_EQ(program.synth().gain, r.gain) << at;
    expectPtt(r.keyed, at);
    EXPECT_EQ(lineChangesNow(), r.lines) << at;
    EXPECT_EQ(progressRow(), r.progress) << at;
  }
}

TEST_F(BeaconSequencerTest, OverviewShowsTheDotsPlayedInRed) {
  setParams(100, 4, 8);
  clickTurnOn();
  const auto overview = [&](int x, int y) {
    return ui().shownPixel(window(), ids::kOverview, x, y);
  };
  const uint32_t darkBlue = 0xA40000;
  EXPECT_EQ(overview(1, 0), kGreen) << "the pattern bar";
  for (int t = 1; t <= 3; ++t) tick();
  // Box (0, -1) to (3, 5): dark-blue border in columns 0 and 2 and row 4, red inside.
  for (int y = 0; y <= 3; ++y) EXPECT_EQ(overview(1, y), kRed) << "row " << y;
  EXPECT_EQ(overview(1, 4), darkBlue);
  EXPECT_EQ(overview(2, 1), darkBlue);
  EXPECT_EQ(overview(3, 1), darkBlue) << "beyond the pattern bar";
  for (int t = 4; t <= 7; ++t) tick();  // the key-up at dot 7 redraws
  EXPECT_EQ(overview(1, 1), kGreen);
}

TEST_F(BeaconSequencerTest, FirstDotIsHeardOneQueueAfterItsTick) {
  setParams(100, 4, 8);
  program.plan().placeDot(1, 8, 1);
  clickTurnOn();
  desk.advance(400);
  const auto& played = desk.wave().played();
  // The first run queues silence (0 Hz from phase 0). Dot 1 starts with the first buffer
  // handed back after its tick, up to one buffer later, which goes behind the 147 still queued:
  // it is heard at most 214.8 ms (the whole queue) after the tick. Its first sample is sin(0).
  const auto firstSound = std::find_if(played.begin(), played.end(),
                                       [](const sim::SimWave::Played& p) { return p.value != 0; });
  ASSERT_NE(firstSound, played.end());
  const double heardAfterTickMs = firstSound->timeUs / 1000.0 - 100;
  const double bufferMs = 64 * 1000.0 / 44100;
  const double sampleMs = 1000.0 / 44100;
  EXPECT_GE(heardAfterTickMs, kQueueMs - bufferMs);
  EXPECT_LE(heardAfterTickMs, kQueueMs + sampleMs);
}

TEST_F(BeaconSequencerTest, TurnOffReleasesAtOnceAndStopsTheTicks) {
  setParams(100, 4, 8);
  clickTurnOn();
  EXPECT_FALSE(control(ids::kDotLengthOk).enabled);
  EXPECT_EQ(ui().timerPeriodMs(window(), ids::kDotTimer), 100);
  tick();
  tick();
  pressTurnOnOnly();
  expectPtt(false, "Turn Off");
  EXPECT_TRUE(control(ids::kDotLengthOk).enabled);
  EXPECT_FALSE(ui().timerRunning(window(), ids::kDotTimer));
  EXPECT_EQ(caption(), "Turn Off") << "until the device has closed";
  desk.advance(500);
  EXPECT_EQ(caption(), "Turn On");
  EXPECT_EQ(dotIndex(), 0);
  EXPECT_EQ(progressRow(), bar(0));
}

TEST_F(BeaconSequencerTest, WhatADotSounds) {
  setParams(100, 4, 8);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float tone;
    float level;
    float freqHz;
    float gain;
  } cases[] = {
      {"empty dot holds the phase", 0, 4, 0, 1},
      {"level code 0 from a file", 8, 0, 1000, inf},
      {"level code 3 from a file", 8, 3, 1000, 1.0f / 3},
      {"tone row 7.5 from a file", 7.5f, 1, 1005, 1},
      // A code between -1 and 1 would be a gain above full: it plays as code 1 (or -1).
      {"level code 1e-30 from a file", 8, 1e-30f, 1000, 1},
      {"level code -0.5 from a file", 8, -0.5f, 1000, -1},
  };
  for (const auto& c : cases) {
    program.plan().placeDot(1, c.tone, c.level);
    clickTurnOn();
    tick();
    EXPECT_EQ(program.synth().toneFreqHz, c.freqHz) << c.name;
    EXPECT_EQ(program.synth().gain, c.gain) << c.name;
    expectPtt(true, c.name);
    clickTurnOn();
    desk.settle();
  }
}

TEST_F(BeaconSequencerTest, NoLevelCodeIsLouderThanTheOutputLevel) {
  setParams(100, 2, 4);
  program.plan().placeDot(1, 8, 1e-30f);  // a gain of 1e30 as it stands
  program.plan().placeDot(2, 8, 1);
  ui().dragThumb(window(), ids::kLevelScroll, 70);  // -30 dB
  ASSERT_EQ(program.synth().amplitude, 1036);
  clickTurnOn();
  desk.advance(1000);
  clickTurnOn();
  desk.settle();
  int peak = 0;
  for (const auto& p : desk.wave().played()) peak = std::max(peak, std::abs(int{p.value}));
  EXPECT_LE(peak, 1036);
  EXPECT_GE(peak, 1030) << "the dots were heard";
}

TEST_F(BeaconSequencerTest, DefaultsKeepTheTransmitterKeyed) {
  setParams(10, 600, 600);  // the default pattern and cycle, ticking faster
  program.plan().placeDot(599, 3, 8);
  program.plan().placeDot(600, 5, 4);
  clickTurnOn();
  for (int t = 1; t <= 602; ++t) {
    tick();
    expectPtt(true, "tick " + std::to_string(t));
    if (t == 599) {
      EXPECT_EQ(program.synth().toneFreqHz, 1050);
      EXPECT_EQ(program.synth().gain, 1) << "key-up dot at gain 1 whatever its level";
    }
    if (t == 600) {
      EXPECT_EQ(program.synth().toneFreqHz, 1030);
      EXPECT_EQ(program.synth().gain, 1);
      EXPECT_EQ(lineChangesNow(), "") << "past the pattern and keyed: no release in between";
    }
  }
  EXPECT_EQ(dotIndex(), 1) << "dot 0 came after dot 600";
}

TEST_F(BeaconSequencerTest, CycleLongerThanThePlanChangesOnlyTheProgressBar) {
  setParams(10, 600, 700);
  clickTurnOn();
  while (dotIndex() < 600) tick();
  const float freqHz = program.synth().toneFreqHz;
  const size_t lineChanges = desk.serial().lineChanges().size();
  std::vector<uint32_t> overview;
  for (int x = 0; x < 600; ++x) overview.push_back(ui().shownPixel(window(), ids::kOverview, x, 1));
  EXPECT_EQ(program.synth().gain, 0);
  expectPtt(false, "dot 600");

  for (int dot = 601; dot <= 698; ++dot) {
    tick();
    const std::string at = "dot " + std::to_string(dot);
    EXPECT_EQ(program.synth().toneFreqHz, freqHz) << at;
    EXPECT_EQ(program.synth().gain, 0) << at;
    EXPECT_EQ(desk.serial().lineChanges().size(), lineChanges) << at;
    expectPtt(false, at);
    if (dot == 650) {
      for (int x = 0; x < 600; ++x) {
        EXPECT_EQ(ui().shownPixel(window(), ids::kOverview, x, 1), overview[x]) << x;
      }
      // Blue from 600 * 180 / 700 = 154.3 to 651 * 180 / 700 = 167.4.
      EXPECT_EQ(progressRow(), bar(154, 154, 167)) << at;
    }
  }
  tick();
  EXPECT_EQ(dotIndex(), 699);
  expectPtt(true, "dot 699");
}

TEST_F(BeaconSequencerTest, PatternLongerThanTheCycleIsNeverReleased) {
  setParams(10, 10, 5);
  clickTurnOn();
  for (int t = 1; t <= 20; ++t) {
    tick();
    EXPECT_LE(dotIndex(), 5);
    expectPtt(true, "tick " + std::to_string(t));
  }
  for (const auto& c : desk.serial().lineChanges()) EXPECT_TRUE(c.raised) << c.timeUs;
}

TEST_F(BeaconSequencerTest, RestartPlaysTheLastFrequencyAtGainOne) {
  setParams(100, 4, 8);
  program.plan().placeDot(1, 8, 4);
  program.plan().placeDot(2, 1, 4);  // 1070 Hz at -12 dB
  clickTurnOn();
  desk.advance(250);
  clickTurnOn();
  desk.advance(300);
  ASSERT_EQ(caption(), "Turn On");

  const int64_t restartUs = desk.nowUs();
  clickTurnOn();
  EXPECT_EQ(program.synth().toneFreqHz, 1070);
  EXPECT_EQ(program.synth().gain, 1);
  desk.advance(99);  // before the first tick
  int peak = 0;
  for (const auto& p : desk.wave().played()) {
    if (p.timeUs >= restartUs) peak = std::max(peak, std::abs(int{p.value}));
  }
  EXPECT_GE(peak, 10350) << "full amplitude 10362, not a quarter of it";
  EXPECT_LE(peak, 10362);
}

// A repeat length below 1 runs as 1 and a dot length below 1 ms as 1 ms; extreme values neither
// overflow nor divide by zero, and label and lines always agree.
TEST_F(BeaconSequencerTest, UnusableParametersStillGiveAWorkingCycle) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t dotLengthMs;
    int32_t dotCount;
    int32_t repeatDots;
    int periodMs;
    bool twoDotCycle;  // the cycle runs as dots 0, 1
  } cases[] = {
      {100, 600, 0, 100, true},      {100, 600, -1, 100, true}, {100, kMin, kMin, 100, true},
      {0, 4, 8, 1, false},           {-5, 4, 8, 1, false},      {kMin, 600, kMax, 1, false},
      {100, kMin, kMax, 100, false}, {1, 600, 1, 1, true},
  };
  for (const auto& c : cases) {
    const std::string name = "dotLengthMs " + std::to_string(c.dotLengthMs) + ", dotCount " +
                             std::to_string(c.dotCount) + ", repeatDots " +
                             std::to_string(c.repeatDots);
    setParams(c.dotLengthMs, c.dotCount, c.repeatDots);
    clickTurnOn();
    EXPECT_EQ(ui().timerPeriodMs(window(), ids::kDotTimer), c.periodMs) << name;
    for (int t = 1; t <= 5; ++t) {
      desk.advance(c.periodMs);
      EXPECT_EQ(dotIndex(), c.twoDotCycle ? t % 2 : t) << name << ", tick " << t;
      // Keyed on every tick of a two-dot cycle; released past a pattern of fewer dots.
      const bool keyed = c.twoDotCycle || dotIndex() < c.dotCount;
      expectPtt(keyed, name + ", tick " + std::to_string(t));
    }
    clickTurnOn();
    desk.settle();
  }
}

TEST_F(BeaconSequencerTest, RepeatBelowOneAppliedWhileTransmitting) {
  setParams(100, 4, 8);
  clickTurnOn();
  tick();
  tick();
  tick();
  ASSERT_EQ(dotIndex(), 3);
  // As a loaded tone file leaves it: the cycle position stays where it was.
  program.plan().params.repeatDots = -1;
  tick();
  EXPECT_EQ(dotIndex(), 0);
  expectPtt(true, "first tick after the change");
  // Through the field: the cycle restarts.
  typeAndClick(ids::kRepeat, "0", ids::kRepeatOk);
  tick();
  EXPECT_EQ(dotIndex(), 1);
  expectPtt(true, "after applying 0");
  EXPECT_EQ(progressRow(), bar(0));
}

}  // namespace
}  // namespace vt::testing
