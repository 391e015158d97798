// The beacon's player on the simulated desktop: a virtual clock, a wave device that plays 44100
// samples per virtual second and hands each piece back when it has been played, serial ports
// that record every line change. The system clock is the virtual one seen through an epoch and,
// where a test says so, a rate: the sound card's drift against the system clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "beacon/beacon_runner.h"
#include "beacon/cycle_sound.h"
#include "platform/sim/sim_desktop.h"

namespace vt::beacon {
namespace {

constexpr int64_t kEpochUs = 1797854455000000;  // 2026-12-21T12:00:55.000Z

class SimClock final : public plat::SystemClock {
 public:
  explicit SimClock(const sim::SimDesktop& desk) : desk_(desk) {}
  int64_t utcNowUs() const override {
    return kEpochUs + std::llround(static_cast<double>(desk_.nowUs()) * rate);
  }
  bool synchronised() const override { return synced; }
  double rate = 1.0;  // system seconds per second of the sound card
  bool synced = true;

 private:
  const sim::SimDesktop& desk_;
};

// A port whose lines stop answering when told (an adapter pulled out).
class LosablePorts final : public plat::SerialPorts {
 public:
  class Port final : public plat::SerialPort {
   public:
    explicit Port(const bool& lost) : lost_(lost) {}
    bool setDtr(bool) override { return !lost_; }
    bool setRts(bool) override { return !lost_; }

   private:
    const bool& lost_;
  };
  std::unique_ptr<plat::SerialPort> open(int) override { return std::make_unique<Port>(lost); }
  std::string describe(int) override { return "/dev/ttyUSB0"; }
  bool lost = false;
};

// Four dots of 100 ms, a cycle of 9 dots: keyed from before dot 1, released in the pattern's
// tail, keyed again ahead of dot 0.
TonePlan shortPlan(int dotLengthMs = 100) {
  TonePlan plan;
  plan.params = {.dotLengthMs = dotLengthMs,
                 .dotCount = 4,
                 .freqSpacingHz = 40,
                 .centreFreqHz = 1000,
                 .repeatDots = 8};
  for (int dot = 1; dot <= 4; ++dot) plan.placeDot(dot, static_cast<float>(2 * dot - 1), 1);
  return plan;
}

struct Keying {
  int64_t timeUs;
  bool keyed;
};

class BeaconRunnerTest : public ::testing::Test {
 protected:
  void start(const std::function<void(RunnerConfig&)>& configure,
             const TonePlan& plan = shortPlan(), plat::SerialPorts* ports = nullptr) {
    RunnerConfig config;
    configure(config);
    renderer = std::make_unique<CycleRenderer>(plan, -10);
    config.leadSamples = renderer->keyUpLeadSamples();
    ptt = std::make_unique<PttPort>(ports != nullptr ? *ports : desk.serial());
    desk.serial().setPresent(1, true);
    ptt->pttPortNumber = 1;
    ASSERT_TRUE(ptt->openPttPort());
    const bool sameEveryCycle = config.alignMinutes.has_value();
    runner = std::make_unique<BeaconRunner>(
        desk.toolkit(), desk.wave(), *ptt, clock, config,
        [this, sameEveryCycle] {
          if (!sameEveryCycle || cycles.empty()) {
            cycles.push_back(std::make_shared<const CycleSound>(renderer->next()));
          }
          return cycles.back();
        },
        [this](const std::string& line) { log.push_back(line); },
        [this](const std::string& line) { faults.push_back(line); });
    runner->start();
  }

  // Runs the virtual clock until the runner ends, at most `limitMs`.
  void runUntilEnded(double limitMs) {
    for (double t = 0; t < limitMs && !runner->ended(); t += 50) desk.advance(50);
  }

  // Keyed while either line is raised, from the recorded line changes of COM1.
  std::vector<Keying> keying() {
    std::vector<Keying> states;
    bool dtr = false, rts = false;
    for (const sim::SimSerial::LineChange& c : desk.serial().lineChanges()) {
      (c.line == 'D' ? dtr : rts) = c.raised;
      const bool keyed = dtr || rts;
      if (states.empty() ? keyed : keyed != states.back().keyed) {
        states.push_back({c.timeUs, keyed});
      }
    }
    return states;
  }

