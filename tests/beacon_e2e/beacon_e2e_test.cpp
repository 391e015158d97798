// The real veltrane-beacon as a service manager runs it: a child process on the headless
// platform, sound through PortAudio into a null sink of this test's own (recorded from its
// monitor), PTT on a pty under the modem-line shim (whose log holds every line change with its
// monotonic time). The sound tests skip without a PulseAudio server (scripts/test.sh starts one).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portaudio/monitor_recorder.h"
#include "portaudio/private_sink.h"
#include "serial/shim_child.h"
#include "tools/tone_analyzer/tone_analyzer.h"

namespace vt::testing {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t monotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// A tone file: the five parameters, then a tone row at level code 1 for each dot.
void writeToneFile(const std::string& path, int dotMs, float spacingHz, int centreHz, int repeat,
                   const std::vector<int>& rows) {
  std::ofstream out(path, std::ios::binary);
  out << ' ' << dotMs << "  " << rows.size() << "  " << spacingHz << "  " << centreHz << "  "
      << repeat << " \r\n";
  for (int row : rows) out << ' ' << row << "  1 \r\n";
}

struct Ending {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// veltrane-beacon started with `args` under the modem-line shim (logging to `shimLog`), its
// standard output and error in files of `dir`.
class Beacon {
 public:
  Beacon(const std::vector<std::string>& args, const std::string& dir, const std::string& shimLog)
      : outPath_(dir + "/beacon.out"), errPath_(dir + "/beacon.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env = shimEnvironment(shimLog);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = childCommand(VT_BEACON_PATH, args);
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Beacon() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Beacon(const Beacon&) = delete;
  Beacon& operator=(const Beacon&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) { kill(pid_, number); }
  Ending wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    Ending e;
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.out = readFile(outPath_);
    e.err = readFile(errPath_);
    return e;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string outPath_, errPath_;
};

class BeaconE2eTest : public ShimLogTest {
 protected:
  void SetUp() override {
    ShimLogTest::SetUp();
    shortTone = logDir + "/short.txt";  // 4 dots of 100 ms, a cycle of 9 dots (0.9 s)
    writeToneFile(shortTone, 100, 40, 1000, 8, {1, 3, 5, 7});
    longTone = logDir + "/long.txt";  // 4 dots of 1 s: keyed for some 4.4 s at a stretch
    writeToneFile(longTone, 1000, 40, 1000, 8, {1, 3, 5, 7});
  }

  Ending run(const std::vector<std::string>& args) {
    Beacon beacon(args, logDir, logPath);
    EXPECT_TRUE(beacon.started());
    return beacon.wait();
  }

  // The transmitter's states after the open (keyed while either line is raised), as the shim
  // logged them; the kernel's raise at the open itself is left out.
  std::vector<LineState> keying() const {
    std::vector<LineState> states;
    for (const LineState& s : logged()) {
      if (s.event == "open") continue;
      const bool keyed = s.dtr || s.rts;
      if (states.empty() || keyed != (states.back().dtr || states.back().rts)) {
        states.push_back(s);
      }
    }
    return states;
  }

  // True once the shim has logged the lines keyed, within `timeout`.
  bool waitUntilKeyed(std::chrono::milliseconds timeout) const {
    for (auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      const std::vector<LineState> k = keying();
      if (!k.empty() && (k.back().dtr || k.back().rts)) return true;
    }
    return false;
  }

  bool linesLowAtTheEnd() const {
    const std::vector<LineState> all = logged();
    return !all.empty() && !all.back().dtr && !all.back().rts;
  }

  std::string shortTone, longTone;
};

TEST_F(BeaconE2eTest, CommandLine) {
  Ending help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--port", "--device", "--list-devices", "--align", "--offset", "--cycles", "--max-keyed",
        "--level", "--log", "--exit-on-fault", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  Ending version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "veltrane-beacon 1.0\n");

