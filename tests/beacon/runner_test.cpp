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
#include "tx/ptt.h"

namespace vt::beacon {
namespace {

constexpr int64_t kEpochUs = 1797854455000000;  // 2026-12-21T12:00:55.000Z

class SimClock final : public plat::SystemClock {
 public:
  explicit SimClock(const sim::SimDesktop& desk) : desk_(desk) {}
  int64_t utcNowUs() const override {
    return kEpochUs + stepUs + std::llround(static_cast<double>(desk_.nowUs()) * rate);
  }
  int64_t monotonicUs() const override { return desk_.nowUs(); }
  bool synchronised() const override { return synced; }
  double rate = 1.0;  // system seconds per second of the sound card
  bool synced = true;
  int64_t stepUs = 0;  // the clock set ahead (or back) by this much

 private:
  const sim::SimDesktop& desk_;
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
    config.announce = "beacon";
    configure(config);
    cycleSource = std::make_unique<CycleSource>(plan, -10, config.alignMinutes.has_value());
    if (config.leadSamples == 0) config.leadSamples = keyUpLeadSamples(plan);
    ptt = std::make_unique<PttPort>(ports != nullptr ? *ports : desk.serial());
    desk.serial().setPresent(1, true);
    ptt->pttPortNumber = 1;
    ASSERT_TRUE(ptt->openPttPort());
    runner = std::make_unique<BeaconRunner>(
        desk.toolkit(), desk.wave(), *ptt, clock, config, *cycleSource,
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
  std::unique_ptr<CycleSource> cycleSource;
  std::unique_ptr<PttPort> ptt;
  std::unique_ptr<BeaconRunner> runner;
  std::vector<std::string> log, faults;
};

constexpr double kSampleUs = 1e6 / 44100;

// One cycle of the transmission as the core hands it on, positions counted from its start.
struct Cycle final : SoundSink {
  std::vector<int16_t> sound;
  std::vector<KeyingChange> changes;
  int64_t start = 0;
  void dot(const DotSound&) override {}
  void keying(const KeyingChange& k) override { changes.push_back({k.sample - start, k.keyed}); }
  void samples(std::span<const int16_t> s) override {
    sound.insert(sound.end(), s.begin(), s.end());
  }
};

TEST_F(BeaconRunnerTest, BackToBackCyclesSoundAndKeyAsTheWindowProgramDoes) {
  start([](RunnerConfig& c) { c.cycles = 2; });
  runUntilEnded(10000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), kExitNormal);
  EXPECT_TRUE(linesLow());
  Transmission transmission(shortPlan(), -10);
  std::vector<Cycle> cycles(2);
  for (Cycle& cycle : cycles) {
    cycle.start = transmission.position();
    readCycle(transmission, cycle);
  }

  // The samples of both cycles, one after the other, exactly as the core gives them.
  const auto& played = desk.wave().played();
  const auto first = std::find_if(played.begin(), played.end(),
                                  [](const sim::SimWave::Played& p) { return p.value != 0; });
  ASSERT_NE(first, played.end());
  // Dot 1 starts from phase 0: its first sample is 0, the first sound the one after it.
  const auto dot1 = first - 1;
  const int64_t dot1Us = dot1->timeUs;
  size_t k = static_cast<size_t>(dot1 - played.begin());
  for (const auto& cycle : cycles) {
    for (size_t i = 0; i < cycle.sound.size(); ++i, ++k) {
      ASSERT_LT(k, played.size());
      ASSERT_EQ(played[k].value, cycle.sound[i]) << "sample " << i;
    }
  }

