// The serial PTT method's line choice and polarity on a pty under the modem-line shim: only the
// chosen lines move, at the chosen polarity, and however the process ends they are left at their
// released level.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_modes.h"
#include "shim_child.h"

namespace vt::testing {
namespace {

class SerialPttLinesTest : public ShimLogTest {
 protected:
  // Each line's levels from the open on, a level that repeats the one before left out: "101"
  // is raised by the open, dropped, raised again.
  std::string levels(bool dtr) const {
    std::string text;
    for (const LineState& s : logged()) {
      const char level = (dtr ? s.dtr : s.rts) ? '1' : '0';
      if (text.empty() || text.back() != level) text += level;
    }
    return text;
  }
};

TEST_F(SerialPttLinesTest, OnlyTheChosenLinesMoveAtTheirPolarityAndRestReleasedAtEveryEnding) {
  const struct {
    const char* options;
    const char* dtr;  // keyed, released, keyed, then the ending; the open raises both first
    const char* rts;
  } lineCases[] = {
      {"", "101010", "101010"}, {",both,invert", "10101", "10101"}, {",rts", "10", "101010"},
      {",dtr", "101010", "10"}, {",dtr,invert", "10101", "10"},     {",rts,invert", "10", "10101"},
  };
  const struct {
    const char* name;
    int signalNumber;     // 0: the command ends the child
    const char* command;  // "exit": exit() with the method held; "return": main returns
  } endings[] = {{"SIGTERM", SIGTERM, nullptr}, {"exit()", 0, "exit"}, {"return", 0, "return"}};

  for (const auto& lines : lineCases) {
    for (const auto& ending : endings) {
      const std::string choice = "serial:" + pty.slavePath() + lines.options;
      SCOPED_TRACE(choice + ", ended by " + ending.name);
      std::filesystem::remove(logPath);
      ShimChild child(1, pty.slavePath(), logPath, errPath, {kPttMethodChildFlag, choice});
      ASSERT_TRUE(child.started());
      ASSERT_EQ(child.answer(), "open") << loggedText();
      ASSERT_EQ(child.send("key"), "ok");
      ASSERT_EQ(child.send("release"), "ok");
      ASSERT_EQ(child.send("key"), "ok");
      if (ending.signalNumber != 0) {
        child.signal(ending.signalNumber);
      } else {
        EXPECT_EQ(child.send(ending.command), "ok");
      }
      child.wait();
      // Nothing is logged after the child has gone: the last levels are the ones the lines keep.
      EXPECT_EQ(levels(true), lines.dtr) << loggedText();
      EXPECT_EQ(levels(false), lines.rts) << loggedText();
    }
  }
}

TEST_F(SerialPttLinesTest, APortThatCannotBeOpenedFailsWithItsName) {
  ShimChild child(1, pty.slavePath(), logPath, errPath,
                  {kPttMethodChildFlag, "serial:/dev/nonexistent-tty,dtr"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.answer(), "failed cannot open the serial port /dev/nonexistent-tty");
  child.wait();
}

}  // namespace
}  // namespace vt::testing
