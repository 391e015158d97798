// The program on a simulated desktop with its transmitter on COM1.
#pragma once

#include <string>

#include "app/program_fixture.h"
#include "common/control_ids.h"

namespace vt::testing {

class TransmitTest : public ProgramTest {
 protected:
  static constexpr int kPort = 1;
  static constexpr double kQueueMs = 148 * 64 * 1000.0 / 44100;  // 214.8 ms of queued sound

  TransmitTest() {
    desk.serial().setPresent(kPort, true);
    program.ptt().pttPortNumber = kPort;
    program.ptt().openPttPort();
  }

  // A press of "Turn On" / "Turn Off" that leaves the device's events waiting, as when the
  // operator clicks faster than the device reports.
  void pressTurnOnOnly() {
    ui().sendMessage(
        window(),
        {plat::kMsgCommand, plat::makeWParam(ids::kTurnOn, plat::kNotifyClicked), ids::kTurnOn});
  }
  void clickTurnOn() { ui().click(window(), ids::kTurnOn); }

  std::string caption() { return text(ids::kTurnOn); }
  bool linesKeyed() { return desk.serial().dtr(kPort) && desk.serial().rts(kPort); }
  bool linesReleased() { return !desk.serial().dtr(kPort) && !desk.serial().rts(kPort); }
  // Label and lines agree: "PTT ON" in red with both lines up, or "PTT OFF" in blue with both down.
  void expectPtt(bool keyed, const std::string& context) {
    EXPECT_EQ(text(ids::kPttLabel), keyed ? "PTT ON" : "PTT OFF") << context;
    EXPECT_EQ(control(ids::kPttLabel).textColour, keyed ? 0x0000FF : 0xFF0000) << context;
    EXPECT_EQ(control(ids::kPttLabel).backgroundColour, plat::kSystemColour) << context;
    EXPECT_TRUE(keyed ? linesKeyed() : linesReleased()) << context;
  }
};

}  // namespace vt::testing