  // Keyed a window program's key-up lead ahead of dot 1; then at the core's changes (release
  // in the pattern's tail, key-up ahead of the next cycle), heard with the sound. The last
  // cycle's key-up is for a cycle that never comes: the lines stay released from its tail on.
  const std::vector<Keying> lines = keying();
  std::vector<int64_t> expected = {dot1Us -
                                   std::llround(keyUpLeadSamples(shortPlan()) * kSampleUs)};
  int64_t cycleStart = dot1Us;
  for (const Cycle& cycle : cycles) {
    std::vector<int64_t> changes;  // after the cycle's start
    for (const KeyingChange& change : cycle.changes) {
      if (change.sample > 0) changes.push_back(change.sample);
    }
    ASSERT_EQ(changes.size(), 2u) << "released, keyed again";
    if (&cycle == &cycles.back()) changes.pop_back();
    for (const int64_t at : changes) {
      expected.push_back(cycleStart + std::llround(static_cast<double>(at) * kSampleUs));
    }
    cycleStart += std::llround(static_cast<double>(cycle.sound.size()) * kSampleUs);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].keyed, i % 2 == 0) << i;
    EXPECT_NEAR(lines[i].timeUs, expected[i], 100) << "change " << i;
  }

  // The start-up line, then one line per cycle.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "beacon; first cycle at " + utcText(kEpochUs + std::llround(dot1Us)));
  EXPECT_NE(log[1].find("cycle=1 dots=9 "), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("cycle=2 dots=9 "), std::string::npos) << log[2];
  EXPECT_NE(log[2].find("underruns=0 late_ticks=0 fault=none"), std::string::npos) << log[2];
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
  ASSERT_EQ(log.size(), 5u);
  EXPECT_NE(log[0].find("not synchronised"), std::string::npos) << log[0];
  EXPECT_EQ(log[1], "beacon; first cycle at 2026-12-21T12:01:00.250Z");
  EXPECT_EQ(log[2].substr(0, 24), "2026-12-21T12:01:00.250Z");
  EXPECT_EQ(log[4].substr(0, 24), "2026-12-21T12:03:00.250Z");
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

// How a device fails, and what the run then does: with exitOnFault it ends with the device's
// status, releasing the lines as the fault is seen.
struct DeviceFailure {
  const char* name;
  std::function<void(sim::SimDesktop&)> fail;
  int status;
  int64_t releasedWithinUs;
  const char* fault;
};

class FailureEndsTheRun : public BeaconRunnerTest,
                          public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(FailureEndsTheRun, WithExitOnFaultReleasesAndEndsWithTheDevicesStatus) {
  const DeviceFailure& failure = GetParam();
  start([](RunnerConfig& c) { c.exitOnFault = true; });
  desk.advance(3500);
  ASSERT_TRUE(desk.serial().dtr(1));
  const int64_t failedUs = desk.nowUs();
  failure.fail(desk);
  runUntilEnded(5000);
  ASSERT_TRUE(runner->ended());
  EXPECT_EQ(runner->status(), failure.status);
  EXPECT_TRUE(linesLow());
  EXPECT_LE(keying().back().timeUs - failedUs, failure.releasedWithinUs);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], failure.fault);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find(std::string("fault=\"") + failure.fault + "\""), std::string::npos)
      << log.back();
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FailureEndsTheRun,
    ::testing::Values(
        // The device reports a stall after 500 ms; the lines fall as the report comes.
        DeviceFailure{"SoundStalls", [](sim::SimDesktop& d) { d.wave().setReturnsBuffers(false); },
                      kExitSound, 600000, "the sound output stopped taking samples"},
        DeviceFailure{"SoundServerGone",
                      [](sim::SimDesktop& d) { d.wave().failDevice(plat::WaveFailure::HostGone); },
                      kExitSound, 1000, "the sound output went away"},
        // Seen by the port's check, twice a second, between line changes.
        DeviceFailure{"PortPulledOut", [](sim::SimDesktop& d) { d.serial().setPresent(1, false); },
                      kExitPort, 510000, "the serial port went away"}),
    [](const ::testing::TestParamInfo<DeviceFailure>& info) { return info.param.name; });

