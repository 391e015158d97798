// A month of unattended beaconing on the simulated desktop: 30 virtual days of --align 10 with
// the system clock set ahead and back (2 h, 300 s, 1.5 s), a sound server that dies and comes
// back 40 times, a serial adapter pulled out and plugged in again, and a sound card 200 ppm slow
// against the system clock. The device plays without recording its samples; the line changes
// and the log are read and dropped hour by hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beacon/beacon_runner.h"
#include "beacon/cycle_sound.h"
#include "platform/sim/sim_desktop.h"

namespace vt::beacon {
namespace {

constexpr int64_t kEpochUs = 1797811200000000;  // 2026-12-21T00:00:00.000Z
// Frames of ten minutes (--align 10): the synthesizer's work for the cycles stays small beside a
// month of hand-backs, and the steps and faults still meet cycles, leads and gaps.
constexpr int kFrameMinutes = 10;
constexpr int64_t kFrameUs = kFrameMinutes * 60000000LL;
constexpr int64_t kHourUs = 3600000000LL;
constexpr int64_t kDays = VT_SOAK_DAYS;  // 30; fewer in a sanitizer build
// Over 30 days; as many as fall in the days run.
constexpr int kSoundDeaths = static_cast<int>(40 * kDays / 30);
constexpr int kPortPulls = static_cast<int>(5 * kDays / 30 + 1);

class SteppedClock final : public plat::SystemClock {
 public:
  explicit SteppedClock(const sim::SimDesktop& desk) : desk_(desk) {}
  int64_t utcNowUs() const override { return at(desk_.nowUs()); }
  int64_t monotonicUs() const override { return desk_.nowUs(); }
  bool synchronised() const override { return true; }
  // The system time at virtual time `us`: the sound card runs 200 ppm slow against it.
  int64_t at(int64_t us) const {
    return kEpochUs + stepUs + std::llround(static_cast<double>(us) * (1 + 200e-6));
  }
  int64_t stepUs = 0;

 private:
  const sim::SimDesktop& desk_;
};

// What happens to the beacon, at about `aboutUs` of virtual time, at `secondUs` into a frame
// of the system clock as it reads then: in a cycle (0 to 0.9 s), in its key-up lead (the last
// 0.414 s of the frame) or in the gap.
struct Event {
  int64_t aboutUs;
  int64_t secondUs;
  enum Kind { Step, SoundDies, PortOut } kind;
  int64_t stepUs = 0;   // Step
  int64_t lastsUs = 0;  // SoundDies, PortOut: how long until it is back
};

std::vector<Event> aMonth() {
  std::vector<Event> events;
  const int64_t steps[] = {7200000000, -7200000000, 300000000, -300000000, 1500000, -1500000};
  const int64_t stepSeconds[] = {500000, 599800000, 200000000, 599950000};
  for (int day = 0; day < kDays; ++day) {
    events.push_back(
        {day * 24 * kHourUs + 5 * kHourUs, stepSeconds[day % 4], Event::Step, steps[day % 6]});
  }
  const int64_t faultSeconds[] = {300000, 599800000, 300000000, 50000, 599990000};
  for (int i = 0; i < kSoundDeaths; ++i) {
    events.push_back({2 * kHourUs + i * 17 * kHourUs, faultSeconds[i % 5], Event::SoundDies, 0,
                      4000000 + i * 1400000});
  }
  for (int i = 0; i < kPortPulls; ++i) {
    events.push_back(
        {11 * kHourUs + i * 120 * kHourUs, faultSeconds[i % 5], Event::PortOut, 0, 10000000});
  }
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.aboutUs < b.aboutUs; });
  return events;
}

