// The window and the program state as the operator finds them right after start.
#include <array>

#include "common/control_ids.h"
#include "program_fixture.h"

namespace vt::testing {
namespace {

using plat::ControlKind;

TEST_F(ProgramTest, NoticeAboutThePortComesBeforeTheWindowIsVisible) {
  // The fixture's constructor has already opened the program, so the box is on record by now. The
  // assertion protects the access to element 0.
  ASSERT_EQ(ui().messageBoxes().size(), 1u);
  const auto& box = ui().messageBoxes()[0];
  EXPECT_EQ(box.spec.text, "Default comport set to 0\r\nGo to PTT to set up a valid comport");
  EXPECT_EQ(box.spec.caption, "Comport");
  EXPECT_EQ(box.spec.icon, plat::MessageIcon::Information);
  EXPECT_TRUE(box.spec.systemModal);
  // This was recorded when the box came up, while the next check looks at the window now; together
  // they prove the order.
  EXPECT_FALSE(box.anyWindowVisible);
  EXPECT_TRUE(ui().isVisible(window()));
}

TEST_F(ProgramTest, WindowHasItsCaptionSizeIconAndMenu) {
  const auto* w = ui().window(window());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->spec.caption, "Veltrane v1.0");
  EXPECT_EQ(w->spec.clientSize, (plat::Size{810, 255}));
  EXPECT_EQ(w->spec.placement, plat::Placement::CentredOnWorkArea);
  EXPECT_TRUE(w->spec.sizable);
  EXPECT_TRUE(w->hasIcon);
  ASSERT_EQ(w->menu.size(), 3u);
  EXPECT_EQ(w->menu[0].title, "File");
  EXPECT_EQ(w->menu[1].title, "Soundcard");
  EXPECT_EQ(w->menu[2].title, "PTT");
  // The items of all menus are joined into one list in menu order, so an item that moves to
  // another place in the sequence fails the comparison.
  std::vector<std::pair<std::string, int>> items;
  for (const auto& popup : w->menu) {
    for (const auto& item : popup.items) items.emplace_back(item.text, item.commandId);
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"Open file", 650},      {"Save to file", 600},     {"Mixer", 2000},
      {"Audio Devices", 2010}, {"SelectSoundcard", 2020}, {"PTT", 2500}};
  EXPECT_EQ(items, expected);
}

