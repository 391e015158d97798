// The main window's own commands: parameter fields, Reset, the view slider and closing.
#include <filesystem>
#include <map>

#include "common/control_ids.h"
#include "plan/tone_file_test_support.h"
#include "program_fixture.h"

namespace vt::testing {
namespace {

// One table serves three fields, because dot length, repeat and centre frequency have to read text
// alike. Halves go to the even neighbour (2.5 gives 2, 3.5 gives 4), reading stops at the first
// character that does not fit (" 12abc" gives 12), and &H starts a hexadecimal number (6 * 16 + 4
// = 100). Text without a number gives 0, and a value too large for 32 bits gives the lowest
// int32_t.
TEST_F(ProgramTest, IntegerFieldsRoundHalfToEvenAndTakeWhatTheTextLeadsWith) {
  const struct {
    const char* typed;
    int32_t expected;
  } cases[] = {{"2.5", 2},    {"3.5", 4},     {"-2.5", -2},  {"abc", 0},
               {"1e3", 1000}, {" 12abc", 12}, {"&H64", 100}, {"99999999999", -2147483648}};
  for (const auto& c : cases) {
    typeAndClick(ids::kDotLength, c.typed, ids::kDotLengthOk);
    EXPECT_EQ(program.plan().params.dotLengthMs, c.expected) << c.typed;
    typeAndClick(ids::kRepeat, c.typed, ids::kRepeatOk);
    EXPECT_EQ(program.plan().params.repeatDots, c.expected) << c.typed;
    typeAndClick(ids::kCentreFreq, c.typed, ids::kCentreFreqOk);
    EXPECT_EQ(program.plan().params.centreFreqHz, c.expected) << c.typed;
  }
}

TEST_F(ProgramTest, DotCountIsCappedAtSixHundredAndTheBoxRewritten) {
  typeAndClick(ids::kDotCount, "700", ids::kDotCountOk);
  EXPECT_EQ(program.plan().params.dotCount, 600);
  // A number that is not negative is written with a blank where the minus sign would stand, hence
  // " 600" here but "-5" below.
  EXPECT_EQ(text(ids::kDotCount), " 600");
  typeAndClick(ids::kDotCount, "-5", ids::kDotCountOk);
  // The cap works upwards only; a negative count is stored as typed.
  EXPECT_EQ(program.plan().params.dotCount, -5);
  EXPECT_EQ(text(ids::kDotCount), "-5");
}

TEST_F(ProgramTest, SpacingKeepsItsFractionAndRedrawsNothing) {
  // The count is compared with its value before the click, since drawing at start-up may already
  // have raised it.
  const int repaintsBefore = control(ids::kGrid).repaints;
  typeAndClick(ids::kFreqSpacing, "12.5", ids::kFreqSpacingOk);
  // 12.5 has an exact binary form, so comparing the floats for equality is sound.
  EXPECT_EQ(program.plan().params.freqSpacingHz, 12.5f);
  EXPECT_EQ(control(ids::kGrid).repaints, repaintsBefore);
}

TEST_F(ProgramTest, ApplyingTheDotCountRedrawsAndRestoresTheZeroDecibelLevel) {
  ui().click(window(), ids::kLevel12dB);
  // The level codes are not indexes: 0dB is 1, -6dB is 2, -12dB is 4 and -24dB is 16.
  EXPECT_EQ(program.editor().currentLevelCode(), 4);
  typeAndClick(ids::kDotCount, "50", ids::kDotCountOk);
  EXPECT_EQ(program.editor().currentLevelCode(), 1);
  EXPECT_TRUE(control(ids::kLevel0dB).checked);
  EXPECT_FALSE(control(ids::kLevel12dB).checked);
  // The overview's green bar now ends at column 48.
  EXPECT_EQ(ui().shownPixel(window(), ids::kOverview, 48, 2), 0x00FF00u);
  // Colours are written blue, green, red from the high byte down, so 0xA40000 is the dark blue
  // background that follows the bar.
  EXPECT_EQ(ui().shownPixel(window(), ids::kOverview, 49, 2), 0xA40000u);
}

TEST_F(ProgramTest, ResetClearsThePatternAndWritesTheResetValues) {
  // The dot goes straight into the plan without passing through the editor; with the changed dot
  // length it gives Reset something to undo.
  program.plan().placeDot(42, 8, 4);
  typeAndClick(ids::kDotLength, "300", ids::kDotLengthOk);
  ui().click(window(), ids::kReset);
  EXPECT_EQ(text(ids::kDotLength), " 100");
  // Reset does not bring back the start-up values: it sets 100 dots and a repeat of 200, where
  // start-up has 600 for both.
  EXPECT_EQ(text(ids::kDotCount), " 100");
  EXPECT_EQ(text(ids::kFreqSpacing), " 10");
  EXPECT_EQ(text(ids::kCentreFreq), " 1000");
  EXPECT_EQ(text(ids::kRepeat), " 200");
  const PlanParams& p = program.plan().params;
  // The boxes and the plan are checked separately, because text written into a box does not by
  // itself reach the plan.
  EXPECT_EQ(p.dotLengthMs, 100);
  EXPECT_EQ(p.dotCount, 100);
  EXPECT_EQ(p.repeatDots, 200);
  EXPECT_EQ(program.plan().tones[42], 0.0f);
  EXPECT_EQ(program.plan().levels[42], 1.0f);
  // Before any transmission, Reset does not start one.
  EXPECT_FALSE(program.streamer().isOpen());
  EXPECT_FALSE(ui().timerRunning(window(), ids::kDotTimer));
}

TEST_F(ProgramTest, ResetDuringATransmissionStopsIt) {
  ui().click(window(), ids::kTurnOn);
  // Half of a 100 ms dot, so Reset comes in the middle of a dot.
  desk.advance(50);
  ASSERT_EQ(text(ids::kTurnOn), "Turn Off");
  ui().click(window(), ids::kReset);
  // The PTT label changes within the click itself; the button caption and the closed device are
  // checked only after the clock has moved on.
  EXPECT_EQ(text(ids::kPttLabel), "PTT OFF");
  desk.advance(50);
  EXPECT_EQ(text(ids::kTurnOn), "Turn On");
  EXPECT_FALSE(program.streamer().isOpen());
  // A Reset after the stop starts nothing.
  ui().click(window(), ids::kReset);
  desk.advance(50);
  EXPECT_FALSE(program.streamer().isOpen());
}

// The save command's boxes run modal loops: a transmission goes on ticking and streaming, sample
// after sample, while the operator thinks about the question or reads the failure.
TEST_F(ProgramTest, TransmissionGoesOnWhileTheSaveBoxesWait) {
  TempDir dir;
  writeFile(dir / "beacon.txt", "old\r\n");
  ui().click(window(), ids::kTurnOn);
  desk.advance(50);
  ASSERT_TRUE(program.streamer().isOpen());
  // Both paths make the save command show a message box. The directory of the second one is never
  // created here.
  for (const std::string& chosen : {dir / "beacon.old.txt", dir / "missing/beacon.txt"}) {
    SCOPED_TRACE(chosen);
    // Taken anew in each round, since the transmission started above runs on through both.
    const int32_t dotBefore = program.sequencer().dotIndex;
    const int64_t startUs = desk.nowUs();
    // The answer and the hook have to be in place before the menu is chosen, because the command
    // runs its dialogs to the end before chooseMenu returns.
    ui().answerNextFileDialog(chosen);
    // The clock moves while the box is still open, so whatever plays in this second plays during
    // the modal loop.
    ui().onNextMessageBox([this] { desk.advance(1000); });

    ui().chooseMenu(window(), ids::kMenuSave);

    EXPECT_EQ(program.sequencer().dotIndex, dotBefore + 10) << "ten dots of 100 ms went by";
    // Stops the test before back() is called on an empty list, which would be undefined.
    ASSERT_FALSE(desk.wave().played().empty());
    // Times are in microseconds: the last sound has to start no more than 10 ms before the end of
    // the second spent in the box.
    EXPECT_GE(desk.wave().played().back().timeUs, startUs + 990'000) << "the sound went on";
    EXPECT_EQ(text(ids::kTurnOn), "Turn Off");
  }
  EXPECT_EQ(readFile(dir / "beacon.txt"), "old\r\n");
}

// The level options are one group: an arrow key selects the next level as a click would.
TEST_F(ProgramTest, ArrowKeyOnTheLevelOptionsChangesTheLevel) {
  ui().click(window(), ids::kLevel0dB);  // the focus on "0dB"
  ui().pressKey(window(), plat::Key::Right);
  EXPECT_TRUE(control(ids::kLevel6dB).checked);
  EXPECT_FALSE(control(ids::kLevel0dB).checked);
  EXPECT_EQ(program.editor().currentLevelCode(), 2);
  ui().leftClick(window(), 250, 48);
  // The drawn colour proves that the editor paints with the level chosen by key, not just that the
  // option looks selected.
  EXPECT_EQ(ui().shownPixel(window(), ids::kGrid, 252, 48), 0xFF0080u) << "the -6dB violet";
  ui().pressKey(window(), plat::Key::Left);
  // The first Left goes from -6dB to 0dB, the second from the first option round to the last.
  ui().pressKey(window(), plat::Key::Left);  // wraps to "-24dB"
  EXPECT_TRUE(control(ids::kLevel24dB).checked);
  EXPECT_EQ(program.editor().currentLevelCode(), 16);
}

TEST_F(ProgramTest, SliderMovesTheGridOnlyWhileTheThumbIsDragged) {
  ui().dragThumb(window(), ids::kViewSlider, 0);
  EXPECT_EQ(program.editor().viewPosition(), 0);
  // The grid's x is the slider position minus 3000, so 0 gives -3000 and 3000 gives 0. The ruler
  // moves by the same amount, or its labels would no longer match the dots.
  EXPECT_EQ(ui().controlRect(window(), ids::kGrid), (plat::Rect{-3000, 0, 3604, 96}));
  EXPECT_EQ(ui().controlRect(window(), ids::kRuler), (plat::Rect{-3000, 96, 3604, 10}));
  // Dot 500 stands at window x 0; the grid ends at x 603.
  ui().mouseMove(window(), 0, 48);
  EXPECT_EQ(text(ids::kStatus), "Tone =  0  Dot =  500");

  ui().scroll(window(), ids::kViewSlider, plat::kScrollPageRight);
  // Paging moves the thumb, yet the view position and the grid stay where the last drag left them.
  EXPECT_NE(control(ids::kViewSlider).position, 0);
  EXPECT_EQ(program.editor().viewPosition(), 0);
  EXPECT_EQ(ui().controlRect(window(), ids::kGrid).x, -3000);

  ui().dragThumb(window(), ids::kViewSlider, 3000);
  EXPECT_EQ(ui().controlRect(window(), ids::kGrid).x, 0);
}

// The window ends only from the device's closed event: the reset hands every buffer back, the
// device closes, and its close event ends the window, all before the clock moves on.
TEST_F(ProgramTest, ClosingDuringATransmissionEndsTheWindowThroughTheDeviceClose) {
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "close box");
    // Each way of closing gets its own desktop and program, because the first one ends its window.
    // The desktop is declared first so that it outlives the program using it.
    sim::SimDesktop d;
    MainWindow p(d.desktop());
    p.open();
    d.toolkit().click(p.window(), ids::kTurnOn);
    d.advance(30);
    if (byEscape) {
      d.toolkit().pressKey(p.window(), plat::Key::Escape);
    } else {
      d.toolkit().closeBox(p.window());
    }
    // The clock is not advanced after the key or the click, so the whole chain down to the end of
    // the window has to run within that one call.
    EXPECT_FALSE(d.toolkit().exists(p.window()));
    EXPECT_TRUE(p.streamer().closeRequested);
    EXPECT_FALSE(p.streamer().isOpen());
    std::vector<sim::SimWave::Event::Kind> tail;
    for (const auto& e : d.wave().events()) {
      // Writes, refills and failed closes are left out, so that only the order of the steps that
      // succeed is compared: open, reset, close.
      const bool attempt = e.kind == sim::SimWave::Event::Write ||
                           e.kind == sim::SimWave::Event::Refill ||
                           e.kind == sim::SimWave::Event::CloseFailed;
      if (!attempt) tail.push_back(e.kind);
    }
    const std::vector<sim::SimWave::Event::Kind> expected = {
        sim::SimWave::Event::Open, sim::SimWave::Event::Reset, sim::SimWave::Event::Close};
    EXPECT_EQ(tail, expected);
  }
}

}  // namespace
}  // namespace vt::testing

namespace vt::testing {
namespace {

TEST_F(ProgramTest, PortPromptShowsTheDeviceBehindEachPortBesideItsName) {
  // The device has to be there before the prompt opens, since the list is read while the prompt is
  // up.
  desk.serial().setPresent(3, true);
  // The lists are copied out of the prompt while it is open and checked once Escape has closed it.
  std::map<int, std::string> hints;
  std::vector<std::string> items;
  ui().onNextModal([&](plat::WindowId box) {
    const auto* combo = ui().control(box, ids::kInputCombo);
    // A failed ASSERT leaves only this lambda, not the test, so the checks after the menu call
    // would still run on empty copies.
    ASSERT_NE(combo, nullptr);
    hints = combo->itemHints;
    items = combo->items;
    ui().pressKey(box, plat::Key::Escape);
  });
  ui().chooseMenu(window(), ids::kMenuPtt);
  // The item's index is the port number here; at() throws if the list is too short.
  EXPECT_EQ(items.at(3), "COM3");
  // Comparing the whole map also proves that no other port carries a hint.
  EXPECT_EQ(hints, (std::map<int, std::string>{{3, "/dev/ttySIM3"}}));
}

}  // namespace
}  // namespace vt::testing
