// Starting the audio tools: which command line runs, and that the tool runs detached. The tools
// are stand-ins (this executable under the tools' names) on a PATH of the test's own.
#include "platform/qt/process_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/emulator.h"

namespace vt::testing {
namespace {

namespace fs = std::filesystem;
using plat::SystemTool;

class ProcessLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vt-launch-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    bin = root / "bin";
    fs::create_directory(bin);
    report = root / "report";
    const char* path = std::getenv("PATH");
    // Copied before the setenv below, which may invalidate the pointer getenv returned.
    savedPath = path != nullptr ? path : "";
    setenv("PATH", bin.c_str(), 1);
    setenv("VT_FAKE_TOOL_OUT", report.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("VT_FAKE_TOOL_OUT");
    fs::remove_all(root);
  }

  // Puts a stand-in for `name` on the test PATH.
  void install(const std::string& name) {
    // The link is resolved first, because /proc/self/exe means a different file in each process
    // that follows it. create_symlink throws if the name already exists.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), bin / name);
  }
  // The stand-in's report, once it has written one.
  std::vector<std::string> awaitReport() {
    // Waits at most 1000 x 10 ms, about ten seconds. If no report appears, the stream fails to
    // open and the result is empty, which callers must check before reading lines[0].
    for (int i = 0; i < 1000 && !fs::exists(report); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> lines;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Matches whole lines, so "arg --tab=3" is not satisfied by "arg --tab=30".
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path root, bin, report;
  std::string savedPath;
  qtb::PosixProcessLauncher launcher;
};

TEST_F(ProcessLauncherTest, AudioDevicesOpensTheMixerOnItsOutputDevicesPageDetached) {
  VT_SKIP_UNDER_EMULATOR(
      "the program's own launcher starts tools of this build, which only binfmt_misc would run");
  install("pavucontrol");
  const int inheritable = open("/dev/null", O_RDONLY);  // no close-on-exec: must still not leak
  ASSERT_GE(inheritable, 0);
  ASSERT_TRUE(launcher.start(SystemTool::AudioDevices));
  // Closed only after the start, so the descriptor was open at the moment the tool was launched.
  close(inheritable);
  const std::vector<std::string> lines = awaitReport();
  ASSERT_FALSE(lines.empty()) << "the tool did not run";
  EXPECT_EQ(lines[0], "tool pavucontrol");
  EXPECT_TRUE(has(lines, "arg --tab=3"));
  // Only stdin, stdout and stderr, stdin from /dev/null, a session of its own.
  std::vector<std::string> fds;
  for (const std::string& l : lines) {
    if (l.starts_with("fd ")) fds.push_back(l);
  }
  // A leaked descriptor would appear here as a further "fd" entry.
  EXPECT_EQ(fds, (std::vector<std::string>{"fd 0", "fd 1", "fd 2"}));
  EXPECT_TRUE(has(lines, "stdin-null 1"));
  EXPECT_TRUE(has(lines, "session-leader 1"));
  EXPECT_FALSE(has(lines, "ppid " + std::to_string(getpid()))) << "the tool is not our child";
  // Nothing is left for us to reap: no zombie appears.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means there are no children at all. A child still running would have made waitpid
  // return 0, and a zombie would have returned its pid.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessLauncherTest, TheMixerFallsBackToATerminalMixer) {
  VT_SKIP_UNDER_EMULATOR(
      "the program's own launcher starts tools of this build, which only binfmt_misc would run");
  const struct {
    const char* name;
    std::vector<std::string> installed;
    bool starts;
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"pavucontrol", {"pavucontrol", "x-terminal-emulator", "alsamixer"}, true, "pavucontrol", {}},
      {"alsamixer in a terminal",
       {"x-terminal-emulator", "alsamixer"},
       true,
       "x-terminal-emulator",
       {"arg -e", "arg alsamixer"}},
      {"a terminal without alsamixer", {"x-terminal-emulator"}, false, nullptr, {}},
      {"nothing", {}, false, nullptr, {}},
  };
  for (const auto& c : cases) {
    // Start each case clean: a leftover link would make install throw, and an old report would
    // satisfy awaitReport at once with the previous case's lines.
    fs::remove_all(bin);
    fs::create_directory(bin);
    fs::remove(report);
    for (const std::string& name : c.installed) install(name);
    EXPECT_EQ(launcher.start(SystemTool::Mixer), c.starts) << c.name;
    // Rows that must not start have a null tool, which must not reach the std::string below.
    if (!c.starts) continue;
    const std::vector<std::string> lines = awaitReport();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], std::string("tool ") + c.tool) << c.name;
    std::vector<std::string> args;
    for (const std::string& l : lines) {
      if (l.starts_with("arg ")) args.push_back(l);
    }
    // Compares the full list in order, so the pavucontrol row also proves that the mixer is opened
    // without the --tab argument.
    EXPECT_EQ(args, c.args) << c.name;
  }
}

TEST_F(ProcessLauncherTest, AToolThatCannotRunStartsNothing) {
  EXPECT_FALSE(launcher.start(SystemTool::AudioDevices)) << "not installed";
  // A file made by ofstream gets no execute permission, and the temporary stream is closed by the
  // end of the statement.
  std::ofstream(bin / "pavucontrol") << "#!/bin/sh\n";  // present but not executable
  EXPECT_FALSE(launcher.start(SystemTool::AudioDevices));
  EXPECT_FALSE(launcher.start(SystemTool::Mixer));
}

}  // namespace
}  // namespace vt::testing
