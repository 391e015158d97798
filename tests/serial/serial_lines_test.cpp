// The real serial path on a pty: a child process holds the PTT port through the Qt backend while
// an LD_PRELOAD shim emulates the pty's modem lines and logs every change. The log shows what a
// transmitter wired to DTR and RTS would have seen, up to the moment the child is gone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_modes.h"

extern char** environ;

namespace vt::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kPort = 4;  // any of 1..9: the environment points it at the pty

// The address sanitizer's runtime must come first among the preloaded libraries; it is the one
// this process has loaded.
std::string addressSanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find('/');
    if (at != std::string::npos && line.find("libasan.so", at) != std::string::npos) {
      return line.substr(at);
    }
  }
  return {};
}

struct LineState {
  int64_t timeUs;
  std::string event;
  bool dtr, rts;
  std::string text() const { return event + (dtr ? " D+" : " D-") + (rts ? "R+" : "R-"); }
};

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char* name = ptsname(master_);
      slavePath_ = name != nullptr ? name : "";
    }
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  // "pts7" for /dev/pts/7: how the shim names the device.
  std::string logName() const { return "pts" + slavePath_.substr(slavePath_.rfind('/') + 1); }
  // The slave's termios, read through the master.
  bool hangUpOnClose() const {
    termios tio;
    return tcgetattr(master_, &tio) == 0 && (tio.c_cflag & HUPCL) != 0;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// A PTT child on the pty, talked to through pipes.
class PttChild {
 public:
  // The child's stderr goes to `errPath` (Qt warns there that it has no event loop).
  PttChild(const std::string& devicePath, const std::string& logPath, const std::string& errPath) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);  // SIGHUP may be ignored around us
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string preload = VT_PTY_SHIM_PATH;
    if (kAddressSanitizer) preload = addressSanitizerRuntime() + ":" + preload;
    std::vector<std::string> env = {"LD_PRELOAD=" + preload, "VT_PTY_SHIM_LOG=" + logPath,
                                    "VT_SERIAL_PORT_" + std::to_string(kPort) + "=" + devicePath};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string flag = kPttChildFlag, port = std::to_string(kPort);
    char* argv[] = {self.data(), flag.data(), port.data(), nullptr};
    if (posix_spawn(&pid_, self.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(toChild[0]);
    close(fromChild[1]);
    commands_ = fdopen(toChild[1], "w");
    answers_ = fdopen(fromChild[0], "r");
  }
  ~PttChild() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (commands_ != nullptr) fclose(commands_);
    if (answers_ != nullptr) fclose(answers_);
  }
  PttChild(const PttChild&) = delete;
  PttChild& operator=(const PttChild&) = delete;

  bool started() const { return pid_ > 0 && commands_ != nullptr && answers_ != nullptr; }
  // The child's next answer line, or empty text when it has gone.
  std::string answer() {
    char line[64];
    if (std::fgets(line, sizeof line, answers_) == nullptr) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string send(const std::string& command) {
    std::fprintf(commands_, "%s\n", command.c_str());
    std::fflush(commands_);
    return answer();
  }
  void signal(int signalNumber) { kill(pid_, signalNumber); }
  // The wait status once the child has ended.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

class SerialLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slavePath().empty()) << "no pty on this machine";
    char dir[] = "/tmp/vt-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    logDir = dir;
    logPath = logDir + "/lines.log";
    errPath = logDir + "/child.err";
  }
  void TearDown() override { std::filesystem::remove_all(logDir); }

  // The line states the shim logged for the pty, in order.
  std::vector<LineState> logged() const {
    std::vector<LineState> states;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      LineState s{};
      std::string device, dtr, rts;
      fields >> s.timeUs >> s.event >> device >> dtr >> rts;
      if (device != pty.logName()) continue;
      s.dtr = dtr == "dtr=1";
      s.rts = rts == "rts=1";
      states.push_back(s);
    }
    return states;
  }
  std::string loggedText() const {
    std::string text;
    for (const LineState& s : logged()) text += s.text() + "\n";
    std::ifstream err(errPath);
    return text + "child's stderr:\n" + std::string(std::istreambuf_iterator<char>(err), {});
  }

  Pty pty;
  std::string logDir, logPath, errPath;
};

