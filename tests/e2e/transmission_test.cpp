// The real program's transmission path end to end: the main window on Qt (offscreen), sound on
// PortAudio into a PulseAudio null sink of this process's own, recorded from its monitor and
// measured by the tone analyzer. Start the server first (eval "$(scripts/pulse-null-sink.sh
// start)"); without it the tests skip.
//
// DISABLED_MeasureTransmission is a measurement, not a test: scripts/measure-transmission.sh
// runs it and reads the figures it prints.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "common/control_ids.h"
#include "platform/portaudio/portaudio_wave.h"
#include "platform/posix/posix_file_system.h"
#include "platform/qt/qt_application.h"
#include "portaudio/monitor_recorder.h"
#include "portaudio/private_sink.h"
#include "render/render_support.h"
#include "support/emulator.h"
#include "tools/tone_analyzer/tone_analyzer.h"
#include "tools/tone_analyzer/wav_reader.h"
#include "tx/transmission.h"

namespace vt {
namespace {

using namespace std::chrono_literals;

// No serial port in these runs: a port found on the machine may be its console.
class NoSerialPorts final : public plat::SerialPorts {
 public:
  std::unique_ptr<plat::SerialPort> open(int) override { return nullptr; }
  std::string describe(int) override { return {}; }
};

class NoProcesses final : public plat::ProcessLauncher {
 public:
  bool start(plat::SystemTool) override { return false; }
};

// Lets Qt's loop run for `time`, delivering timers, posted messages and wave events. A precise
// timer: Qt's default for a single shot of 2 s and more is a coarse one, which stops a minute's
// run anywhere within a few hundred milliseconds of its end.
void runFor(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the loop until `done` or `timeout`; returns `done()`.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < end) runFor(10ms);
  return done();
}

// Processor time and wake-ups (voluntary context switches: the thread slept and was woken) of
// each thread of this process, by thread id.
struct ThreadTime {
  std::string name;
  double seconds = 0;
  double wakes = 0;
};
std::map<int, ThreadTime> threadTimes() {
  std::map<int, ThreadTime> times;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    double wakes = 0;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) wakes = std::stod(line.substr(24));
    }
    times[std::stoi(entry.path().filename())] = {stat.substr(open + 1, close - open - 1),
                                                 (utime + stime) / tick, wakes};
  }
  return times;
}

// Processor time of the test's recorder, which is not the program's.
double recorderSeconds() {
  double seconds = 0;
  for (const auto& [id, t] : threadTimes()) {
    if (t.name == test::MonitorRecorder::kThreadName) seconds += t.seconds;
  }
  return seconds;
}

// Processor time of the program: the whole process but the recorder.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 -
         recorderSeconds();
}

// A pattern whose neighbours always differ in frequency (four rows apart, modulo 15), at all
// five levels, so that every dot boundary can be seen in the sound.
void placePattern(TonePlan& plan, int dotLengthMs, int dots) {
  plan.params.dotLengthMs = dotLengthMs;
  plan.params.dotCount = dots - 1;
  // A cycle of `dots` ticks; its last dot lies past the pattern but sounds (at gain 1, keyed
  // again), so the sound never stops.
  plan.params.repeatDots = dots - 1;
  for (int d = 0; d < dots; ++d)
    plan.placeDot(d, static_cast<float>(1 + (d * 4) % 15), static_cast<float>(1 << (d % 5)));
}

// What dot `d` of the cycle sounds like: its row's frequency, and its level code's gain except
// on the last two dots of the cycle, which sound at gain 1 (the transmitter is keyed again).
tone::ExpectedDot expectedDot(const TonePlan& plan, int d, int32_t amplitude) {
  const auto freq = static_cast<float>(plan.rowFrequency(plan.tones[static_cast<size_t>(d)]));
  const bool keyUp = d >= plan.params.repeatDots - 1;
  const auto gain =
      keyUp ? 1.0f : static_cast<float>(levelGain(plan.levels[static_cast<size_t>(d)]));
  return {freq, 20 * std::log10(amplitude * static_cast<double>(gain) / 32767)};
}

