// The transmitter is keyed only while sound goes out: a failed open, a device that fails or
// stalls while transmitting, and a busy window, each with virtual time passing while a box is
// open or the device misbehaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "transmit_fixture.h"

namespace vt::testing {
namespace {

class KeyingSafetyTest : public TransmitTest {
 protected:
  // 100 ms dots, a pattern of 4, a cycle of 9: keyed again at dot 7, 0.7 s after "Turn On".
  KeyingSafetyTest() {
    PlanParams& p = program.plan().params;
    p.dotLengthMs = 100;
    p.dotCount = 4;
    p.repeatDots = 8;
  }
  // Whether any line was raised at or after `sinceUs`.
  bool raisedSince(int64_t sinceUs) {
    const auto& changes = desk.serial().lineChanges();
    return std::any_of(changes.begin(), changes.end(),
                       [sinceUs](const auto& c) { return c.raised && c.timeUs >= sinceUs; });
  }
  // The program is idle, released and ready for another "Turn On".
  void expectIdle(const std::string& context) {
    expectPtt(false, context);
    EXPECT_EQ(caption(), "Turn On") << context;
    EXPECT_FALSE(program.streamer().isOpen()) << context;
    EXPECT_FALSE(ui().timerRunning(window(), ids::kDotTimer)) << context;
    EXPECT_TRUE(control(ids::kDotLengthOk).enabled) << context;
    EXPECT_EQ(program.sequencer().dotIndex, 0) << context;
  }
};

TEST_F(KeyingSafetyTest, FailedTurnOnNeverKeysWhileTheOperatorReadsTheBox) {
  desk.wave().setOpenFails(true);
  bool timerRanUnderTheBox = true;
  ui().onNextMessageBox([&] {
    timerRanUnderTheBox = ui().timerRunning(window(), ids::kDotTimer);
    desk.advance(5000);  // the key-up dots 7 and 8 would have come after 0.7 s
  });
  const int64_t pressUs = desk.nowUs();
  clickTurnOn();
  ASSERT_EQ(ui().messageBoxes().size(), 2u);  // the start-up notice, then the error
  EXPECT_EQ(ui().messageBoxes().back().spec.text, "Error opening waveform audio device!");
  EXPECT_FALSE(timerRanUnderTheBox);
  EXPECT_GE(desk.nowUs() - pressUs, 5'000'000);
  desk.advance(1000);
  EXPECT_FALSE(raisedSince(pressUs));
  expectIdle("after the error box");

  // The next "Turn On" with a working device transmits.
  desk.wave().setOpenFails(false);
  clickTurnOn();
  expectPtt(true, "Turn On after the failure");
  EXPECT_EQ(caption(), "Turn Off");
}

TEST_F(KeyingSafetyTest, FailedDeviceReleasesAtOnceStopsAndSaysWhy) {
  const struct {
    const char* name;
    void (*fail)(sim::SimWave&);
    int64_t reportedAfterUs;  // from the fault to the device's report
    const char* cause;
  } cases[] = {
      {"the host went away", [](sim::SimWave& w) { w.failDevice(plat::WaveFailure::HostGone); }, 0,
       "the sound server or the sound device has gone away"},
      {"a stream error", [](sim::SimWave& w) { w.failDevice(plat::WaveFailure::StreamError); }, 0,
       "the sound device reported an error"},
      {"the device stalls", [](sim::SimWave& w) { w.setReturnsBuffers(false); },
       plat::kWaveStallMs * 1000, "the sound device stopped playing"},
  };
  for (const auto& c : cases) {
    clickTurnOn();
    desk.advance(750);  // dot 7: keyed again after the pattern
    ASSERT_TRUE(linesKeyed()) << c.name;
    const size_t boxesBefore = ui().messageBoxes().size();
    const size_t playedBefore = desk.wave().played().size();
    const int64_t faultUs = desk.nowUs();
    c.fail(desk.wave());
    ui().answerNextMessageBoxAfter(3000);
    desk.advance(1000);

    ASSERT_EQ(ui().messageBoxes().size(), boxesBefore + 1) << c.name;
    const auto& shown = ui().messageBoxes().back();
    EXPECT_EQ(shown.spec.caption, "Generator") << c.name;
    EXPECT_EQ(shown.spec.icon, plat::MessageIcon::Exclamation) << c.name;
    EXPECT_TRUE(shown.spec.text.starts_with("Sound output failed: ")) << shown.spec.text;
    EXPECT_NE(shown.spec.text.find(c.cause), std::string::npos) << shown.spec.text;
    EXPECT_EQ(shown.timeUs - faultUs, c.reportedAfterUs) << c.name;
    // Released when the box came up, and never keyed again while it was read.
    const auto& changes = desk.serial().lineChanges();
    const auto release = std::find_if(changes.begin(), changes.end(), [&](const auto& l) {
      return !l.raised && l.timeUs >= faultUs;
    });
    ASSERT_NE(release, changes.end()) << c.name;
    EXPECT_EQ(release->timeUs, shown.timeUs) << c.name;
    EXPECT_FALSE(raisedSince(faultUs)) << c.name;
    EXPECT_LE(desk.wave().played().size() - playedBefore, 1u) << c.name << ": played on";
    expectIdle(c.name);

    // The device works again: so does the next transmission.
    desk.wave().setReturnsBuffers(true);
    clickTurnOn();
    desk.advance(100);
    expectPtt(true, std::string(c.name) + ", next Turn On");
    EXPECT_EQ(caption(), "Turn Off") << c.name;
    clickTurnOn();
    desk.advance(500);
  }
}

TEST_F(KeyingSafetyTest, FailureWhileClosingLetsTheWindowEnd) {
  clickTurnOn();
  desk.advance(300);
  desk.wave().setReturnsBuffers(false);
  ui().pressKey(window(), plat::Key::Escape);
  desk.advance(1000);
  EXPECT_TRUE(ui().window(window())->ended);
  EXPECT_EQ(ui().messageBoxes().size(), 1u) << "only the start-up notice";

  // After a reported failure, Escape still ends the program at once.
  sim::SimDesktop other;
  MainWindow second(other.desktop());
  second.open();
  other.toolkit().click(second.window(), ids::kTurnOn);
  other.advance(200);
  other.wave().failDevice(plat::WaveFailure::HostGone);
  other.advance(100);
  other.toolkit().pressKey(second.window(), plat::Key::Escape);
  EXPECT_TRUE(other.toolkit().window(second.window())->ended);
}

// Closing the window while a prompt is open (the PTT prompt while keyed, or the warning of an
// empty sound card list in front of the sound card dialog) releases the transmitter at once,
// and the prompt goes with the window: nothing waits for an answer, nothing is shown after it,
// and the port is not opened again.
TEST(ClosingWithAPromptOpen, ReleasesAtOnceAndTheWindowTakesThePromptWithIt) {
  constexpr int kPort = 1;
  const struct {
    const char* name;
    bool soundcard;  // false: the PTT prompt
    bool escape;     // false: the close box
  } cases[] = {
      {"PTT prompt, close box", false, false},
      {"PTT prompt, Escape", false, true},
      {"sound card warning, close box", true, false},
      {"sound card warning, Escape", true, true},
  };
  for (const auto& c : cases) {
    sim::SimDesktop desk;
    sim::SimToolkit& ui = desk.toolkit();
    MainWindow program(desk.desktop());
    program.open();
    desk.serial().setPresent(kPort, true);
    program.ptt().pttPortNumber = kPort;
    program.ptt().openPttPort();
    if (c.soundcard) {
      // No device, so nothing transmits: the warning is about the empty list.
      desk.wave().setOutputDevices({});
    } else {
      ui.click(program.window(), ids::kTurnOn);
      desk.advance(300);
      ASSERT_TRUE(desk.serial().dtr(kPort) && desk.serial().rts(kPort)) << c.name;
    }
    const size_t boxesBefore = ui.messageBoxes().size();
    const size_t portEventsBefore = desk.serial().events().size();

    int64_t closeUs = -1;
    plat::WindowId prompt = plat::kNoWindow;
    const auto closeMainWindow = [&] {
      closeUs = desk.nowUs();
      if (c.escape) {
        ui.pressKey(program.window(), plat::Key::Escape);
      } else {
        ui.closeBox(program.window());
      }
      desk.advance(100);
      EXPECT_FALSE(desk.serial().dtr(kPort) || desk.serial().rts(kPort)) << c.name;
      EXPECT_FALSE(ui.exists(program.window())) << c.name;
      if (prompt != plat::kNoWindow) {
        EXPECT_FALSE(ui.exists(prompt)) << c.name;
      }
      desk.advance(1000);  // the key-up dots 7 and 8 would have come meanwhile
    };
    if (c.soundcard) {
      ui.onNextMessageBox(closeMainWindow);
      ui.chooseMenu(program.window(), ids::kMenuSelectSoundcard);
      ASSERT_EQ(ui.messageBoxes().size(), boxesBefore + 1) << c.name;
      EXPECT_EQ(ui.messageBoxes().back().spec.text, "You have no audio output devices!");
      EXPECT_EQ(ui.messageBoxes().back().endedUs, closeUs) << c.name;
      EXPECT_EQ(ui.findWindow("Select soundcard"), nullptr) << c.name << ": shown after all";
    } else {
      ui.onNextModal([&](plat::WindowId box) {
        prompt = box;
        closeMainWindow();
      });
      ui.chooseMenu(program.window(), ids::kMenuPtt);
      EXPECT_EQ(ui.messageBoxes().size(), boxesBefore) << c.name;
    }
    ASSERT_GE(closeUs, 0) << c.name;
    EXPECT_EQ(desk.serial().events().size(), portEventsBefore) << c.name << ": port reopened";
    const auto& changes = desk.serial().lineChanges();
    EXPECT_FALSE(std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return change.raised && change.timeUs >= closeUs;
    })) << c.name;
    EXPECT_EQ(ui.unscriptedModals(), 0) << c.name;
  }
}