  // Virtual times at which a sound starts after at least `silenceMs` of zero samples.
  std::vector<int64_t> soundStarts(double silenceMs = 150) {
    std::vector<int64_t> starts;
    int64_t zeros = std::llround(silenceMs * 44.1);
    for (const sim::SimWave::Played& p : desk.wave().played()) {
      if (p.value != 0 && zeros >= std::llround(silenceMs * 44.1)) starts.push_back(p.timeUs);
      zeros = p.value == 0 ? zeros + 1 : 0;
    }
    return starts;
  }

  bool linesLow() { return !desk.serial().dtr(1) && !desk.serial().rts(1); }

  sim::SimDesktop desk;
  SimClock clock{desk};
  std::unique_ptr<CycleRenderer> renderer;
  std::unique_ptr<PttPort> ptt;
  std::unique_ptr<BeaconRunner> runner;
  std::vector<std::shared_ptr<const CycleSound>> cycles;
  std::vector<std::string> log, faults;
};

constexpr double kSampleUs = 1e6 / 44100;

TEST_F(BeaconRunnerTest, BackToBackCyclesSoundAndKeyAsTheWindowProgramDoes) {
  start([](RunnerConfig& c) { c.cycles = 2; });
  runUntilEnded(10000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitNormal);
  EXPECT_TRUE(linesLow());
  ASSERT_EQ(cycles.size(), 2u);

  // The samples of both cycles, one after the other, exactly as rendered.
  const auto& played = desk.wave().played();
  const auto first = std::find_if(played.begin(), played.end(),
                                  [](const sim::SimWave::Played& p) { return p.value != 0; });
  ASSERT_NE(first, played.end());
  // Dot 1 starts from phase 0: its first sample is 0, the first sound the one after it.
  const auto dot1 = first - 1;
  const int64_t dot1Us = dot1->timeUs;
  size_t k = static_cast<size_t>(dot1 - played.begin());
  for (const auto& cycle : cycles) {
    for (size_t i = 0; i < cycle->samples.size(); ++i, ++k) {
      ASSERT_LT(k, played.size());
      ASSERT_EQ(played[k].value, cycle->samples[i]) << "sample " << i;
    }
  }

  // Keyed a window program's key-up lead ahead of dot 1; then at the render's changes (release
  // in the pattern's tail, key-up ahead of the next cycle), heard with the sound. The last
  // cycle's key-up is for a cycle that never comes: the lines stay released from its tail on.
  const std::vector<Keying> lines = keying();
  std::vector<int64_t> expected = {dot1Us - std::llround(renderer->keyUpLeadSamples() * kSampleUs)};
  int64_t cycleStart = dot1Us;
  for (const auto& cycle : cycles) {
    ASSERT_EQ(cycle->keying.size(), 3u) << "keyed, released, keyed again";
    const size_t changes = &cycle == &cycles.back() ? 2 : 3;
    for (size_t i = 1; i < changes; ++i) {
      expected.push_back(cycleStart + std::llround(cycle->keying[i].sample * kSampleUs));
    }
    cycleStart += std::llround(static_cast<double>(cycle->samples.size()) * kSampleUs);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].keyed, i % 2 == 0) << i;
    EXPECT_NEAR(lines[i].timeUs, expected[i], 100) << "change " << i;
  }

  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("cycle=1 dots=9 "), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("cycle=2 dots=9 "), std::string::npos) << log[1];
  EXPECT_NE(log[1].find("underruns=0 late_ticks=0 fault=none"), std::string::npos) << log[1];
  EXPECT_TRUE(faults.empty());
}