TEST_F(BeaconRunnerTest, AFirstOpenThatFailsIsTriedAgainOrEndsTheRunWhenAskedTo) {
  struct Case {
    const char* name;
    bool exitOnFault;
    std::string firstOpenFailure;
    int status;  // -1: still running
  };
  for (const Case& c :
       {Case{"retried", false, "", -1}, Case{"exit on fault", true, "", kExitSound},
        Case{"a sink that is not there", false, "no sink named x", kExitBadInput}}) {
    desk.wave().setOpenFails(true);
    const size_t changesBefore = desk.serial().lineChanges().size();
    const auto keyedNothing = [&] {
      for (size_t i = changesBefore; i < desk.serial().lineChanges().size(); ++i) {
        if (desk.serial().lineChanges()[i].raised) return false;
      }
      return true;
    };
    start([&](RunnerConfig& config) {
      config.exitOnFault = c.exitOnFault;
      config.firstOpenFailure = c.firstOpenFailure;
    });
    desk.advance(4000);
    EXPECT_EQ(runner->ended() ? runner->status() : -1, c.status) << c.name;
    EXPECT_TRUE(keyedNothing()) << c.name;
    EXPECT_EQ(faults.size(), 1u) << c.name;
    if (!runner->ended()) {
      desk.wave().setOpenFails(false);
      desk.advance(6000);  // opened at the next try, keyed a lead ahead of the first cycle
      EXPECT_FALSE(keyedNothing()) << c.name;
      runner->stop("SIGTERM");
      runUntilEnded(3000);
    }
    runner.reset();
    ptt.reset();
    faults.clear();
  }
}

// Keyed time with no sound going out: the device played nothing for more than a sample's time.
int64_t keyedWithoutSoundUs(const std::vector<Keying>& lines,
                            const std::vector<sim::SimWave::Played>& played, int64_t endUs) {
  int64_t total = 0;
  size_t p = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].keyed) continue;
    const int64_t from = lines[i].timeUs;
    const int64_t to = i + 1 < lines.size() ? lines[i + 1].timeUs : endUs;
    while (p < played.size() && played[p].timeUs < from) ++p;
    int64_t soundUntil = from;  // sound covers up to here
    for (size_t q = p; q < played.size() && played[q].timeUs < to; ++q) {
      if (played[q].timeUs > soundUntil + 1) total += played[q].timeUs - soundUntil;
      soundUntil = played[q].timeUs + 23;
    }
    if (to > soundUntil) total += to - soundUntil;
  }
  return total;
}

// Aligned cycles on the minute, with the devices failing and coming back: the lines fall with
// the fault, nothing is keyed while a device is away, the fault is logged once, the run goes
// on and the next cycle comes on its frame once the device is back.
struct Outage {
  const char* name;
  std::function<void(sim::SimDesktop&)> fail, mend;
  int64_t silentWithinUs;  // both the lines and the sound
  const char* fault;
};

// The last non-zero sample played before `untilUs`.
int64_t lastSoundUs(const std::vector<sim::SimWave::Played>& played, int64_t untilUs) {
  int64_t last = 0;
  for (const sim::SimWave::Played& p : played) {
    if (p.timeUs >= untilUs) break;
    if (p.value != 0) last = p.timeUs;
  }
  return last;
}

class DeviceComesBack : public BeaconRunnerTest, public ::testing::WithParamInterface<Outage> {};