// Every control in creation order (the keyboard order) with its kind, position and caption.
TEST_F(ProgramTest, ControlsStandInCreationOrderWithTheirPlacesAndCaptions) {
  // One expected control. The id is -1 for labels that only carry a caption, so those are told
  // apart by their place in the table.
  struct Row {
    int id;
    ControlKind kind;
    plat::Rect rect;
    const char* text;  // nullptr: not checked (set by start-up, tested elsewhere)
  };
  // The order matters: row i is compared with the i-th control created, so a control added to the
  // window needs its row at the same place.
  const Row rows[] = {
      {500, ControlKind::Graphic, {0, 0, 3604, 96}, nullptr},
      {501, ControlKind::Graphic, {0, 96, 3604, 10}, nullptr},
      {502, ControlKind::Graphic, {10, 200, 600, 28}, nullptr},
      {504, ControlKind::Graphic, {630, 200, 170, 12}, nullptr},
      {-1, ControlKind::Label, {630, 213, 100, 14}, "Repeat interval timer"},
      {2501, ControlKind::Label, {740, 214, 50, 14}, "PTT OFF"},
      {4000, ControlKind::PushButton, {756, 110, 50, 20}, "Reset"},
      {1111, ControlKind::RadioButton, {230, 157, 16, 16}, ""},
      {1112, ControlKind::RadioButton, {265, 157, 16, 16}, ""},
      {1113, ControlKind::RadioButton, {300, 157, 16, 16}, ""},
      {1114, ControlKind::RadioButton, {335, 157, 16, 16}, ""},
      {1115, ControlKind::RadioButton, {370, 157, 16, 16}, ""},
      {-1, ControlKind::Label, {228, 175, 20, 20}, "0dB"},
      {-1, ControlKind::Label, {260, 175, 30, 20}, "-6dB"},
      {-1, ControlKind::Label, {293, 175, 30, 20}, "-12dB"},
      {-1, ControlKind::Label, {328, 175, 30, 20}, "-18dB"},
      {-1, ControlKind::Label, {365, 175, 30, 20}, "-24dB"},
      {1002, ControlKind::PushButton, {7, 110, 60, 20}, "Turn On"},
      {1000, ControlKind::Slider, {420, 157, 362, 25}, nullptr},
      {-1, ControlKind::Label, {550, 180, 66, 15}, "Move window"},
      {1003, ControlKind::ScrollBar, {7, 157, 140, 15}, nullptr},
      {-1, ControlKind::Label, {47, 177, 66, 15}, "Output level"},
      {1004, ControlKind::Label, {157, 157, 37, 15}, "-10dB"},
      {800, ControlKind::Edit, {210, 110, 60, 20}, " 100"},
      {801, ControlKind::PushButton, {270, 110, 40, 20}, "OK"},
      {-1, ControlKind::Label, {210, 134, 90, 15}, "Dot length (ms)"},
      {820, ControlKind::Edit, {320, 110, 60, 20}, " 600"},
      {821, ControlKind::PushButton, {380, 110, 40, 20}, "OK"},
      {-1, ControlKind::Label, {320, 134, 90, 15}, "Number of dots"},
      {900, ControlKind::Edit, {430, 110, 60, 20}, " 10"},
      {901, ControlKind::PushButton, {490, 110, 40, 20}, "OK"},
      {-1, ControlKind::Label, {430, 134, 90, 15}, "Freq spacing (Hz)"},
      {910, ControlKind::Edit, {540, 110, 60, 20}, " 1000"},
      {911, ControlKind::PushButton, {600, 110, 40, 20}, "OK"},
      {-1, ControlKind::Label, {540, 134, 110, 15}, "Centre frequency (Hz)"},
      {995, ControlKind::Edit, {650, 110, 60, 20}, " 600"},
      {996, ControlKind::PushButton, {710, 110, 40, 20}, "OK"},
      {-1, ControlKind::Label, {650, 134, 110, 15}, "Repeat (in dots)"},
      {990, ControlKind::Edit, {84, 113, 110, 15}, ""},
  };
  const auto* w = ui().window(window());
  ASSERT_NE(w, nullptr);
  // Has to end the test on a mismatch, or the loop below could read past the end of the controls.
  ASSERT_EQ(w->controls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& c = w->controls[i];
    SCOPED_TRACE("control #" + std::to_string(i + 1));
    EXPECT_EQ(c.spec.id, rows[i].id);
    EXPECT_EQ(c.spec.kind, rows[i].kind);
    EXPECT_EQ(c.rect, rows[i].rect);
    // A null text skips the check, while an empty string is compared and demands an empty control.
    if (rows[i].text) {
      EXPECT_EQ(c.text, rows[i].text);
    }
  }
  // Tab stops: buttons, options, text boxes and the slider; not the scroll bar or the status box.
  EXPECT_FALSE(control(ids::kLevelScroll).spec.flags & plat::kFlagTabStop);
  EXPECT_FALSE(control(ids::kStatus).spec.flags & plat::kFlagTabStop);
  EXPECT_TRUE(control(ids::kStatus).spec.flags & plat::kFlagReadOnly);
  EXPECT_TRUE(control(ids::kViewSlider).spec.flags & plat::kFlagTabStop);
  EXPECT_TRUE(control(ids::kDotLength).spec.flags & plat::kFlagTabStop);
}

TEST_F(ProgramTest, StartUpStateOfControls) {
  EXPECT_EQ(control(ids::kPttLabel).textColour, 0xFF0000);
  EXPECT_EQ(control(ids::kViewSlider).minimum, 0);
  // The slider's range equals the grid's width in pixels, and its start position of 3000 is the
  // one at which the grid stands at x 0.
  EXPECT_EQ(control(ids::kViewSlider).maximum, 3604);
  EXPECT_EQ(control(ids::kViewSlider).position, 3000);
  EXPECT_EQ(control(ids::kLevelScroll).minimum, 0);
  EXPECT_EQ(control(ids::kLevelScroll).maximum, 100);
  // The same 90 has to appear as the synthesiser's output level, which the test of the plan's
  // start-up state checks.
  EXPECT_EQ(control(ids::kLevelScroll).position, 90);
  const std::array<std::pair<int, plat::Colour>, 5> options = {
      {{1111, 0xFF0000}, {1112, 0xFF0080}, {1113, 0x008001}, {1114, 0x0000FF}, {1115, 0x0080FF}}};
  for (const auto& [id, colour] : options) {
    // Compares each option with whether it is the 0dB one, so exactly one of the five may be
    // checked.
    EXPECT_EQ(control(id).checked, id == ids::kLevel0dB) << id;
    EXPECT_EQ(control(id).textColour, colour) << id;
    // Text and background share one colour, which makes the option a solid patch in the colour of
    // its level.
    EXPECT_EQ(control(id).backgroundColour, colour) << id;
  }
  EXPECT_TRUE(control(ids::kDotLengthOk).enabled);
  EXPECT_FALSE(ui().timerRunning(window(), ids::kDotTimer));
}