struct RunResult {
  tone::Recording recording;
  std::vector<tone::ExpectedDot> expected;  // ticks 1, 2, ... in order
  uint64_t underruns = 0;
  uint64_t hostUnderflows = 0;
  double cpuSecondsUsed = 0;
  double seconds = 0;
  std::vector<std::string> messageBoxes;
  std::vector<ThreadTime> threads;  // processor time during the transmission, busiest first
  double threadSeconds = 0;         // the time over which `threads` was taken
  // Each stall of the user-interface thread: from and to, in ms since "Turn On".
  std::vector<std::pair<double, double>> stallsMs;
};

class TransmissionTest : public ::testing::Test {
 protected:
  static constexpr int kQueueMs = 215;  // 148 buffers of 64 samples, rounded up

  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string monitor;
    if (const char* shared = std::getenv("VT_MEASURE_SINK")) {
      // The measurement plays its yardstick into the same sink.
      setenv("PULSE_SINK", shared, 1);
      monitor = std::string(shared) + ".monitor";
    } else {
      sink_ = std::make_unique<test::PrivateSink>();
      if (!sink_->ok()) return;
      sink_->use();
      monitor = sink_->monitor();
    }
    recorder_ = std::make_unique<test::MonitorRecorder>(monitor);
    if (!recorder_->started() || !recorder_->waitForData()) recorder_.reset();
  }
  static void TearDownTestSuite() {
    recorder_.reset();
    sink_.reset();
  }

  void SetUp() override {
    if (!recorder_) {
      GTEST_SKIP() << "no PulseAudio null sink to record (start it: eval "
                      "\"$(scripts/pulse-null-sink.sh start)\")";
    }
  }

  // Builds the program, lets it transmit `ticks` dots of a `dots`-dot cycle, turns it off and
  // returns what the sink played meanwhile.
  // With `stallMs`, the user-interface thread is kept busy for that long every `stallEveryMs`
  // of the transmission (only once, `stallEveryMs` after "Turn On", with `stallOnce`), as a slow
  // handler or a busy desktop would keep it.
  RunResult transmit(int dotLengthMs, int dots, int ticks, int stallMs = 0, int stallEveryMs = 0,
                     bool stallOnce = false) {
    RunResult result;
    int argc = 1;
    char name[] = "test_e2e";
    char* argv[] = {name, nullptr};
    qtb::QtApplication app(argc, argv);
    pa::PortAudioWave wave(app.toolkit());
    NoSerialPorts serial;
    NoProcesses processes;
    posix::PosixFileSystem files;
    plat::Desktop desktop{app.toolkit(), wave, serial, processes, files};
    MainWindow program(desktop);

    // The start-up notice about the serial port, and any other message box, answered with OK.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&result] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        result.messageBoxes.push_back(box->text().toStdString());
        box->accept();
      }
    });
    answerer.start(250);  // seldom: its wakes on the user-interface thread count as the program's

    const std::vector<std::string> names = wave.outputDeviceNames();
    const auto pulse = std::find(names.begin(), names.end(), "pulse");
    if (pulse == names.end()) return result;
    program.open();
    program.streamer().outputDeviceIndex = static_cast<int32_t>(pulse - names.begin());
    placePattern(program.plan(), dotLengthMs, dots);
    for (int t = 1; t <= ticks; ++t) {
      result.expected.push_back(expectedDot(program.plan(), t % dots, program.synth().amplitude));
    }

    const plat::Message turnOn{plat::kMsgCommand,
                               plat::makeWParam(ids::kTurnOn, plat::kNotifyClicked), ids::kTurnOn};
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    app.toolkit().sendMessage(program.window(), turnOn);
    // Each dot is heard a queue (214.8 ms, the server's own buffer included: buffers come back
    // when heard) after its tick. The stop comes when the last tick's dot has been heard for
    // half a dot, half a dot before the next tick's would begin: every tick sent is heard, and
    // no other.
    const std::map<int, ThreadTime> threadsBefore = threadTimes();
    const auto transmitting =
        std::chrono::milliseconds(dotLengthMs * ticks + kQueueMs + dotLengthMs / 2);
    QTimer staller;
    staller.setTimerType(Qt::PreciseTimer);
    staller.setSingleShot(stallOnce);
    QObject::connect(&staller, &QTimer::timeout, [stallMs, start, &result] {
      const auto ms = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
      };
      const double from = ms();
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
      result.stallsMs.emplace_back(from, ms());
    });
    if (stallMs > 0) staller.start(stallEveryMs);
    runFor(transmitting);
    staller.stop();
    result.threadSeconds = std::chrono::duration<double>(transmitting).count();
    for (const auto& [id, t] : threadTimes()) {
      const auto before = threadsBefore.find(id);
      const bool known = before != threadsBefore.end();
      result.threads.push_back({t.name, t.seconds - (known ? before->second.seconds : 0),
                                t.wakes - (known ? before->second.wakes : 0)});
    }
    std::sort(result.threads.begin(), result.threads.end(),
              [](const ThreadTime& l, const ThreadTime& r) { return l.seconds > r.seconds; });
    app.toolkit().sendMessage(program.window(), turnOn);  // "Turn Off"
    runUntil([&] { return !program.streamer().isOpen(); }, 2s);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSecondsUsed = cpuSeconds() - cpuBefore;
    result.underruns = wave.underrunCount();
    result.hostUnderflows = wave.hostUnderflowCount();
    EXPECT_FALSE(program.streamer().isOpen()) << "the device did not close";

    // The last of the sound reaches the monitor when the sink, idle by now, renders its next
    // block, up to 2 s later.
    runFor(2500ms);
    result.recording.samples = recorder_->samples();
    return result;
  }

  static inline std::unique_ptr<test::PrivateSink> sink_;
  static inline std::unique_ptr<test::MonitorRecorder> recorder_;
};