TEST_P(DeviceComesBack, ReleasesWaitsAndResumesOnTheNextFrame) {
  const Outage& outage = GetParam();
  start([](RunnerConfig& c) { c.alignMinutes = 1; }, shortPlan(1000));
  // Cycle 1 at 12:01:00 (the clock starts at 12:00:55); fail in its second dot, keyed.
  desk.advance(6250);
  ASSERT_TRUE(desk.serial().dtr(1));
  const int64_t failedUs = desk.nowUs();
  outage.fail(desk);
  desk.advance(1000);
  EXPECT_TRUE(linesLow());
  EXPECT_LE(keying().back().timeUs - failedUs, outage.silentWithinUs);
  EXPECT_LE(lastSoundUs(desk.wave().played(), desk.nowUs()) - failedUs, outage.silentWithinUs);
  desk.advance(20000);  // away for 20 s, tried again meanwhile
  outage.mend(desk);
  desk.advance(2 * 60 * 1000);  // back: cycles 2 and 3 at 12:02:00 and 12:03:00
  EXPECT_FALSE(runner->ended());
  runner->stop("SIGTERM");
  runUntilEnded(3000);
  EXPECT_EQ(runner->status(), kExitNormal);

  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], std::string(outage.fault) + "; trying again every 3 s");
  // Cycle 1 ends with the fault; the devices come back; 2 and 3 on their minutes.
  std::vector<std::string> cycleLines;
  for (const std::string& line : log) {
    if (line.find(" cycle=") != std::string::npos && line.find(" dots=") != std::string::npos) {
      cycleLines.push_back(line);
    }
  }
  ASSERT_GE(cycleLines.size(), 3u);
  EXPECT_NE(cycleLines[0].find("cycle=1 dots=2 "), std::string::npos) << cycleLines[0];
  EXPECT_NE(cycleLines[0].find(std::string("fault=\"") + outage.fault), std::string::npos);
  EXPECT_EQ(cycleLines[1].substr(0, 35), "2026-12-21T12:02:00.000Z cycle=2 do");
  EXPECT_EQ(cycleLines[2].substr(0, 35), "2026-12-21T12:03:00.000Z cycle=3 do");
  const auto back = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.find("the devices are back") != std::string::npos;
  });
  EXPECT_NE(back, log.end());

  // Keyed twice more after the fault, each time a lead ahead of its cycle's sound.
  const std::vector<int64_t> starts = soundStarts(10000);
  ASSERT_EQ(starts.size(), 3u);
  const std::vector<Keying> lines = keying();
  const double leadUs = static_cast<double>(keyUpLeadSamples(shortPlan(1000))) * kSampleUs;
  std::vector<int64_t> keyUps;
  for (const Keying& k : lines) {
    if (k.keyed) keyUps.push_back(k.timeUs);
  }
  ASSERT_EQ(keyUps.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(static_cast<double>(starts[i]) - kSampleUs - static_cast<double>(keyUps[i]), leadUs,
                100)
        << "cycle " << i + 1;
  }
  EXPECT_LE(keyedWithoutSoundUs(lines, desk.wave().played(), desk.nowUs()), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceComesBack,
    ::testing::Values(Outage{"SoundServer",
                             [](sim::SimDesktop& d) {
                               d.wave().failDevice(plat::WaveFailure::HostGone);
                               d.wave().setOpenFails(true);
                             },
                             [](sim::SimDesktop& d) { d.wave().setOpenFails(false); }, 1000,
                             "the sound output went away"},
                      Outage{"Port", [](sim::SimDesktop& d) { d.serial().setPresent(1, false); },
                             [](sim::SimDesktop& d) { d.serial().setPresent(1, true); }, 510000,
                             "the serial port went away"}),
    [](const ::testing::TestParamInfo<Outage>& info) { return info.param.name; });

TEST_F(BeaconRunnerTest, BackToBackResumesAtOnceWhenTheSoundIsBack) {
  start([](RunnerConfig&) {});
  desk.advance(3500);
  ASSERT_TRUE(desk.serial().dtr(1));
  desk.wave().failDevice(plat::WaveFailure::StreamError);
  const int64_t failedUs = desk.nowUs();
  desk.advance(10000);
  EXPECT_FALSE(runner->ended());
  runner->stop("SIGINT");
  runUntilEnded(3000);
  // Opened again at the first retry, 3 s after the fault; keyed a lead after the stream
  // settles, as at a start.
  const std::vector<Keying> lines = keying();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_FALSE(lines[1].keyed);
  EXPECT_LE(lines[1].timeUs - failedUs, 1000);
  EXPECT_TRUE(lines[2].keyed);
  EXPECT_LT(lines[2].timeUs - failedUs, 3000000 + 3000000);
  EXPECT_LE(keyedWithoutSoundUs(lines, desk.wave().played(), desk.nowUs()), 1000);
  EXPECT_EQ(faults.size(), 1u);
}