TEST_F(ProgramTest, StartUpStateOfThePlan) {
  const TonePlan& plan = program.plan();
  // The upper bound is included: kMaxDot is itself a valid index. ASSERT ends the test at the
  // first wrong dot instead of reporting every one.
  for (int dot = 0; dot <= kMaxDot; ++dot) {
    ASSERT_EQ(plan.tones[dot], 0.0f) << dot;
    ASSERT_EQ(plan.levels[dot], 1.0f) << dot;
  }
  EXPECT_EQ(plan.params.dotLengthMs, 100);
  // The count and the repeat both start at 600, while the Reset button writes 100 and 200, so the
  // two sets of values must not be merged.
  EXPECT_EQ(plan.params.dotCount, 600);
  EXPECT_EQ(plan.params.freqSpacingHz, 10.0f);
  EXPECT_EQ(plan.params.centreFreqHz, 1000);
  EXPECT_EQ(plan.params.repeatDots, 600);
  EXPECT_EQ(program.sequencer().dotIndex, 0);
  EXPECT_EQ(program.editor().viewPosition(), 3000);
  // Code 1 is 0dB, matching the option that is checked at start-up.
  EXPECT_EQ(program.editor().currentLevelCode(), 1);
  EXPECT_EQ(program.synth().outputLevel, 90.0f);
  EXPECT_EQ(program.synth().amplitude, 10362);
  EXPECT_EQ(program.synth().gain, 1.0f);
  EXPECT_EQ(program.streamer().outputDeviceIndex, 0);
  // Opening the window claims neither the sound device nor the PTT port; both are still closed
  // here.
  EXPECT_FALSE(program.streamer().isOpen());
  EXPECT_FALSE(program.ptt().isOpen());
}

TEST_F(ProgramTest, GraphicControlsShowTheirFirstDrawing) {
  // Ruler background away from the labels, the overview's dark blue below the green bar, the
  // white progress bar, a white odd grid column.
  EXPECT_EQ(ui().shownPixel(window(), ids::kRuler, 30, 9), 0xFFFFE0u);
  // This and the next check use the same column, which lies within the 600 dots: the bar covers
  // the top of the overview and leaves the bottom dark blue.
  EXPECT_EQ(ui().shownPixel(window(), ids::kOverview, 300, 27), 0xA40000u);
  EXPECT_EQ(ui().shownPixel(window(), ids::kOverview, 300, 2), 0x00FF00u);
  EXPECT_EQ(ui().shownPixel(window(), ids::kProgress, 100, 6), 0xFFFFFFu);
  // A dot is 6 pixels wide, as dot 500 starts at pixel 3000, so x 9 falls in dot 1, an odd column,
  // and x 12 in dot 2, an even one.
  EXPECT_EQ(ui().shownPixel(window(), ids::kGrid, 9, 50), 0xFFFFFFu);
  EXPECT_EQ(ui().shownPixel(window(), ids::kGrid, 12, 20), 0xEBEBEBu);
  // Same even column as above but at y 47, beside the middle of the 96 pixel high grid, where the
  // grey is darker.
  EXPECT_EQ(ui().shownPixel(window(), ids::kGrid, 12, 47), 0xC0C0C0u);
}

TEST_F(ProgramTest, EnterInATextBoxAppliesNothingAndEscapeCloses) {
  ui().typeText(window(), ids::kDotLength, "250");
  // The key goes to the control with the focus, so the focus is set explicitly to make Enter
  // arrive in the text box.
  ui().setFocus(window(), ids::kDotLength);
  ui().pressKey(window(), plat::Key::Enter);
  // Still the start-up value: typed text reaches the plan through the OK button, not through
  // Enter.
  EXPECT_EQ(program.plan().params.dotLengthMs, 100);
  EXPECT_TRUE(ui().exists(window()));
  // The focus is still in the text box, so Escape has to work from there as well. With nothing
  // being transmitted, the window is gone as soon as the key press returns.
  ui().pressKey(window(), plat::Key::Escape);
  EXPECT_FALSE(ui().exists(window()));
}

}  // namespace
}  // namespace vt::testing
