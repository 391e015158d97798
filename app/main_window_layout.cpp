// The main window's controls, colours and menu, in creation order (which is also the keyboard
// order).
#include "app/main_window_layout.h"

#include "common/control_ids.h"

namespace vt {

namespace {

using plat::ControlKind;
using plat::ControlSpec;

constexpr uint32_t kButtonFlags = plat::kFlagTabStop;
constexpr uint32_t kEditFlags = plat::kFlagTabStop | plat::kFlagAutoHScroll | plat::kFlagClientEdge;

// Most labels keep kNoId; one needs an id of its own when code changes it later, as with the PTT
// label and the level readout.
ControlSpec label(const char* text, int x, int y, int w, int h, int id = ids::kNoId,
                  uint32_t flags = plat::kFlagNone) {
  return {ControlKind::Label, id, text, {x, y, w, h}, flags};
}
ControlSpec button(int id, const char* text, int x, int y, int w, int h) {
  return {ControlKind::PushButton, id, text, {x, y, w, h}, kButtonFlags};
}
// Carries no text: create() gives each option a single colour for text and background, and its dB
// caption is a separate label in remainingControls().
ControlSpec option(int id, int x) {
  return {ControlKind::RadioButton, id, "", {x, 157, 16, 16}, plat::kFlagTabStop};
}
// The parameter boxes share one row and size. Being 60 wide, a box at x 210 ends at 270, where its
// OK button begins.
ControlSpec edit(int id, int x) {
  return {ControlKind::Edit, id, "", {x, 110, 60, 20}, kEditFlags};
}

}  // namespace

// Foreground and background are equal in each entry, so a graphic starts as one plain area. The
// grid is far wider than the 810 of the client area, so only part of it shows at a time. The
// ruler's top of 96 is the grid's height, and scrollView() repeats that number when it moves the
// ruler. In 0x00BBGGRR order 0xA40000 is a dark blue with a blue part of 164, the same as the
// icon's background.
const std::array<GraphicFirstState, 4>& graphicFirstStates() {
  static const std::array<GraphicFirstState, 4> states = {{
      {ids::kGrid, {0, 0, 3604, 96}, 0xFFFFFF, 0xFFFFFF},
      {ids::kRuler, {0, 96, 3604, 10}, 0xFFFFE0, 0xFFFFE0},
      {ids::kOverview, {10, 200, 600, 28}, 0xA40000, 0xA40000},
      {ids::kProgress, {630, 200, 170, 12}, 0xFFFFFF, 0xFFFFFF},
  }};
  return states;
}

// Added before the other ordinary controls; create() colours the PTT label by its id straight
// afterwards.
std::vector<plat::ControlSpec> pttLabelControls() {
  return {label("Repeat interval timer", 630, 213, 100, 14),
          label("PTT OFF", 740, 214, 50, 14, ids::kPttLabel)};
}

// The options stand 35 apart, from 0 dB on the left to -24 dB on the right. create() colours them
// by counting up from kLevel0dB, so these controls have to exist before that loop runs.
std::vector<plat::ControlSpec> levelOptionControls() {
  return {button(ids::kReset, "Reset", 756, 110, 50, 20),
          option(ids::kLevel0dB, 230),
          option(ids::kLevel6dB, 265),
          option(ids::kLevel12dB, 300),
          option(ids::kLevel18dB, 335),
          option(ids::kLevel24dB, 370)};
}

// The first five labels are the captions of the level options, placed below them at y 175. Each
// parameter then comes as a box, its OK button and a caption, so the keyboard goes from a box to
// its own button. The level scroll bar and the read-only status box have no tab stop and are
// skipped. The status box is written out in full because edit() would give it the tab stop, size
// and row of a parameter box.
std::vector<plat::ControlSpec> remainingControls() {
  return {
      label("0dB", 228, 175, 20, 20),
      label("-6dB", 260, 175, 30, 20),
      label("-12dB", 293, 175, 30, 20),
      label("-18dB", 328, 175, 30, 20),
      label("-24dB", 365, 175, 30, 20),
      button(ids::kTurnOn, "Turn On", 7, 110, 60, 20),
      {ControlKind::Slider, ids::kViewSlider, "", {420, 157, 362, 25}, plat::kFlagTabStop},
      label("Move window", 550, 180, 66, 15),
      {ControlKind::ScrollBar, ids::kLevelScroll, "", {7, 157, 140, 15}, plat::kFlagNone},
      label("Output level", 47, 177, 66, 15),
      label("", 157, 157, 37, 15, ids::kLevelReadout,
            plat::kFlagSunken | plat::kFlagCentreVertical),
      edit(ids::kDotLength, 210),
      button(ids::kDotLengthOk, "OK", 270, 110, 40, 20),
      label("Dot length (ms)", 210, 134, 90, 15),
      edit(ids::kDotCount, 320),
      button(ids::kDotCountOk, "OK", 380, 110, 40, 20),
      label("Number of dots", 320, 134, 90, 15),
      edit(ids::kFreqSpacing, 430),
      button(ids::kFreqSpacingOk, "OK", 490, 110, 40, 20),
      label("Freq spacing (Hz)", 430, 134, 90, 15),
      edit(ids::kCentreFreq, 540),
      button(ids::kCentreFreqOk, "OK", 600, 110, 40, 20),
      label("Centre frequency (Hz)", 540, 134, 110, 15),
      edit(ids::kRepeat, 650),
      button(ids::kRepeatOk, "OK", 710, 110, 40, 20),
      label("Repeat (in dots)", 650, 134, 110, 15),
      {ControlKind::Edit,
       ids::kStatus,
       "",
       {84, 113, 110, 15},
       plat::kFlagReadOnly | plat::kFlagClientEdge},
  };
}

// An item's id arrives in MainWindow::onCommand as the low word of wParam; an id without a case
// there does nothing.
std::vector<plat::MenuPopup> mainMenu() {
  return {
      {"File", {{"Open file", ids::kMenuOpen}, {"Save to file", ids::kMenuSave}}},
      {"Soundcard",
       {{"Mixer", ids::kMenuMixer},
        {"Audio Devices", ids::kMenuAudioDevices},
        {"SelectSoundcard", ids::kMenuSelectSoundcard}}},
      {"PTT", {{"PTT", ids::kMenuPtt}}},
  };
}

}  // namespace vt