// The clock set ahead by 300 s between cycles, then back by 150 s, then ahead by 1.5 s while
// a cycle is already keyed: every cycle that is heard starts on a minute of the clock as it
// reads then, a lead after its key-up, and each step is logged.
TEST_F(BeaconRunnerTest, CyclesFollowTheClockWhenItIsSet) {
  struct Step {
    int64_t atUs, byUs;
  };
  const std::vector<Step> steps = {
      {20000000, 300000000}, {100000000, -150000000}, {214700000, 1500000}};
  start([](RunnerConfig& c) { c.alignMinutes = 1; });
  for (const Step& s : steps) {
    desk.advance(static_cast<double>(s.atUs - desk.nowUs()) / 1000);
    clock.stepUs += s.byUs;
  }
  desk.advance(static_cast<double>(300000000 - desk.nowUs()) / 1000);
  runner->stop("SIGTERM");
  runUntilEnded(3000);

  const auto clockAt = [&](int64_t virtualUs) {
    int64_t step = 0;
    for (const Step& s : steps) {
      if (virtualUs >= s.atUs) step += s.byUs;
    }
    return static_cast<double>(kEpochUs + step + virtualUs);
  };
  // Cycles at 12:01:00, 12:07:00 (after +300 s), 12:06:00 (after -150 s), and, the cycle keyed
  // for 12:07:00 taken back by the +1.5 s step, 12:08:00.
  const std::vector<int64_t> starts = soundStarts(1000);
  ASSERT_EQ(starts.size(), 4u);
  const std::vector<double> minutes = {1, 7, 6, 8};
  std::vector<Keying> keyUps;
  for (const Keying& k : keying()) {
    if (k.keyed) keyUps.push_back(k);
  }
  ASSERT_EQ(keyUps.size(), 5u);  // the one taken back as well
  const double leadUs = static_cast<double>(keyUpLeadSamples(shortPlan())) * kSampleUs;
  size_t keyUp = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double dot1 = static_cast<double>(starts[i]) - kSampleUs;
    const double minute = static_cast<double>(kEpochUs - 55000000) + minutes[i] * 60e6;
    EXPECT_NEAR(clockAt(static_cast<int64_t>(dot1)), minute, 1000) << "cycle " << i + 1;
    while (keyUp + 1 < keyUps.size() && keyUps[keyUp + 1].timeUs < dot1) ++keyUp;
    EXPECT_NEAR(dot1 - static_cast<double>(keyUps[keyUp].timeUs), leadUs, 100) << i + 1;
  }
  EXPECT_LE(keyedWithoutSoundUs(keying(), desk.wave().played(), desk.nowUs()), 1000);
  std::vector<std::string> stepLines;
  for (const std::string& line : log) {
    if (line.find("the system clock was set") != std::string::npos) stepLines.push_back(line);
  }
  ASSERT_EQ(stepLines.size(), 3u);
  EXPECT_NE(stepLines[0].find("set ahead by 300.000 s"), std::string::npos) << stepLines[0];
  EXPECT_NE(stepLines[1].find("set back by 150.000 s"), std::string::npos) << stepLines[1];
  EXPECT_NE(stepLines[2].find("set ahead by 1.500 s"), std::string::npos) << stepLines[2];
  EXPECT_TRUE(faults.empty());
}

// --ptt-lead and --ptt-tail on cycles on their UTC instants: keyed the lead ahead of a cycle's
// first sound, and held the tail after the release the window program gives once the
// pattern's last sound has been heard (seen against a run without them).
TEST_F(BeaconRunnerTest, TheOperatorsLeadAndTailFrameTheCyclesSound) {
  struct Timing {
    double leadUs, keyedUs;  // first sound less key-up; release less first sound
  };
  const auto run = [this](int64_t leadMs, int64_t tailMs) {
    const size_t playedBefore = desk.wave().played().size();
    start([&](RunnerConfig& c) {
      c.alignMinutes = 1;
      c.cycles = 1;
      c.leadSamples = leadMs * 441 / 10;
      c.tailSamples = tailMs * 441 / 10;
    });
    runUntilEnded(130000);
    EXPECT_TRUE(runner->ended());
    std::vector<Keying> k;
    for (const Keying& state : keying()) {
      if (state.timeUs >= desk.wave().played()[playedBefore].timeUs) k.push_back(state);
    }
    const auto& played = desk.wave().played();
    const auto first = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(playedBefore),
                                    played.end(), [](const auto& p) { return p.value != 0; });
    EXPECT_EQ(k.size(), 2u);
    EXPECT_NE(first, played.end());
    Timing t{0, 0};
    if (k.size() == 2 && first != played.end()) {
      t = {static_cast<double>(first->timeUs - k[0].timeUs),
           static_cast<double>(k[1].timeUs - first->timeUs)};
    }
    runner.reset();
    ptt.reset();
    return t;
  };
  const Timing plain = run(0, 0);  // 0: the window program's lead
  const Timing framed = run(1000, 300);
  // The lines change at the hand-back of the piece that ends where they change: within a
  // sample of the moment, give or take the sample's own length.
  EXPECT_NEAR(framed.leadUs, 1e6, 2 * kSampleUs);
  EXPECT_NEAR(framed.keyedUs - plain.keyedUs, 300e3, 2 * kSampleUs);
}