// Only this run's sound: from the last stretch of silence before it on.
tone::Recording lastSound(const tone::Recording& all) {
  tone::Recording r;
  r.sampleRateHz = all.sampleRateHz;
  size_t end = all.samples.size();
  while (end > 0 && all.samples[end - 1] == 0) --end;
  size_t start = end;
  size_t zeros = 0;
  // A tenth of a second of zeros marks the silence between runs; the program's own sound
  // never holds that many (a constant-value dot is not zero unless its phase is).
  while (start > 0 && zeros < 4410) {
    zeros = all.samples[start - 1] == 0 ? zeros + 1 : 0;
    --start;
  }
  r.samples.assign(all.samples.begin() + static_cast<std::ptrdiff_t>(start), all.samples.end());
  return r;
}

TEST_F(TransmissionTest, EveryDotSoundsAtItsRowFrequencyAndLevelWithoutGapOrPhaseJump) {
  VT_SKIP_UNDER_EMULATOR(
      "real-time sound through PortAudio, which emulated falls behind the ticks");
  constexpr int kDots = 12;   // a cycle of 12 ticks
  constexpr int kTicks = 26;  // two cycles and two dots
  const RunResult run = transmit(100, kDots, kTicks);
  if (run.expected.empty()) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  EXPECT_EQ(run.underruns, 0u) << run.hostUnderflows << " of them flagged by the host";

  const tone::Analysis a = tone::analyze(lastSound(run.recording));
  for (const tone::Fault& f : a.faults) {
    ADD_FAILURE() << tone::faultName(f.kind) << " at " << a.sampleToMs(f.sample)
                  << " ms of the sound, size " << f.size;
  }
  const std::vector<tone::DotMatch> matches = tone::matchExpected(a, run.expected);
  // The stop cuts the last dot short; it comes when half of it has been heard. A tick late by
  // nearly a dot gives a dot too short to measure (the timer keeps its schedule): the match
  // passes over it.
  ASSERT_FALSE(matches.empty());
  EXPECT_EQ(matches.back().expected + 1, static_cast<size_t>(kTicks)) << "the last tick unheard";
  RecordProperty("dotsTooShortToMeasure",
                 static_cast<int>(matches.back().expected + 1 - matches.size()));
  for (size_t i = 0; i + 1 < matches.size(); ++i) {
    const tone::DotMatch& m = matches[i];
    const tone::Dot& d = a.dots[m.measured];
    EXPECT_LT(std::abs(m.freqErrorHz), 0.5)
        << "tick " << m.expected + 1 << " measured " << d.freqHz << " Hz";
    EXPECT_LT(std::abs(m.levelErrorDb), 0.5)
        << "tick " << m.expected + 1 << " measured " << d.levelDb << " dB";
  }
  EXPECT_EQ(matches.front().measured, 0u) << "sound before the first tick's dot";
}

