// The modem-line shim itself, driven by plain system calls: it must tell the truth about the
// lines whichever process changes them, and lose a port the way a real tty does.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_modes.h"
#include "shim_child.h"

namespace vt::testing {
namespace {

constexpr int kPort = 5;  // unused by the line child, which opens the device it is given

class LineChild : public ShimChild {
 public:
  LineChild(const std::string& devicePath, const std::string& logPath, const std::string& errPath)
      : ShimChild(kPort, devicePath, logPath, errPath, {kLineChildFlag, devicePath}) {}
};

class PtyShimTest : public ShimLogTest {
 protected:
  std::string events() const {
    std::string text;
    for (const LineState& s : logged()) text += s.text() + "\n";
    return text;
  }
};

TEST_F(PtyShimTest, LinesSetByAnotherProcessAreTheOnesTheLastCloseReports) {
  // As under Wine, where one process opens the port and another sets its lines.
  LineChild child(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.answer(), "open");
  ASSERT_EQ(child.send("no-hangup"), "ok");  // so that the close reports the lines as they are
  ASSERT_EQ(child.send("bic-elsewhere"), "ok");
  // The other process's close was not the device's last.
  EXPECT_EQ(events(), "open D+R+\nbic D-R-\n");
  EXPECT_EQ(child.send("get"), "D-R-");
  ASSERT_EQ(child.send("close"), "ok");
  EXPECT_EQ(events(), "open D+R+\nbic D-R-\nclose D-R-\n");
}

TEST_F(PtyShimTest, AKilledHolderDoesNotKeepTheDeviceOpen) {
  {
    LineChild killed(pty.slavePath(), logPath, errPath);
    ASSERT_TRUE(killed.started());
    ASSERT_EQ(killed.answer(), "open");
    killed.signal(SIGKILL);
    killed.wait();
  }
  LineChild next(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(next.started());
  ASSERT_EQ(next.answer(), "open");
  ASSERT_EQ(next.send("bic"), "ok");
  ASSERT_EQ(next.send("close"), "ok");
  const std::vector<LineState> states = logged();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().text(), "close D-R-") << events();
}

TEST_F(PtyShimTest, AHungUpPtyAnswersEveryLineCallWithAnInputOutputError) {
  LineChild child(pty.slavePath(), logPath, errPath);
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.answer(), "open");
  ASSERT_EQ(child.send("bic"), "ok");
  ASSERT_EQ(child.send("bis"), "ok");
  pty.hangUp();
  const std::string eio = std::string("error ") + strerrordesc_np(EIO);
  EXPECT_EQ(child.send("get"), eio);
  EXPECT_EQ(child.send("bic"), eio);
  EXPECT_EQ(child.send("bis"), eio);
  ASSERT_EQ(child.send("close"), "ok");
  // The device took its lines with it; the calls that failed changed nothing.
  EXPECT_EQ(events(), "open D+R+\nbic D-R-\nbis D+R+\nclose D-R-\n");
}

}  // namespace
}  // namespace vt::testing