  const std::string missing = logDir + "/no-such.txt";
  const struct {
    std::vector<std::string> args;
    std::string named;
  } refused[] = {
      {{missing}, missing},
      {{"--align", "0", shortTone}, "--align 0"},
      {{"--align", "1", "--offset", "-1", shortTone}, "--offset -1"},
  };
  for (const auto& r : refused) {
    Ending e = run(r.args);
    EXPECT_EQ(e.status, 2) << r.named;
    EXPECT_NE(e.err.find(r.named), std::string::npos) << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
  }
}

class BeaconSoundTest : public BeaconE2eTest {
 protected:
  void SetUp() override {
    BeaconE2eTest::SetUp();
    if (!sink.ok())
      GTEST_SKIP() << "no PulseAudio server (eval \"$(scripts/pulse-null-sink.sh start)\")";
    sink.use();  // the beacon's sound goes to this test's own sink
  }
  test::PrivateSink sink;
};

TEST_F(BeaconSoundTest, ListsTheOutputsItCanOpenAndTheSerialPorts) {
  VT_SKIP_UNDER_EMULATOR(
      "needs PortAudio to list the server's pulse device, whose probe emulated on a busy machine "
      "gives up");
  setenv("VT_SERIAL_PORT_1", pty.slavePath().c_str(), 1);
  Ending e = run({"--list-devices"});
  unsetenv("VT_SERIAL_PORT_1");
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.out.find("  pulse\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("  default\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("COM1  " + pty.slavePath()), std::string::npos) << e.out;
}

TEST_F(BeaconSoundTest, TwoCyclesKeyAndSoundAsTheWindowProgramDoes) {
  test::MonitorRecorder recorder(sink.monitor());
  ASSERT_TRUE(recorder.started() && recorder.waitForData());
  Ending e = run({"--port", pty.slavePath(), "--cycles", "2", shortTone});
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(e.status, 0) << e.err;
  size_t cycleLines = 0;
  for (size_t at = 0; (at = e.out.find(" cycle=", at)) != std::string::npos; ++at) ++cycleLines;
  EXPECT_EQ(cycleLines, 2u) << e.out;
  EXPECT_EQ(e.out.find("fault=\""), std::string::npos) << e.out;

  // Released right after the open; keyed ahead of dot 1; released once dot 4 (the first silent
  // one) is heard, and keyed again as the window program keys ahead of dot 0: dot 7's tick, a
  // sound queue (214.8 ms) before dot 7 is heard, so 300 - 214.8 ms later; then keyed through
  // dot 0 and dots 1 to 3 of cycle 2 (600 + 214.8 ms); released at its dot 4 for good: no
  // key-up for a third cycle.
  const std::vector<LineState> k = keying();
  ASSERT_EQ(k.size(), 5u) << loggedText();
  for (size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i].dtr || k[i].rts, i % 2 == 1) << i;
  EXPECT_NEAR(k[3].timeUs - k[2].timeUs, 300000 - 214800, 30000);
  EXPECT_NEAR(k[4].timeUs - k[3].timeUs, 600000 + 214800, 30000);
  EXPECT_TRUE(linesLowAtTheEnd());

  // Both cycles' tones at the row frequencies and the level -10 dB: dots 1 to 3, since dot 4
  // (the dot count) is the first one past the pattern and silent.
  tone::Recording recording;
  recording.samples = recorder.samples();
  const tone::Analysis analysis = tone::analyze(recording);
  const std::vector<tone::ExpectedDot> pattern = {{1280, -10}, {1200, -10}, {1120, -10}};
  size_t from = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    const std::vector<tone::DotMatch> match = tone::matchExpected(analysis, pattern, from);
    ASSERT_EQ(match.size(), pattern.size()) << "cycle " << cycle + 1;
    for (const tone::DotMatch& m : match) {
      EXPECT_LT(std::abs(m.freqErrorHz), 0.5) << "cycle " << cycle + 1;
      EXPECT_LT(std::abs(m.levelErrorDb), 0.5) << "cycle " << cycle + 1;
    }
    from = match.back().measured + 1;
  }
}

TEST_F(BeaconSoundTest, AnAlignedCycleIsHeardOnItsUtcInstant) {
  VT_SKIP_UNDER_EMULATOR(
      "bounds the heard instant to 20 ms of wall-clock time, which emulation stretches");
  // The null sink renders the recorder's latency ahead, so the monitor shows each sample that
  // much before it is played: a short latency, added back.
  constexpr int kRecorderLatencyMs = 5;
  test::MonitorRecorder recorder(sink.monitor(), kRecorderLatencyMs);
  ASSERT_TRUE(recorder.started() && recorder.waitForData());
  // The instant: a few seconds ahead, as --offset within the minute, not a whole minute's wait.
  const int64_t nowS = std::time(nullptr);
  const int64_t instantS = nowS + 6;
  Ending e =
      run({"--align", "1", "--offset", std::to_string(instantS % 60), "--cycles", "1", shortTone});
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(e.status, 0) << e.err;

  const std::vector<int16_t> samples = recorder.samples();
  const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v; });
  ASSERT_NE(first, samples.end());
  // Dot 1 starts from phase 0: its first sample is 0.
  const auto dot1 = static_cast<double>(first - samples.begin() - 1);
  const double heardUs =
      recorder.firstSampleUtcUs() + dot1 * 1e6 / 44100 + kRecorderLatencyMs * 1000;
  EXPECT_NEAR(heardUs, static_cast<double>(instantS) * 1e6, 20000) << e.out;
}

TEST_F(BeaconSoundTest, SigtermWhileKeyedReleasesAtOnceAndEndsWithStatus0) {
  Beacon beacon({"--port", pty.slavePath(), longTone}, logDir, logPath);
  ASSERT_TRUE(waitUntilKeyed(5s)) << loggedText();
  std::this_thread::sleep_for(300ms);
  const int64_t sentUs = monotonicUs();
  beacon.signal(SIGTERM);
  Ending e = beacon.wait();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(linesLowAtTheEnd()) << loggedText();
  const std::vector<LineState> k = keying();
  ASSERT_GE(k.size(), 2u);
  EXPECT_LT(k.back().timeUs - sentUs, 100000) << loggedText();
  EXPECT_NE(e.out.find("ended=\"SIGTERM\""), std::string::npos) << e.out;
}