// The user-interface thread stalls for a second in the middle of a dot: the device refills on,
// so the sound has no gap and that dot lasts the stall longer; the late tick then starts the next
// dot whole.
TEST_F(TransmissionTest, AStalledWindowLengthensTheDotItPlaysWithoutAGap) {
  VT_SKIP_UNDER_EMULATOR(
      "real-time sound through PortAudio, which emulated falls behind the ticks");
  constexpr int kDots = 12;
  // Dot 5 is selected at 500 ms; the stall runs from 550 ms to 1550 ms.
  const RunResult run = transmit(100, kDots, 20, 1000, 550, true);
  if (run.expected.empty()) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  ASSERT_EQ(run.stallsMs.size(), 1u);
  const double stallMs = run.stallsMs[0].second - run.stallsMs[0].first;
  EXPECT_EQ(run.underruns, 0u) << run.hostUnderflows << " of them flagged by the host";

  const tone::Analysis a = tone::analyze(lastSound(run.recording));
  for (const tone::Fault& f : a.faults) {
    ADD_FAILURE() << tone::faultName(f.kind) << " at " << a.sampleToMs(f.sample)
                  << " ms of the sound, size " << f.size;
  }
  // The stall began within the dot of the last tick before it, and that dot is the longest.
  const auto length = [](const tone::Dot& d) { return d.endSample - d.startSample; };
  const auto longest = std::max_element(
      a.dots.begin(), a.dots.end(),
      [&](const tone::Dot& l, const tone::Dot& r) { return length(l) < length(r); });
  ASSERT_NE(longest, a.dots.end());
  const double longestMs = a.sampleToMs(length(*longest));
  EXPECT_GE(longestMs, stallMs) << "the dot in progress was cut";
  EXPECT_LE(longestMs, stallMs + 100 + 2) << "more than the stall and one dot";
  const int stalledTick = static_cast<int>(run.stallsMs[0].first / 100);
  EXPECT_NEAR(longest->freqHz, run.expected[static_cast<size_t>(stalledTick - 1)].freqHz, 0.5)
      << "the dot lengthened is not the one the stall began in (tick " << stalledTick << ")";
}

// veltrane-render's sound for the same plan, dot for dot against what the null sink recorded.
TEST_F(TransmissionTest, RenderedSoundIsWhatTheRealTransmissionSends) {
  constexpr int kDots = 12;
  const RunResult run = transmit(100, kDots, 2 * kDots + 2);
  if (run.expected.empty()) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  TonePlan plan;
  placePattern(plan, 100, kDots);
  testing::CollectedStream rendered;
  Transmission transmission(plan, kStartLevelDb);
  for (int cycle = 0; cycle < 3; ++cycle) readCycle(transmission, rendered);
  tone::Recording sound;
  sound.samples = rendered.sound;

  const tone::Analysis made = tone::analyze(sound);
  const tone::Analysis heard = tone::analyze(lastSound(run.recording));
  EXPECT_EQ(made.faults.size(), 0u);
  EXPECT_EQ(heard.count(tone::FaultKind::PhaseJump), 0u);
  std::vector<tone::ExpectedDot> expected;
  for (const tone::Dot& d : made.dots) expected.push_back({d.freqHz, d.levelDb});
  const std::vector<tone::DotMatch> matches = tone::matchExpected(heard, expected);
  ASSERT_GE(matches.size(), static_cast<size_t>(2 * kDots));
  EXPECT_EQ(matches.front().expected, 0u) << "the recording does not start with dot 1";
  // The last dot heard was cut short by the stop.
  for (size_t i = 0; i + 1 < matches.size(); ++i) {
    EXPECT_LT(std::abs(matches[i].freqErrorHz), 0.5) << "dot " << i + 1;
    EXPECT_LT(std::abs(matches[i].levelErrorDb), 0.5) << "dot " << i + 1;
  }
}

