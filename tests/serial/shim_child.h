// Helpers of the tests that run a child process of this test executable on a pty, with the pty
// modem-line shim preloaded: the pty, the child, and the line states the shim logged.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulator.h"

extern char** environ;

namespace vt::testing {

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

// The address sanitizer's runtime must come first among the preloaded libraries; it is the one
// this process has loaded.
inline std::string addressSanitizerRuntime() {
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

// The environment of a child under the shim: the shim preloaded (behind the sanitizer's runtime
// in a sanitizer build) and logging to `logPath`, then `extra`, then this process's own
// environment without its LD_PRELOAD.
inline std::vector<std::string> shimEnvironment(const std::string& logPath,
                                                const std::vector<std::string>& extra = {}) {
  std::string preload = VT_PTY_SHIM_PATH;
  if (kAddressSanitizer) preload = addressSanitizerRuntime() + ":" + preload;
  std::vector<std::string> env = {"LD_PRELOAD=" + preload, "VT_PTY_SHIM_LOG=" + logPath};
  env.insert(env.end(), extra.begin(), extra.end());
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
  }
  return env;
}

struct LineState {
  int64_t timeUs;  // CLOCK_MONOTONIC
  std::string event;
  bool dtr, rts;
  std::string lines() const { return std::string(dtr ? "D+" : "D-") + (rts ? "R+" : "R-"); }
  std::string text() const { return event + " " + lines(); }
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
  // Closes the master: the slave is hung up, as a tty whose device has been unplugged.
  void hangUp() {
    close(master_);
    master_ = -1;
  }
  // The slave's termios, read through the master.
  bool hangUpOnClose() const {
    termios tio;
    return tcgetattr(master_, &tio) == 0 && (tio.c_cflag & HUPCL) != 0;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

// This executable started again as `<self> args...` under the shim, with COM<port> pointed at a
// device, talked to through pipes (its stdin and stdout).
class ShimChild {
 public:
  // The child's stderr goes to `errPath` (Qt warns there).
  ShimChild(int port, const std::string& devicePath, const std::string& logPath,
            const std::string& errPath, std::vector<std::string> args) {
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

    std::vector<std::string> env =
        shimEnvironment(logPath, {"VT_SERIAL_PORT_" + std::to_string(port) + "=" + devicePath});
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> command =
        childCommand(std::filesystem::read_symlink("/proc/self/exe").string(), args);
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(toChild[0]);
    close(fromChild[1]);
    commands_ = fdopen(toChild[1], "w");
    answers_ = fdopen(fromChild[0], "r");
    // Unbuffered, so that a poll of the pipe tells whether a next line has begun.
    if (answers_ != nullptr) setvbuf(answers_, nullptr, _IONBF, 0);
  }
  ~ShimChild() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (commands_ != nullptr) fclose(commands_);
    if (answers_ != nullptr) fclose(answers_);
  }
  ShimChild(const ShimChild&) = delete;
  ShimChild& operator=(const ShimChild&) = delete;

  bool started() const { return pid_ > 0 && commands_ != nullptr && answers_ != nullptr; }
  // The child's next answer line, or empty text when it has gone.
  std::string answer() {
    char line[256];
    if (std::fgets(line, sizeof line, answers_) == nullptr) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The same, but empty text when no line begins within `timeoutMs`.
  std::string answerWithin(int timeoutMs) {
    pollfd ready{fileno(answers_), POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return {};
    return answer();
  }
  // Writes a command line; its answer is read with answer() or answerWithin().
  void post(const std::string& command) {
    std::fprintf(commands_, "%s\n", command.c_str());
    std::fflush(commands_);
  }
  std::string send(const std::string& command) {
    post(command);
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

// A fresh pty and a fresh folder for the shim's log and the child's stderr.
class ShimLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.slavePath().empty()) << "no pty on this machine";
    char dir[] = "/tmp/vt-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    logDir = dir;
    logPath = logDir + "/lines.log";
    errPath = logDir + "/child.err";
  }
  void TearDown() override {
    if (!logDir.empty()) std::filesystem::remove_all(logDir);
  }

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

}  // namespace vt::testing
