// The wave stream: opening, keeping 148 buffers queued, stopping, and closing the window.
#include <gtest/gtest.h>

#include <algorithm>

#include "transmit_fixture.h"

namespace vt::testing {
namespace {

using Event = sim::SimWave::Event;

// Counts over the whole event log, which is not cleared between transmissions, so a test that
// opens the device twice expects totals of 2.
int countEvents(const sim::SimWave& wave, Event::Kind kind) {
  return static_cast<int>(std::count_if(wave.events().begin(), wave.events().end(),
                                        [kind](const Event& e) { return e.kind == kind; }));
}

// The three values in a row change at different moments: the stream counts as open from the press
// itself, while the caption turns only when the device's open or close event is handled. Tests
// therefore check a state before and after desk.settle().
class WaveStreamerTest : public TransmitTest {
 protected:
  // One row of the stream's state table.
  void expectState(bool open, bool stopFlag, const std::string& turnOnCaption,
                   const std::string& context) {
    EXPECT_EQ(program.streamer().isOpen(), open) << context;
    // The flag stays set after the close, so a closed stream reads false at start-up but true
    // after a stop.
    EXPECT_EQ(program.streamer().stopFlag, stopFlag) << context;
    EXPECT_EQ(caption(), turnOnCaption) << context;
  }
};

TEST_F(WaveStreamerTest, WalksClosedOpeningStreamingStoppingClosed) {
  expectState(false, false, "Turn On", "closed at start");
  pressTurnOnOnly();
  expectState(true, false, "Turn On", "opening");
  // The press only asks for the device; the buffers go out when its open event is handled.
  EXPECT_EQ(desk.wave().queuedBuffers(), 0);

  desk.settle();
  expectState(true, false, "Turn Off", "streaming");
  EXPECT_EQ(desk.wave().queuedBuffers(), 148);
  // 1000 ms is more than four times the 214.8 ms queue, so the count can hold only if buffers are
  // reused.
  desk.advance(1000);
  EXPECT_EQ(desk.wave().queuedBuffers(), 148) << "every returned buffer is queued again";
  EXPECT_EQ(desk.wave().underrunCount(), 0u);

  pressTurnOnOnly();
  expectState(true, true, "Turn Off", "stopping");
  // A stop while streaming closes without the clock being advanced: the queued sound is dropped,
  // not played out.
  desk.settle();
  expectState(false, true, "Turn On", "closed after the stop");
  EXPECT_EQ(countEvents(desk.wave(), Event::Close), 1);
}

TEST_F(WaveStreamerTest, BuffersAreWrittenInOrderAndRefilledByTheDeviceInPlayOrder) {
  clickTurnOn();
  std::vector<int> firstWrites;
  // The detail of a Write or Refill event is the buffer's index.
  for (const Event& e : desk.wave().events()) {
    if (e.kind == Event::Write) firstWrites.push_back(e.detail);
  }
  ASSERT_EQ(firstWrites.size(), 148u);
  for (int k = 0; k < 148; ++k) EXPECT_EQ(firstWrites[static_cast<size_t>(k)], k);
  // About 2.9 ms, enough for buffers 0 and 1 to come back, so the newest event is the refill of 1.
  desk.advance(2 * 64 * 1000.0 / 44100);  // two buffers played
  EXPECT_EQ(countEvents(desk.wave(), Event::Write), 148) << "written once, at the open";
  EXPECT_EQ(desk.wave().events().back().kind, Event::Refill);
  EXPECT_EQ(desk.wave().events().back().detail, 1);
}

TEST_F(WaveStreamerTest, PressDuringOpeningOrStoppingActsAsAStop) {
  // A stop before the open event: the 148 buffers still go out, play out, and the last one
  // to come back closes the device.
  pressTurnOnOnly();
  // The stream already counts as open here, so this press sets the stop flag instead of opening
  // again.
  pressTurnOnOnly();
  expectState(true, true, "Turn On", "opening, stop pressed");
  desk.settle();
  expectState(true, true, "Turn Off", "stopping after the open event");
  // The two advances bracket the 214.8 ms queue: at 212.8 ms sound is left, at 216.8 ms it has run
  // out.
  desk.advance(kQueueMs - 2);
  EXPECT_TRUE(program.streamer().isOpen()) << "still playing out";
  desk.advance(4);
  expectState(false, true, "Turn On", "closed after playing out");

  // A press while stopping stops again and opens nothing.
  clickTurnOn();
  pressTurnOnOnly();
  pressTurnOnOnly();
  expectState(true, true, "Turn Off", "stopping, pressed again");
  desk.settle();
  expectState(false, true, "Turn On", "closed");
  // Five presses in all give two opens; had any press during opening or stopping started a stream,
  // there would be more.
  EXPECT_EQ(countEvents(desk.wave(), Event::Open), 2);
  EXPECT_EQ(countEvents(desk.wave(), Event::Close), 2);
}

TEST_F(WaveStreamerTest, NoSampleIsPlayedAfterTurnOff) {
  clickTurnOn();
  desk.advance(500);
  const int64_t offUs = desk.nowUs();
  const size_t playedBefore = desk.wave().played().size();
  pressTurnOnOnly();
  EXPECT_EQ(caption(), "Turn Off") << "until the device has closed";
  // Longer than the 214.8 ms queue, so any buffer left behind by the stop would have been heard by
  // now.
  desk.advance(500);
  EXPECT_EQ(caption(), "Turn On");
  EXPECT_EQ(desk.wave().played().size(), playedBefore);
  EXPECT_LT(desk.wave().played().back().timeUs, offUs);
}

TEST_F(WaveStreamerTest, FailedOpenShowsTheErrorAndStaysClosed) {
  const struct {
    const char* name;
    bool openFails;
    int deviceIndex;
  } cases[] = {{"device refuses", true, 0}, {"no such device", false, 5}};
  // Both rows run on one program, so boxes and beeps are counted against the totals before the
  // press. The second row lets opens succeed again, leaving the device index of 5 as the only
  // cause of failure.
  for (const auto& c : cases) {
    desk.wave().setOpenFails(c.openFails);
    program.streamer().outputDeviceIndex = c.deviceIndex;
    const size_t boxesBefore = ui().messageBoxes().size();
    const size_t beepsBefore = ui().beeps().size();
    clickTurnOn();
    ASSERT_EQ(ui().messageBoxes().size(), boxesBefore + 1) << c.name;
    const auto& box = ui().messageBoxes().back().spec;
    EXPECT_EQ(box.text, "Error opening waveform audio device!") << c.name;
    EXPECT_EQ(box.caption, "Generator") << c.name;
    EXPECT_EQ(box.icon, plat::MessageIcon::Exclamation) << c.name;
    ASSERT_EQ(ui().beeps().size(), beepsBefore + 1) << c.name;
    EXPECT_EQ(ui().beeps().back(), plat::MessageIcon::Exclamation) << c.name;
    expectState(false, false, "Turn On", c.name);
    // The sequencer stays idle: not keyed, no timer, the dot length can be applied.
    expectPtt(false, c.name);
    EXPECT_FALSE(ui().timerRunning(window(), ids::kDotTimer)) << c.name;
    EXPECT_TRUE(control(ids::kDotLengthOk).enabled) << c.name;
    // Time passes so that a timer started by mistake would move the dot index off 0.
    desk.advance(300);
    EXPECT_EQ(program.sequencer().dotIndex, 0) << c.name;
  }
}

TEST_F(WaveStreamerTest, ClosingTheWindowWaitsForTheDeviceToClose) {
  clickTurnOn();
  desk.advance(300);
  // The message is sent without letting the device's events through, so the window must outlive
  // the request; closeRequested holds it until the device's close event ends the window.
  ui().sendMessage(window(), {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
  EXPECT_FALSE(ui().window(window())->ended);
  EXPECT_TRUE(program.streamer().closeRequested);
  desk.settle();
  EXPECT_TRUE(ui().window(window())->ended);
  EXPECT_EQ(caption(), "Turn On");
}

}  // namespace
}  // namespace vt::testing