// The user-interface thread's slack, measured (see scripts/measure-transmission.sh): stalls of
// VT_MEASURE_STALL_MS (default 150) every 2 s must leave no gap in the sound. A stall longer
// than a dot merges ticks, so the dots are not matched here, only the sound's continuity.
TEST_F(TransmissionTest, DISABLED_MeasureStalls) {
  const char* stallText = std::getenv("VT_MEASURE_STALL_MS");
  const int stallMs = stallText ? std::atoi(stallText) : 150;
  constexpr int kEveryMs = 2000;
  constexpr int kStalls = 5;
  const RunResult run = transmit(100, 11, kStalls * kEveryMs / 100 + 5, stallMs, kEveryMs);
  if (run.expected.empty()) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  const tone::Analysis a = tone::analyze(lastSound(run.recording));
  std::printf(
      "stalls: count=%d stall_ms=%d underruns=%llu host_underflows=%llu gaps=%zu clicks=%zu "
      "phase_jumps=%zu\n",
      kStalls, stallMs, static_cast<unsigned long long>(run.underruns),
      static_cast<unsigned long long>(run.hostUnderflows), a.count(tone::FaultKind::Gap),
      a.count(tone::FaultKind::Click), a.count(tone::FaultKind::PhaseJump));
}

// A long transmission with a short cycle, measured (see scripts/measure-transmission.sh).
TEST_F(TransmissionTest, DISABLED_MeasureTransmission) {
  const char* secondsText = std::getenv("VT_MEASURE_SECONDS");
  const int seconds = secondsText ? std::atoi(secondsText) : 60;
  constexpr int kDotMs = 100;
  constexpr int kDots = 11;
  const RunResult run = transmit(kDotMs, kDots, seconds * 1000 / kDotMs);
  if (run.expected.empty()) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";
  const tone::Recording sound = lastSound(run.recording);
  if (const char* wav = std::getenv("VT_MEASURE_WAV")) {
    EXPECT_EQ(tone::writeWav(wav, sound), "");
  }
  const tone::Analysis a = tone::analyze(sound);
  std::vector<double> bounds;
  for (const tone::Dot& d : a.dots) bounds.push_back(a.sampleToMs(d.startSample));
  const tone::TimingFit t = tone::fitBoundaries(bounds, kDotMs);
  const std::vector<tone::DotMatch> matches = tone::matchExpected(a, run.expected);
  double worstHz = 0;
  double worstDb = 0;
  for (size_t i = 0; i + 1 < matches.size(); ++i) {
    worstHz = std::max(worstHz, std::abs(matches[i].freqErrorHz));
    worstDb = std::max(worstDb, std::abs(matches[i].levelErrorDb));
  }
  std::printf("measure: seconds=%.2f dots_sent=%zu dots_heard=%zu\n", run.seconds,
              run.expected.size(), a.dots.size());
  std::printf("measure: underruns=%llu host_underflows=%llu\n",
              static_cast<unsigned long long>(run.underruns),
              static_cast<unsigned long long>(run.hostUnderflows));
  std::printf("measure: cpu_seconds=%.3f cpu_percent_of_core=%.3f\n", run.cpuSecondsUsed,
              100 * run.cpuSecondsUsed / run.seconds);
  for (const ThreadTime& t : run.threads) {
    if (t.seconds <= 0 && t.wakes <= 0) continue;
    std::printf("measure: thread %s cpu_percent_of_core=%.2f wakes_per_second=%.0f\n",
                t.name.c_str(), 100 * t.seconds / run.threadSeconds, t.wakes / run.threadSeconds);
  }
  std::printf(
      "measure: gaps=%zu clicks=%zu phase_jumps=%zu worst_freq_error_hz=%.4f "
      "worst_level_error_db=%.4f\n",
      a.count(tone::FaultKind::Gap), a.count(tone::FaultKind::Click),
      a.count(tone::FaultKind::PhaseJump), worstHz, worstDb);
  std::printf(
      "measure: boundaries=%zu dot_ms=%.5f drift_ppm=%.1f jitter_p99_ms=%.3f jitter_max_ms=%.3f\n",
      t.boundaries, t.dotMs, t.driftPpm, t.p99AbsResidualMs, t.maxAbsResidualMs);
}

}  // namespace
}  // namespace vt