// A tail that reaches the next key-up keeps the transmitter keyed between back-to-back cycles.
TEST_F(BeaconRunnerTest, ATailIntoTheNextKeyUpIsNoRelease) {
  start([](RunnerConfig& c) {
    c.cycles = 2;
    c.tailSamples = 44100;  // 1 s: longer than the pattern's silent end before the key-up
  });
  runUntilEnded(10000);
  ASSERT_TRUE(runner->ended());
  const std::vector<Keying> k = keying();
  ASSERT_EQ(k.size(), 2u) << "released between the cycles";
  EXPECT_TRUE(k[0].keyed);
  EXPECT_FALSE(k[1].keyed);
}

// A PTT method (rigctld, a CAT radio) that stops answering is a lost port: released at once,
// the sound stopped, one fault, the method opened again every 3 s while time passes, and the
// cycles resumed once it answers.
TEST_F(BeaconRunnerTest, AFailingPttMethodIsALostPortAndTheRunResumesWhenItAnswers) {
  struct Radio {
    bool answers = true;
    bool keyed = false;
    int opens = 0;
    std::vector<Keying> changes;
  } radio;
  class RadioPtt final : public Ptt {
   public:
    RadioPtt(Radio& radio, sim::SimDesktop& desk) : radio_(radio), desk_(desk) {}
    ~RadioPtt() override { record(false); }
    std::string setKeyed(bool keyed) override {
      if (!radio_.answers) return "rigctld at 127.0.0.1:4532: did not answer within 1 s";
      record(keyed);
      return {};
    }

   private:
    void record(bool keyed) {
      if (radio_.keyed != keyed) radio_.changes.push_back({desk_.nowUs(), keyed});
      radio_.keyed = keyed;
    }
    Radio& radio_;
    sim::SimDesktop& desk_;
  };
  start([](RunnerConfig&) {});
  ptt->closePttPort();
  ptt->pttPortNumber = 0;
  ptt->setMethodOpener([&]() -> PttOpenResult {
    ++radio.opens;
    if (!radio.answers) return {nullptr, "rigctld at 127.0.0.1:4532: Connection refused"};
    return {std::make_unique<RadioPtt>(radio, desk), {}};
  });
  ASSERT_TRUE(ptt->openPttPort());
  desk.advance(3000);
  ASSERT_FALSE(radio.changes.empty()) << "never keyed through the method";

  radio.answers = false;
  const int64_t goneUs = desk.nowUs();
  const size_t playedBefore = desk.wave().played().size();
  desk.advance(10000);  // the radio does not answer for 10 s
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("PTT failed: rigctld at 127.0.0.1:4532"), std::string::npos)
      << faults[0];
  EXPECT_FALSE(radio.keyed) << "the method was not let go (released) at the failure";
  EXPECT_GE(radio.opens, 4) << "not opened again every 3 s";
  // The failure shows at the next line change, within a cycle (900 ms); from then on no sound.
  const auto& played = desk.wave().played();
  for (size_t i = playedBefore; i < played.size(); ++i) {
    if (played[i].timeUs > goneUs + 1'000'000) {
      ASSERT_EQ(played[i].value, 0) << "sound at " << played[i].timeUs << " without PTT";
    }
  }

  radio.answers = true;
  desk.advance(6000);
  EXPECT_GT(radio.changes.back().timeUs, goneUs + 10'000'000) << "the cycles did not resume";
  runner->stop("SIGTERM");
  runUntilEnded(3000);
  EXPECT_FALSE(radio.keyed);
}

}  // namespace
}  // namespace vt::beacon