// Dots 2 and 4 are loud, the others quiet: the loud stretches of the recording are their
// sounds, and the quiet one between them is dot 3's. The window is busy from the middle of dot
// 2, past the tick of dot 3 (and, for a second, far past the 214.8 ms of queued sound): the
// device refills the buffers heard meanwhile with dot 2, so it sounds longer by the stall
// without a gap, and the late tick starts a whole dot 3.
TEST_F(KeyingSafetyTest, BusyWindowLengthensTheDotInsteadOfCuttingIt) {
  program.plan().params.dotCount = 8;
  for (int dot = 0; dot <= 8; ++dot) {
    program.plan().placeDot(dot, 8, dot == 2 || dot == 4 ? 1 : 16);
  }
  const struct {
    const char* name;
    double busyMs;
    double dot2Ms;
    double untilMs;  // the recording looked at ends before the sound of dot 7 (keyed up, loud)
  } cases[] = {{"not busy", 0, 100, 880},
               {"busy 120 ms across a tick", 120, 170, 950},
               {"busy a second", 1000, 1050, 1830}};
  for (const auto& c : cases) {
    const int64_t onUs = desk.nowUs();
    clickTurnOn();
    desk.advance(250);
    desk.busy(c.busyMs);
    desk.advance(700);
    EXPECT_EQ(desk.wave().underrunCount(), 0u) << c.name;
    // Loud stretches between dot 1's sound and dot 6's, each heard 214.8 ms after its tick.
    std::vector<std::pair<int64_t, int64_t>> loud;
    const auto untilUs = static_cast<int64_t>(c.untilMs * 1000);
    for (const auto& p : desk.wave().played()) {
      const int64_t sinceOnUs = p.timeUs - onUs;
      if (sinceOnUs < 330'000 || sinceOnUs > untilUs || std::abs(int{p.value}) < 2000) continue;
      if (loud.empty() || p.timeUs - loud.back().second > 3000) {
        loud.emplace_back(p.timeUs, p.timeUs);
      } else {
        loud.back().second = p.timeUs;
      }
    }
    ASSERT_EQ(loud.size(), 2u) << c.name;
    const auto ms = [](int64_t fromUs, int64_t toUs) { return (toUs - fromUs) / 1000.0; };
    EXPECT_NEAR(ms(loud[0].first, loud[0].second), c.dot2Ms, 2) << c.name << ": dot 2";
    EXPECT_NEAR(ms(loud[0].second, loud[1].first), 100, 2) << c.name << ": dot 3";
    EXPECT_NEAR(ms(loud[1].first, loud[1].second), 100, 2) << c.name << ": dot 4";
    clickTurnOn();
    desk.advance(500);
  }
}

}  // namespace
}  // namespace vt::testing
