// The transmitter's view when the sound goes wrong: the real program (operator_child.cpp) on a
// pty under the modem-line shim, with no sound server, or with a PulseAudio daemon of the
// test's own that the test kills or stops in the middle of a transmission. Only the daemon this
// test started is ever signalled, by the pid it wrote into the test's own folder.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_modes.h"
#include "shim_child.h"

namespace vt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPort = 1;

int64_t monotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Sets an environment variable for the life of the object (the child inherits it).
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A PulseAudio daemon with a null sink as its default, in a folder of its own.
class PrivateServer {
 public:
  explicit PrivateServer(const fs::path& dir) : dir_(dir) {
    const std::string start =
        "VT_PULSE_DIR=" + dir_.string() + " " VT_PULSE_SCRIPT " start >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) return;  // NOLINT: the test's own script
    std::ifstream(dir_ / "pulse" / "pid") >> pid_;
  }
  ~PrivateServer() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    const std::string stop = "VT_PULSE_DIR=" + dir_.string() + " " VT_PULSE_SCRIPT " stop";
    std::system(stop.c_str());  // NOLINT: nothing to do if it fails
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts the daemon (again, after a kill).
  void start() {
    // A killed daemon's pid file stays behind, and its pid may still name an unreaped zombie.
    if (pid_ > 0) fs::remove(dir_ / "pulse" / "pid");
    pid_ = -1;
    const std::string start =
        "VT_PULSE_DIR=" + dir_.string() + " " VT_PULSE_SCRIPT " start >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) return;  // NOLINT: the test's own script
    std::ifstream(dir_ / "pulse" / "pid") >> pid_;
  }
  bool ok() const { return pid_ > 0; }
  void signal(int signalNumber) const { kill(pid_, signalNumber); }
  // Whether the daemon is stopped (by SIGSTOP): its state in /proc is "T".
  bool stopped() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "T";
  }
  // Whether the program's sound reaches the null sink: a tenth of a second of its monitor holds
  // a sample that is not zero. (A sink that pactl lists as RUNNING is not enough: the stream
  // the open made runs before the program's audio thread has started, and a kill in between
  // is a kill while the stream starts, not while it plays.)
  bool carriesSound() const {
    const std::string listen =
        "XDG_RUNTIME_DIR=" + dir_.string() +
        " timeout 5 parec -d tx.monitor --raw --format=s16le --channels=1 --rate=44100"
        " 2>/dev/null | head -c 8820 | tr -d '\\000' | grep -q .";
    return std::system(listen.c_str()) == 0;  // NOLINT: the test's own command
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

// Polls `condition` every 10 ms; false when it has not come true within `timeout` (which only
// bounds a hang: nothing is measured by it).
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class OnAirTest : public ShimLogTest {
 protected:
  void SetUp() override {
    ShimLogTest::SetUp();
    if (!fs::exists(VT_PTY_SHIM_PATH)) {
      GTEST_SKIP() << "the pty modem-line shim " << VT_PTY_SHIM_PATH << " is not built";
    }
  }
  // The daemon's pid file lies in the folder that ShimLogTest::TearDown removes: the daemon is
  // stopped first, or it would outlive the test.
  void TearDown() override {
    server.reset();
    ShimLogTest::TearDown();
  }

  // Starts the program with the sound server of `runtimeDir`, answers the start-up notice.
  std::unique_ptr<ShimChild> startProgram(const fs::path& runtimeDir, int boxMs) {
    const EnvOverride runtime("XDG_RUNTIME_DIR", runtimeDir.string());
    unsetenv("PULSE_SINK");  // the server's own default sink, not another test's
    auto child = std::make_unique<ShimChild>(
        kPort, pty.slavePath(), logPath, errPath,
        std::vector<std::string>{kOperatorChildFlag, std::to_string(boxMs)});
    EXPECT_TRUE(child->started());
    EXPECT_EQ(child->answerWithin(30000), "box Comport: Default comport set to 0");
    EXPECT_EQ(child->answerWithin(30000), "closed Comport");
    EXPECT_EQ(child->answerWithin(30000), "ready");
    return child;
  }

  bool keyedAt(const LineState& s) const { return s.dtr && s.rts; }
  // Whether both lines were up at any moment from `fromUs` on.
  bool keyedSince(int64_t fromUs) const {
    const std::vector<LineState> states = logged();
    for (size_t i = 0; i < states.size(); ++i) {
      const bool coversFrom =
          states[i].timeUs >= fromUs || (i + 1 < states.size() && states[i + 1].timeUs > fromUs);
      if (coversFrom && keyedAt(states[i])) return true;
    }
    return false;
  }
  bool keyedNow() const {
    const std::vector<LineState> states = logged();
    return !states.empty() && keyedAt(states.back());
  }
  bool waitUntilKeyed(std::chrono::milliseconds timeout) const {
    return waitUntil([this] { return keyedNow(); }, timeout);
  }
  // The time of the first logged state from `fromUs` on with both lines down, or -1.
  int64_t releasedAt(int64_t fromUs) const {
    for (const LineState& s : logged()) {
      if (s.timeUs >= fromUs && !s.dtr && !s.rts) return s.timeUs;
    }
    return -1;
  }
  // Escape ends the program with status 0. (The 30 s only bound a hang.)
  void expectEndsOnEscape(ShimChild& child) {
    child.post("escape");
    EXPECT_EQ(child.answerWithin(30000), "ok");
    EXPECT_EQ(child.answerWithin(30000), "ended") << loggedText();
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // The program transmitting, keyed, on a daemon of the test's own (`server`); nullptr when
  // no daemon could start.
  std::unique_ptr<ShimChild> startTransmitting() {
    server = std::make_unique<PrivateServer>(scratch("pulse"));
    if (!server->ok()) return nullptr;
    std::unique_ptr<ShimChild> child = startProgram(fs::path(logDir) / "pulse", 500);
    EXPECT_EQ(child->send("on"), "ok");
    EXPECT_TRUE(waitUntilKeyed(3s)) << loggedText();
    EXPECT_TRUE(waitUntil([this] { return server->carriesSound(); }, 10s)) << "no sound plays";
    // The fault then comes just after a key-down, while the transmitter is keyed.
    EXPECT_TRUE(waitUntil([this] { return !keyedNow(); }, 10s)) << loggedText();
    EXPECT_TRUE(waitUntilKeyed(3s)) << loggedText();
    return child;
  }
  // The "Generator" box about the failure, and both lines released within 2 s of `faultUs`;
  // returns the time of the release.
  int64_t expectFailureReported(ShimChild& child, int64_t faultUs) {
    const std::string box = child.answerWithin(5000);
    EXPECT_TRUE(box.starts_with("box Generator: Sound output failed")) << box;
    const int64_t releaseUs = releasedAt(faultUs);
    EXPECT_GE(releaseUs, 0) << loggedText();
    EXPECT_LE(releaseUs - faultUs, 2'000'000) << loggedText();
    return releaseUs;
  }

  fs::path scratch(const std::string& name) const {
    const fs::path dir = fs::path(logDir) / name;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
  }

  static constexpr const char* kNoServer = "no PulseAudio daemon of the test's own could start";
  std::unique_ptr<PrivateServer> server;
};

// Closing the window while a prompt is open: the lines drop at once and the process ends with
// the prompt, which nobody answers. Keyed under the PTT prompt; the warning of an empty sound
// card list comes only without a sound server, so nothing is keyed there.
TEST_F(OnAirTest, ClosingWithAPromptOpenReleasesAtOnceAndEndsTheProcess) {
  const struct {
    const char* menu;
    const char* prompt;
    const char* close;
  } cases[] = {
      {"ptt", "PTT control", "close"},
      {"ptt", "PTT control", "escape"},
      {"soundcard", "Warning", "close"},
      {"soundcard", "Warning", "escape"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.prompt) + ", " + c.close;
    std::filesystem::remove(logPath);
    const bool keyed = std::string(c.menu) == "ptt";
    std::unique_ptr<ShimChild> child;
    std::unique_ptr<EnvOverride> noServer;
    if (keyed) {
      child = startTransmitting();
      if (!child) GTEST_SKIP() << kNoServer;
    } else {
      const fs::path nowhere = scratch("no-server");
      noServer =
          std::make_unique<EnvOverride>("PULSE_SERVER", "unix:" + (nowhere / "none").string());
      child = startProgram(nowhere, 500);
      EXPECT_EQ(child->send("hold"), "ok");  // nobody answers the warning
    }
    ASSERT_EQ(child->send(c.menu), "ok") << name;
    if (!keyed) {
      EXPECT_EQ(child->answerWithin(10000), "box Warning: You have no audio output devices!");
    }
    const auto shownBy = std::chrono::steady_clock::now() + 10s;
    while (child->send(std::string("shown ") + c.prompt) != "yes") {
      ASSERT_LT(std::chrono::steady_clock::now(), shownBy) << name << ": no prompt";
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);  // the transmission goes on under the prompt
    // Closed while keyed (the cycle releases for dots 4 to 6).
    if (keyed) {
      EXPECT_TRUE(waitUntilKeyed(2s)) << name << "\n" << loggedText();
    }
    // Nobody answers the prompt: the process ends by itself, or not at all. The figures are
    // printed for the record (the note quotes them), not held to a time.
    const int64_t closeUs = monotonicUs();
    EXPECT_EQ(child->send(c.close), "ok") << name;
    EXPECT_EQ(child->answerWithin(30000), "ended") << name << "\n" << loggedText();
    const int status = child->wait();
    const int64_t endedUs = monotonicUs();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": status " << status;
    std::printf("%s: the process ended %lld us after the close\n", name.c_str(),
                static_cast<long long>(endedUs - closeUs));
    if (keyed) {
      // Released by the close itself, before the process went, and never keyed again.
      const int64_t releaseUs = releasedAt(closeUs);
      std::printf("%s: released %lld us after the close\n", name.c_str(),
                  static_cast<long long>(releaseUs - closeUs));
      EXPECT_GE(releaseUs, 0) << name << "\n" << loggedText();
      EXPECT_LE(releaseUs, endedUs) << name << "\n" << loggedText();
      EXPECT_FALSE(keyedSince(releaseUs)) << name << "\n" << loggedText();
    }
    child.reset();
    server.reset();
  }
}

// A frozen sound server: "Turn On" says that the device does not open, and the sound card dialog
// (or the warning of an empty list) comes, with the window answering; how long each took is
// printed for the record.
TEST_F(OnAirTest, StoppedSoundServerLeavesTheWindowAnswering) {
  VT_SKIP_UNDER_EMULATOR(
      "bounds the real program's answers in wall-clock seconds, which emulation stretches");
  server = std::make_unique<PrivateServer>(scratch("pulse"));
  if (!server->ok()) GTEST_SKIP() << kNoServer;
  std::unique_ptr<ShimChild> child = startProgram(fs::path(logDir) / "pulse", 300);
  server->signal(SIGSTOP);
  const int64_t onUs = monotonicUs();
  EXPECT_EQ(child->send("on"), "box Generator: Error opening waveform audio device!");
  const int64_t boxUs = monotonicUs();
  EXPECT_EQ(child->answerWithin(30000), "closed Generator");
  EXPECT_EQ(child->answerWithin(30000), "ok");
  std::printf("Turn On: the box after %lld us\n", static_cast<long long>(boxUs - onUs));

  const int64_t selectUs = monotonicUs();
  EXPECT_EQ(child->send("soundcard"), "ok");
  bool answered = false;
  while (!answered && monotonicUs() - selectUs < 30'000'000) {
    for (std::string line = child->send("shown Select soundcard");; line = child->answer()) {
      if (line == "yes" || line.starts_with("box Warning")) answered = true;
      if (line == "yes" || line == "no" || line.empty()) break;
    }
  }
  const int64_t dialogUs = monotonicUs();
  EXPECT_TRUE(answered);
  std::printf("SelectSoundcard: the dialog or its warning after %lld us\n",
              static_cast<long long>(dialogUs - selectUs));
  EXPECT_FALSE(keyedSince(onUs)) << loggedText();
  expectEndsOnEscape(*child);
}

TEST_F(OnAirTest, TurnOnWithoutASoundServerNeverKeys) {
  const fs::path nowhere = scratch("no-server");
  const EnvOverride server("PULSE_SERVER", "unix:" + (nowhere / "none").string());
  std::unique_ptr<ShimChild> child = startProgram(nowhere, 1500);
  const int64_t onUs = monotonicUs();
  EXPECT_EQ(child->send("on"), "box Generator: Error opening waveform audio device!");
  EXPECT_EQ(child->answerWithin(10000), "closed Generator");  // the box was read for 1.5 s
  EXPECT_EQ(child->answerWithin(10000), "ok");
  expectEndsOnEscape(*child);
  EXPECT_FALSE(keyedSince(onUs)) << "keyed at some time from Turn On to the end\n" << loggedText();
}

TEST_F(OnAirTest, KilledSoundServerReleasesTheLinesAndSaysSo) {
  VT_SKIP_UNDER_EMULATOR(
      "bounds the real program's answers in wall-clock seconds, which emulation stretches");
  std::unique_ptr<ShimChild> child = startTransmitting();
  if (!child) GTEST_SKIP() << kNoServer;
  const int64_t killUs = monotonicUs();
  server->signal(SIGKILL);
  const int64_t releaseUs = expectFailureReported(*child, killUs);
  EXPECT_EQ(child->answerWithin(10000), "closed Generator");
  EXPECT_FALSE(keyedSince(releaseUs)) << loggedText();
  // The server is back: the next "Turn On" finds it (the device list is read afresh).
  server->start();
  ASSERT_TRUE(server->ok());
  EXPECT_EQ(child->send("on"), "ok");
  EXPECT_TRUE(waitUntilKeyed(3s)) << loggedText();
  EXPECT_EQ(child->send("on"), "ok");  // "Turn Off"
  expectEndsOnEscape(*child);
}

TEST_F(OnAirTest, StoppedSoundServerLetsTurnOffAndEscapeEndTheProgram) {
  std::unique_ptr<ShimChild> child = startTransmitting();
  if (!child) GTEST_SKIP() << kNoServer;
  server->signal(SIGSTOP);
  ASSERT_TRUE(waitUntil([this] { return server->stopped(); }, 10s));
  // "Turn Off" is answered, and the program ends, while the daemon is still stopped: nothing
  // waits on the frozen server (such a wait would end only when the daemon goes on).
  child->post("on");
  EXPECT_EQ(child->answerWithin(30000), "ok");
  EXPECT_FALSE(keyedNow()) << loggedText();
  expectEndsOnEscape(*child);
  EXPECT_TRUE(server->stopped());
}

TEST_F(OnAirTest, StoppedSoundServerIsNoticedAndTheProgramStillEnds) {
  std::unique_ptr<ShimChild> child = startTransmitting();
  if (!child) GTEST_SKIP() << kNoServer;
  const int64_t stopUs = monotonicUs();
  server->signal(SIGSTOP);
  expectFailureReported(*child, stopUs);
  EXPECT_EQ(child->answerWithin(10000), "closed Generator");
  expectEndsOnEscape(*child);
}

}  // namespace
}  // namespace vt::testing