TEST_F(BeaconSoundTest, KeyedTooLongReleasesWithinTheLimitAndEndsWithStatus5) {
  const std::string logFile = logDir + "/beacon.log";
  Ending e = run({"--port", pty.slavePath(), "--max-keyed", "2", "--log", logFile, longTone});
  EXPECT_EQ(e.status, 5) << e.err;
  const std::vector<LineState> k = keying();
  ASSERT_EQ(k.size(), 3u) << loggedText();  // released after the open, keyed, released
  const int64_t keyedUs = k[2].timeUs - k[1].timeUs;
  EXPECT_GE(keyedUs, 1990000);
  EXPECT_LE(keyedUs, 2200000);
  EXPECT_TRUE(linesLowAtTheEnd());
  EXPECT_NE(readFile(logFile).find("(--max-keyed)"), std::string::npos) << readFile(logFile);
  EXPECT_NE(e.err.find("--max-keyed"), std::string::npos) << e.err;
}

// True once `path` holds `text`, within `timeout`.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
  for (auto end = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
    if (readFile(path).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(BeaconSoundTest, SighupPlaysTheToneFileReadAgainAndKeepsTheOldOneWhenItIsBad) {
  test::MonitorRecorder recorder(sink.monitor());
  ASSERT_TRUE(recorder.started() && recorder.waitForData());
  const std::string tone = logDir + "/changing.txt";
  writeToneFile(tone, 100, 40, 1000, 8, {1, 3, 5, 7});
  const std::string logFile = logDir + "/beacon.log";
  Beacon beacon({"--cycles", "6", "--log", logFile, tone}, logDir, logPath);
  ASSERT_TRUE(waitForText(logFile, " cycle=1 ", 10s)) << readFile(logFile);
  {
    std::ofstream bad(tone, std::ios::binary);
    bad << "not a tone file\r\n";
  }
  beacon.signal(SIGHUP);
  ASSERT_TRUE(waitForText(logFile, "the old pattern goes on", 5s)) << readFile(logFile);
  writeToneFile(tone, 100, 40, 1000, 8, {15, 13, 11, 9});
  beacon.signal(SIGHUP);
  Ending e = beacon.wait();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(e.status, 0) << e.err;
  const std::string log = readFile(logFile);
  EXPECT_NE(log.find("SIGHUP: read " + tone + " again"), std::string::npos) << log;
  EXPECT_NE(log.find(" cycle=6 dots=9 "), std::string::npos) << log;

  // The old pattern's tones, then the new one's (rows 15, 13, 11 below the centre).
  tone::Recording recording;
  recording.samples = recorder.samples();
  const tone::Analysis analysis = tone::analyze(recording);
  const std::vector<tone::ExpectedDot> before = {{1280, -10}, {1200, -10}, {1120, -10}};
  const std::vector<tone::ExpectedDot> after = {{720, -10}, {800, -10}, {880, -10}};
  const std::vector<tone::DotMatch> old = tone::matchExpected(analysis, before, 0);
  ASSERT_EQ(old.size(), before.size());
  const std::vector<tone::DotMatch> fresh =
      tone::matchExpected(analysis, after, old.back().measured + 1);
  ASSERT_EQ(fresh.size(), after.size()) << log;
  for (const tone::DotMatch& m : fresh) EXPECT_LT(std::abs(m.freqErrorHz), 0.5);
}

TEST_F(BeaconSoundTest, ANameThatIsNeitherAnOutputNorASinkEndsWithStatus2) {
  VT_SKIP_UNDER_EMULATOR(
      "needs PortAudio to list the server's pulse device, whose probe emulated on a busy machine "
      "gives up");
  Ending e = run({"--device", "no-such-sink", "--cycles", "1", shortTone});
  EXPECT_EQ(e.status, 2) << e.err;
  EXPECT_NE(e.err.find("no sound output or sink named no-such-sink"), std::string::npos) << e.err;
  EXPECT_EQ(e.out.find(" cycle="), std::string::npos) << e.out;
}

TEST_F(BeaconSoundTest, ASinkNamedByDevicePlaysThere) {
  VT_SKIP_UNDER_EMULATOR(
      "needs PortAudio to list the server's pulse device, whose probe emulated on a busy machine "
      "gives up");
  test::MonitorRecorder recorder(sink.monitor());
  ASSERT_TRUE(recorder.started() && recorder.waitForData());
  // The beacon is not pointed at the sink by the default: only --device names it.
  unsetenv("PULSE_SINK");
  const std::string monitor = sink.monitor();
  const std::string name = monitor.substr(0, monitor.rfind(".monitor"));
  Ending e = run({"--device", name, "--cycles", "1", shortTone});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("sink \"" + name + "\""), std::string::npos) << e.out;
  const std::vector<int16_t> samples = recorder.samples();
  EXPECT_NE(std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v; }),
            samples.end());
}

}  // namespace
}  // namespace vt::testing