TEST_F(BeaconRunnerTest, AlignedCyclesStartOnTheSystemClockWhateverTheSoundCardsDrift) {
  clock.rate = 1 + 200e-6;  // the sound card 200 ppm slow: 12 ms a minute
  clock.synced = false;
  start([](RunnerConfig& c) {
    c.alignMinutes = 1;
    c.offsetSeconds = 0.25;
    c.cycles = 3;
  });
  runUntilEnded(4 * 60 * 1000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitNormal);

  const std::vector<int64_t> starts = soundStarts(1000);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < starts.size(); ++i) {
    // Dot 1 begins one sample before the first non-zero one.
    const double utcUs = static_cast<double>(kEpochUs) + (starts[i] - kSampleUs) * clock.rate;
    const double instantUs = static_cast<double>(kEpochUs) + 5e6 + 0.25e6 + i * 60e6;
    EXPECT_NEAR(utcUs, instantUs, 1000) << "cycle " << i + 1;
  }
  // Released between cycles: one key-up and one release per cycle, none left keyed.
  const std::vector<Keying> lines = keying();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Keying& k) { return k.keyed; }), 3);
  EXPECT_TRUE(linesLow());
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("not synchronised"), std::string::npos) << log[0];
  EXPECT_EQ(log[1].substr(0, 24), "2026-12-21T12:01:00.250Z");
  EXPECT_EQ(log[3].substr(0, 24), "2026-12-21T12:03:00.250Z");
}

TEST_F(BeaconRunnerTest, KeyedTooLongReleasesAndEndsWithStatus5) {
  start([](RunnerConfig& c) { c.maxKeyedSeconds = 2; },
        shortPlan(1000));  // keyed for some 4.4 s from the start
  runUntilEnded(10000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitMaxKeyed);
  const std::vector<Keying> lines = keying();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[1].timeUs - lines[0].timeUs, 2000000, 1000);
  EXPECT_FALSE(lines[1].keyed);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("--max-keyed"), std::string::npos);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("fault=\"keyed for 2 s without a break (--max-keyed)\""),
            std::string::npos)
      << log.back();
}

TEST_F(BeaconRunnerTest, AStopWhileKeyedReleasesAtOnce) {
  start([](RunnerConfig&) {});
  desk.advance(3500);  // keyed, in the first dots (the stream settles for 2.5 s first)
  ASSERT_TRUE(desk.serial().dtr(1));
  const int64_t stopUs = desk.nowUs();
  runner->stop("SIGTERM");
  EXPECT_TRUE(linesLow());
  EXPECT_EQ(keying().back().timeUs, stopUs);
  runUntilEnded(3000);
  EXPECT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitNormal);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("fault=none ended=\"SIGTERM\""), std::string::npos) << log.back();
  EXPECT_TRUE(faults.empty());
}

TEST_F(BeaconRunnerTest, ASoundDeviceThatStopsReleasesAndEndsWithStatus3) {
  start([](RunnerConfig&) {});
  desk.advance(3500);
  ASSERT_TRUE(desk.serial().dtr(1));
  desk.wave().setReturnsBuffers(false);
  const int64_t stoppedUs = desk.nowUs();
  runUntilEnded(5000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitSound);
  EXPECT_TRUE(linesLow());
  // The device reports the stall after 500 ms; the lines fall as the report comes.
  EXPECT_LE(keying().back().timeUs - stoppedUs, 600000);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "the sound output stopped taking samples");
}

TEST_F(BeaconRunnerTest, ASoundServerThatGoesAwayReleasesAndEndsWithStatus3) {
  start([](RunnerConfig&) {});
  desk.advance(3500);
  ASSERT_TRUE(desk.serial().dtr(1));
  desk.wave().failDevice(plat::WaveFailure::HostGone);
  const int64_t failedUs = desk.nowUs();
  runUntilEnded(5000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitSound);
  EXPECT_TRUE(linesLow());
  EXPECT_LE(keying().back().timeUs - failedUs, 1000);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "the sound output went away");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("fault=\"the sound output went away\""), std::string::npos);
}

TEST_F(BeaconRunnerTest, AFailedOpenEndsWithStatus3AndKeysNothing) {
  desk.wave().setOpenFails(true);
  start([](RunnerConfig&) {});
  EXPECT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitSound);
  EXPECT_TRUE(keying().empty());
  EXPECT_EQ(faults.size(), 1u);
}

TEST_F(BeaconRunnerTest, ALostPortEndsWithStatus4) {
  LosablePorts ports;
  start([](RunnerConfig&) {}, shortPlan(), &ports);
  desk.advance(300);
  ports.lost = true;
  runUntilEnded(5000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitPort);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("serial port"), std::string::npos);
}

}  // namespace
}  // namespace vt::beacon