TEST_F(SerialLinesTest, OpeningDropsTheLinesTheSystemRaisedAndSetsHangUpOnClose) {
  ASSERT_FALSE(pty.hangUpOnClose()) << "a fresh pty has no HUPCL, so the port must set it";
  PttChild child(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.answer(), "open");
  EXPECT_TRUE(pty.hangUpOnClose());

  const std::vector<LineState> states = logged();
  ASSERT_GE(states.size(), 2u) << loggedText();
  EXPECT_EQ(states[0].text(), "open D+R+") << loggedText();
  EXPECT_EQ(states[1].text(), "bic D-R-") << "both lines dropped at once, before anything else\n"
                                          << loggedText();
  for (const LineState& s : states) EXPECT_FALSE(s.event != "open" && (s.dtr || s.rts)) << s.text();
  std::printf("lines up for %lld us after the open\n",
              static_cast<long long>(states[1].timeUs - states[0].timeUs));
  EXPECT_EQ(child.send("return"), "ok");
  child.wait();
}

TEST_F(SerialLinesTest, KeyingRaisesDtrThenRtsAndReleasingDropsThemInTheSameOrder) {
  PttChild child(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.answer(), "open");
  const size_t before = logged().size();
  ASSERT_EQ(child.send("key"), "ok");
  ASSERT_EQ(child.send("release"), "ok");
  std::string changes;
  const std::vector<LineState> states = logged();
  for (size_t i = before; i < states.size(); ++i) changes += states[i].text() + "\n";
  EXPECT_EQ(changes, "bis D+R-\nbis D+R+\nbic D-R+\nbic D-R-\n");
  EXPECT_EQ(child.send("return"), "ok");
  child.wait();
}

TEST_F(SerialLinesTest, HoweverTheProcessEndsWhileKeyedTheLinesAreDroppedFirst) {
  const struct {
    const char* name;
    int signalNumber;     // 0: a command ends the child
    const char* command;  // "exit": exit() with the port open; "return": main returns
  } cases[] = {
      {"SIGTERM", SIGTERM, nullptr}, {"SIGINT", SIGINT, nullptr},       {"SIGHUP", SIGHUP, nullptr},
      {"exit()", 0, "exit"},         {"return from main", 0, "return"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(logPath);
    PttChild child(pty.slavePath(), logPath, errPath);
    ASSERT_TRUE(child.started()) << c.name;
    ASSERT_EQ(child.answer(), "open") << c.name;
    ASSERT_EQ(child.send("key"), "ok") << c.name;
    const std::vector<LineState> keyed = logged();
    ASSERT_FALSE(keyed.empty()) << c.name;
    ASSERT_EQ(keyed.back().text(), "bis D+R+") << c.name;

    int status = 0;
    if (c.signalNumber != 0) {
      child.signal(c.signalNumber);
      status = child.wait();
      // The process still ends by the signal's default action, as its parent expects.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << c.name;
    } else {
      EXPECT_EQ(child.send(c.command), "ok") << c.name;
      status = child.wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
    // Nothing is logged after the child has gone: the last state is the one the lines keep.
    const std::vector<LineState> states = logged();
    ASSERT_FALSE(states.empty()) << c.name;
    size_t lastChange = states.size() - 1;
    if (states[lastChange].event == "close") --lastChange;  // the close changed nothing
    EXPECT_EQ(states[lastChange].text(), "bic D-R-") << c.name << "\n" << loggedText();
    EXPECT_FALSE(states.back().dtr || states.back().rts) << c.name << "\n" << loggedText();
  }
}

TEST_F(SerialLinesTest, AnotherOpenOfAHeldPortFails) {
  PttChild first(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.answer(), "open");
  PttChild second(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.answer(), "failed");
  EXPECT_EQ(first.send("return"), "ok");
  first.wait();
}

}  // namespace
}  // namespace vt::testing