TEST(BeaconSoak, AMonthUnattended) {
  sim::SimDesktop desk;
  desk.wave().setRecordsSamples(false);
  desk.serial().setPresent(1, true);
  SteppedClock clock(desk);
  TonePlan plan;
  plan.params = {.dotLengthMs = 100,
                 .dotCount = 4,
                 .freqSpacingHz = 40,
                 .centreFreqHz = 1000,
                 .repeatDots = 8};
  for (int dot = 1; dot <= 4; ++dot) plan.placeDot(dot, static_cast<float>(2 * dot - 1), 1);
  CycleSource cycles(plan, -10, true);
  const int64_t leadSamples = keyUpLeadSamples(plan);
  const double leadUs = static_cast<double>(leadSamples) * 1e6 / 44100;
  const double cycleUs = 9 * 100000;  // dots 1 to 8 and dot 0

  PttPort ptt(desk.serial());
  ptt.pttPortNumber = 1;
  ASSERT_TRUE(ptt.openPttPort());
  RunnerConfig config;
  config.alignMinutes = kFrameMinutes;
  config.leadSamples = leadSamples;
  std::vector<std::string> log, faults;
  BeaconRunner runner(
      desk.toolkit(), desk.wave(), ptt, clock, config, cycles,
      [&](const std::string& line) { log.push_back(line); },
      [&](const std::string& line) { faults.push_back(line); });
  runner.start();

  // Judged as it goes: each key-up that led into a cycle, on a frame of the clock as it read
  // at dot 1; every keyed stretch no longer than a lead and a cycle; nothing keyed while the
  // sound server is away.
  int64_t cyclesKeyed = 0, offFrame = 0, takenBack = 0, keyedTooLong = 0, keyedWhileAway = 0;
  int64_t cycleLines = 0, lastCycleNumber = 0, outOfOrder = 0, explainedGaps = 0,
          unexplainedGaps = 0;
  double worstOffUs = 0;
  bool keyed = false, soundAway = false;
  std::optional<int64_t> lastFrame;
  int64_t lastDot1Us = 0, stepLines = 0;
  std::vector<int64_t> upsets;  // virtual times of the steps and the faults made
  // A frame without a cycle is fine only after a step or a fault since the last cycle.
  const auto upsetBetween = [&](int64_t fromUs, int64_t toUs) {
    return std::any_of(upsets.begin(), upsets.end(),
                       [&](int64_t t) { return t > fromUs && t <= toUs; });
  };
  // The line changes of one cycle come in a burst: from its key-up a lead ahead of dot 1 to its
  // last release (a pattern may release and key again within the cycle); bursts are a gap of
  // close to a frame apart. A burst shorter than the lead is a cycle taken back or cut.
  std::optional<int64_t> burstFromUs;
  int64_t burstToUs = 0;
  int64_t burstDot1Utc = 0;  // read when the burst began: the clock may be set later
  const auto judgeBurst = [&] {
    if (!burstFromUs) return;
    const auto spanUs = static_cast<double>(burstToUs - *burstFromUs);
    if (spanUs > leadUs + cycleUs + 1000) ++keyedTooLong;
    if (spanUs < leadUs) {
      ++takenBack;
      return;
    }
    ++cyclesKeyed;
    const auto dot1 = static_cast<int64_t>(static_cast<double>(*burstFromUs) + leadUs);
    const int64_t utc = burstDot1Utc;
    const int64_t frame = (utc + kFrameUs / 2) / kFrameUs;
    const double offUs = static_cast<double>(utc - frame * kFrameUs);
    worstOffUs = std::max(worstOffUs, std::abs(offUs));
    if (std::abs(offUs) > 1000) ++offFrame;
    if (lastFrame && frame > *lastFrame + 1) {
      (upsetBetween(lastDot1Us, dot1) ? explainedGaps : unexplainedGaps) += 1;
    }
    lastFrame = frame;
    lastDot1Us = dot1;
  };
  const auto readLines = [&] {
    for (const sim::SimSerial::LineChange& c : desk.serial().takeLineChanges()) {
      if (c.line != 'D' || c.raised == keyed) continue;  // DTR and RTS move together
      keyed = c.raised;
      if (!keyed) {
        burstToUs = c.timeUs;
        continue;
      }
      if (soundAway) ++keyedWhileAway;
      if (!burstFromUs || c.timeUs - burstToUs > 10000000) {
        judgeBurst();
        burstFromUs = c.timeUs;
        burstDot1Utc = clock.at(c.timeUs + static_cast<int64_t>(leadUs));
      }
    }
    for (const std::string& line : log) {
      int64_t number = 0;
      if (std::sscanf(line.c_str(), "%*s cycle=%" SCNd64 " dots=", &number) == 1 &&
          line.find(" dots=") != std::string::npos) {
        // A cycle cut by a fault and one that never began (dots=0) share their number with
        // nothing else; numbers go up one at a time.
        if (number == lastCycleNumber + 1) {
          ++cycleLines;
        } else if (number != lastCycleNumber) {
          ++outOfOrder;
        }
        lastCycleNumber = std::max(lastCycleNumber, number);
      }
      if (line.find("the system clock was set") != std::string::npos) ++stepLines;
    }
    log.clear();
    desk.wave().forgetEvents();
  };

  const std::vector<Event> events = aMonth();
  size_t next = 0;
  const int64_t endUs = kDays * 24 * kHourUs;
  int stepsDone = 0, soundDeaths = 0;
  // Runs the virtual clock to `untilUs`, reading the lines and the log hour by hour.
  const auto runTo = [&](int64_t untilUs) {
    while (desk.nowUs() < untilUs) {
      const int64_t to = std::min(untilUs, (desk.nowUs() / kHourUs + 1) * kHourUs);
      desk.advance(static_cast<double>(to - desk.nowUs()) / 1000);
      readLines();
    }
  };
  while (desk.nowUs() < endUs) {
    if (next == events.size()) {
      runTo(endUs);
      break;
    }
    const Event& e = events[next++];
    // The virtual time at which the clock reads secondUs into a frame (the card's 200 ppm
    // change that by 120 ms a frame at most).
    const int64_t phase = (clock.at(e.aboutUs) % kFrameUs + kFrameUs) % kFrameUs;
    runTo(e.aboutUs + (e.secondUs - phase + kFrameUs) % kFrameUs);
    upsets.push_back(desk.nowUs());
    switch (e.kind) {
      case Event::Step:
        clock.stepUs += e.stepUs;
        ++stepsDone;
        break;
      case Event::SoundDies:
        desk.wave().failDevice(plat::WaveFailure::HostGone);
        desk.wave().setOpenFails(true);
        soundAway = true;
        ++soundDeaths;
        desk.advance(1);  // the failure's message is handled at once
        readLines();
        EXPECT_FALSE(keyed) << "keyed 1 ms after the sound server died, at "
                            << desk.nowUs() / 1000000 << " s";
        runTo(desk.nowUs() + e.lastsUs);
        desk.wave().setOpenFails(false);
        soundAway = false;
        break;
      case Event::PortOut:
        desk.serial().setPresent(1, false);
        runTo(desk.nowUs() + e.lastsUs);
        desk.serial().setPresent(1, true);
        break;
    }
    ASSERT_FALSE(runner.ended()) << "ended at " << desk.nowUs() / 1000000 << " s";
  }
  runner.stop("SIGTERM");
  for (int i = 0; i < 40 && !runner.ended(); ++i) desk.advance(50);
  readLines();
  judgeBurst();

  std::printf(
      "%lld days: %lld cycles keyed, %lld taken back or cut, worst %.0f us off the frame, "
      "%lld gaps after a step or fault\n",
      static_cast<long long>(kDays), static_cast<long long>(cyclesKeyed),
      static_cast<long long>(takenBack), worstOffUs, static_cast<long long>(explainedGaps));
  EXPECT_EQ(stepsDone, kDays);
  EXPECT_EQ(stepLines, kDays);
  EXPECT_EQ(soundDeaths, kSoundDeaths);
  EXPECT_EQ(offFrame, 0);
  EXPECT_EQ(unexplainedGaps, 0);
  EXPECT_EQ(keyedTooLong, 0);
  EXPECT_EQ(keyedWhileAway, 0);
  EXPECT_EQ(outOfOrder, 0);
  // A month of frames, less what the faults and the steps cost, each with one line.
  EXPECT_GT(cyclesKeyed, kDays * 24 * 6 - 2 * kDays);
  EXPECT_EQ(cycleLines, lastCycleNumber);
  EXPECT_GE(cycleLines, cyclesKeyed);
  EXPECT_LE(cycleLines, cyclesKeyed + kSoundDeaths + kPortPulls + 1);
  EXPECT_EQ(faults.size(), static_cast<size_t>(kSoundDeaths + kPortPulls));
}

}  // namespace
}  // namespace vt::beacon
