// The real serial path on a pty: a child process holds the PTT port through the Qt backend while
// an LD_PRELOAD shim emulates the pty's modem lines and logs every change. The log shows what a
// transmitter wired to DTR and RTS would have seen, up to the moment the child is gone.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_modes.h"
#include "shim_child.h"

namespace vt::testing {
namespace {

constexpr int kPort = 4;  // any of 1..9: the environment points it at the pty

// A PTT child on the pty (see runPttChild).
class PttChild : public ShimChild {
 public:
  PttChild(const std::string& devicePath, const std::string& logPath, const std::string& errPath)
      : ShimChild(kPort, devicePath, logPath, errPath, {kPttChildFlag, std::to_string(kPort)}) {}
};

class SerialLinesTest : public ShimLogTest {};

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
