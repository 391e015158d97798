/*
 * Owns the program's state and routes window messages to the parts that act on them. create()
 * builds the controls, open() hands the toolkit a callback, and from then on messages pass through
 * mainCallback, which runs the start-up, forwards mouse, timer and sound events, and gives
 * commands to onCommand. An edited parameter box takes effect when its OK button is pressed, which
 * copies the text into plan_. Closing releases the transmitter first and ends the window only when
 * the streamer reports that the sound device does not hold it up.
 */
#include "app/main_window.h"

#include "app/level_control.h"
#include "app/main_window_layout.h"
#include "app/program_icon.h"
#include "common/control_ids.h"
#include "common/number_text.h"
#include "common/rounding.h"
#include "dialogs/input_box.h"
#include "dialogs/soundcard_dialog.h"
#include "plan/parameter_boxes.h"

namespace vt {

namespace {

// Equal to the width of the grid and ruler graphics in the layout table. At position 0 the grid's
// left edge is at -3000 and its right edge at 604; at 3604 the left edge itself is at 604.
constexpr int kViewRange = 3604;
constexpr int kViewStart = 3000;  // the grid's left edge stands at viewPosition - 3000

// The order matters: entry n is COMn, and choosePttPort builds a device list that runs parallel to
// this one.
const std::vector<std::string>& pttChoices() {
  static const std::vector<std::string> choices = {"none", "COM1", "COM2", "COM3", "COM4",
                                                   "COM5", "COM6", "COM7", "COM8", "COM9"};
  return choices;
}

}  // namespace

// Members are initialised in the order the header declares them, so a part has to be declared
// after the parts it is given; sequencer_ takes most of the others and comes last of them. window_
// is still kNoWindow here and gets its value in create().
MainWindow::MainWindow(plat::Desktop& desktop)
    : desktop_(desktop),
      toolkit_(desktop.toolkit),
      graphics_(toolkit_),
      editor_(toolkit_, window_, plan_, graphics_),
      views_(window_, plan_, graphics_, editor_, synth_.gain),
      files_(toolkit_, window_, plan_, views_, desktop.files),
      streamer_(toolkit_, desktop.wave, window_, synth_),
      ptt_(desktop.serial),
      sequencer_(toolkit_, window_, plan_, views_, graphics_, synth_, streamer_, ptt_) {}

void MainWindow::create() {
  plat::DialogSpec spec;
  spec.caption = kMainCaption;
  spec.clientSize = kMainClientSize;
  spec.placement = plat::Placement::CentredOnWorkArea;
  spec.sizable = true;
  window_ = toolkit_.createDialog(spec);
  toolkit_.setIcon(window_, programIcon());

  for (const GraphicFirstState& g : graphicFirstStates()) {
    graphics_.createGraphic(window_, g.id, g.rect);
    // The next three calls name no graphic; they act on the one attached here, so this has to
    // precede them.
    graphics_.attachGraphic(window_, g.id, RepaintMode::Buffered);
    graphics_.graphicSetColours(g.foreground, g.background);
    graphics_.graphicClear();
    graphics_.graphicSetWidth(1);
  }

  for (const plat::ControlSpec& c : pttLabelControls()) toolkit_.addControl(window_, c);
  // Colours are 0x00BBGGRR, so 0xFF0000 is blue.
  toolkit_.setColours(window_, ids::kPttLabel, 0xFF0000, plat::kSystemColour);

  for (const plat::ControlSpec& c : levelOptionControls()) toolkit_.addControl(window_, c);
  // Each option in the colour of its level's grid marks, text and background alike.
  for (int i = 0; i < 5; ++i) {
    // The shift gives levels 1, 2, 4, 8 and 16 for 0, -6, -12, -18 and -24 dB. Adding i to
    // kLevel0dB relies on the five option ids being consecutive.
    const plat::Colour colour = levelPalette(static_cast<float>(1 << i)).grid;
    toolkit_.setColours(window_, ids::kLevel0dB + i, colour, colour);
  }

  for (const plat::ControlSpec& c : remainingControls()) toolkit_.addControl(window_, c);
  toolkit_.setMenuBar(window_, mainMenu());
}

void MainWindow::open() {
  create();
  toolkit_.beginModal(window_, [this](plat::WindowId w, const plat::Message& m) {
    const bool handled = mainCallback(w, m);
    // Whatever the message changed of the sound, as a whole: the device refills from it.
    streamer_.publishTone();
    return handled;
  });
}

// The result is 0 however the window ended; main() returns it as the exit status.
int MainWindow::buildMainWindow() {
  open();
  toolkit_.runModalLoop(window_);
  return 0;
}

// The result tells the toolkit whether the message was handled. It is true for the start-up
// message and for a close that still waits for the sound device, and false otherwise, even where a
// message was acted on.
bool MainWindow::mainCallback(plat::WindowId, const plat::Message& message) {
  switch (message.id) {
    case plat::kMsgInitDialog:
      startUp();
      return true;
    case plat::kMsgTimer:
      if (message.wParam == static_cast<uint64_t>(ids::kDotTimer)) sequencer_.onDotTick();
      return false;
    case plat::kMsgHScroll:
      // Both bars send the same message; lParam holds the id of the one that moved.
      if (message.lParam == ids::kViewSlider) scrollView(message.wParam);
      if (message.lParam == ids::kLevelScroll) {
        applyLevelScroll(toolkit_, window_, synth_, message.wParam);
      }
      return false;
    case plat::kMsgCommand:
      return onCommand(message);
    case plat::kMsgWaveOpen:
      streamer_.onDeviceOpened();
      return false;
    case plat::kMsgWaveDone:
      streamer_.onBufferDone(message.lParam);
      return false;
    case plat::kMsgWaveClose:
      streamer_.onDeviceClosed();
      return false;
    case plat::kMsgWaveFailed:
      sequencer_.onSoundFailed(message.lParam);
      return false;
    case plat::kMsgSysCommand:
      if (message.wParam == plat::kSysCommandClose) return requestClose(message);
      return false;
    case plat::kMsgMouseMove:
      editor_.onMouseMove(message.lParam);
      return false;
    case plat::kMsgLButtonDown:
      editor_.onLeftButtonDown(message.lParam);
      return false;
    case plat::kMsgRButtonDown:
      editor_.onRightButtonDown(message.lParam);
      return false;
    default:
      return false;
  }
}

// Puts the plan, the controls and the synthesizer into one matching state, then draws. The drawing
// comes last because views_ was built on the plan, the editor and the gain that are set here.
void MainWindow::startUp() {
  // The wave buffer pool is part of the streamer and exists, zero-filled, from construction.
  ptt_.startPttPort(toolkit_);
  plan_.clearPattern();

  toolkit_.setRange(window_, ids::kViewSlider, 0, kViewRange);
  toolkit_.setPosition(window_, ids::kViewSlider, kViewStart);

  startLevelControl(toolkit_, window_, synth_);

  PlanParams& p = plan_.params;
  // The pattern and its repeat interval start out equal: 600 dots of 100 ms, or 60 seconds.
  p.dotLengthMs = 100;
  p.dotCount = 600;
  p.repeatDots = p.dotCount;
  sequencer_.dotIndex = 0;
  p.freqSpacingHz = 10.0f;
  p.centreFreqHz = 1000;
  writeParameterBoxes(toolkit_, window_, p);

  // The checked option, the gain of 1 and the selected level 1 all stand for 0 dB and have to
  // agree.
  toolkit_.setChecked(window_, ids::kLevel0dB, true);
  editor_.setViewPosition(kViewStart);
  synth_.gain = 1.0f;
  editor_.selectLevel(1);

  views_.drawRuler();
  views_.fullRedraw();
}

// Every branch returns false, the cancel command included, since requestClose answers a command
// message with false.
bool MainWindow::onCommand(const plat::Message& message) {
  const int id = static_cast<int>(plat::lowWord(message.wParam));
  // The three "Soundcard" items do their work and then report the command as not handled.
  switch (id) {
    case ids::kMenuMixer:
      desktop_.process.start(plat::SystemTool::Mixer);
      return false;
    case ids::kMenuAudioDevices:
      desktop_.process.start(plat::SystemTool::AudioDevices);
      return false;
    case ids::kMenuSelectSoundcard:
      SoundcardDialog(toolkit_, desktop_.wave, window_, streamer_.outputDeviceIndex);
      return false;
    case ids::kLevel0dB:
    case ids::kLevel6dB:
    case ids::kLevel12dB:
    case ids::kLevel18dB:
    case ids::kLevel24dB:
      editor_.onLevelOption(id);
      return false;
    case ids::kDotLengthOk:
      applyDotLength();
      return false;
    case ids::kDotCountOk:
      applyDotCount();
      return false;
    case ids::kRepeatOk:
      applyRepeat();
      return false;
    case ids::kFreqSpacingOk:
      applyFreqSpacing();
      return false;
    case ids::kCentreFreqOk:
      applyCentreFreq();
      return false;
    case ids::kMenuPtt:
      choosePttPort();
      return false;
    case ids::kReset:
      resetPlan();
      return false;
    case ids::kMenuOpen:
      files_.onOpen();
      return false;
    case ids::kMenuSave:
      files_.onSave();
      return false;
    case ids::kTurnOn:
      sequencer_.toggleTransmission();
      return false;
    case ids::kCommandCancel:
      return requestClose(message);
    default:
      return false;
  }
}

// A fraction typed into the box is rounded to a whole number. Limits are the caller's business, as
// with kMaxDot in readDotCount.
int32_t MainWindow::readIntegerField(int id) const {
  return roundToInt32(textToNumber(toolkit_.text(window_, id)));
}

// The read functions only copy a box into the plan; the matching apply functions also restart the
// cycle. resetPlan uses the read ones, so that it redraws once and not three times.
void MainWindow::readDotLength() {
  plan_.params.dotLengthMs = readIntegerField(ids::kDotLength);
  // The new length takes effect when "Turn On" next starts the timer.
  toolkit_.killTimer(window_, ids::kDotTimer);
}

void MainWindow::readDotCount() {
  plan_.params.dotCount = readIntegerField(ids::kDotCount);
  // The capped value is written back to the box, so that the box and the plan show the same count.
  if (plan_.params.dotCount > kMaxDot) {
    plan_.params.dotCount = kMaxDot;
    toolkit_.setText(window_, ids::kDotCount, numberToText(kMaxDot, kIntegerDigits));
  }
}

void MainWindow::readRepeat() {
  plan_.params.repeatDots = readIntegerField(ids::kRepeat);
}

// Goes back to dot 0 before redrawing, so that the redraw starts from the new cycle.
void MainWindow::restartCycle() {
  sequencer_.dotIndex = 0;
  views_.fullRedraw();
}

void MainWindow::applyDotLength() {
  readDotLength();
  restartCycle();
}

void MainWindow::applyDotCount() {
  readDotCount();
  restartCycle();
}

void MainWindow::applyRepeat() {
  readRepeat();
  restartCycle();
}

void MainWindow::applyFreqSpacing() {
  // Unlike the other boxes this one keeps its fraction, so 1.5 Hz stays 1.5. Neither frequency
  // setting restarts the cycle.
  plan_.params.freqSpacingHz = toSingle(textToNumber(toolkit_.text(window_, ids::kFreqSpacing)));
}

void MainWindow::applyCentreFreq() {
  plan_.params.centreFreqHz = readIntegerField(ids::kCentreFreq);
}

void MainWindow::resetPlan() {
  plan_.clearPattern();
  // Not the start-up values: Reset gives 100 dots repeated every 200, which at 100 ms is a 10
  // second pattern in a 20 second interval, where start-up has 600 and 600.
  const struct {
    int id;
    int value;
  } resetValues[] = {{ids::kDotLength, 100},
                     {ids::kDotCount, 100},
                     {ids::kFreqSpacing, 10},
                     {ids::kCentreFreq, 1000},
                     {ids::kRepeat, 200}};
  for (const auto& r : resetValues) {
    toolkit_.setText(window_, r.id, numberToText(r.value, kIntegerDigits));
  }
  // Reading the boxes back takes the same path as the OK buttons, so the texts above have to be
  // set first. readDotLength also stops the dot timer.
  readDotLength();
  readDotCount();
  readRepeat();
  applyFreqSpacing();
  applyCentreFreq();
  restartCycle();

  // The hand-over: Reset clicks "Turn On" only while a transmission is running, so it stops it;
  // it never starts one with the cleared pattern, which would key the transmitter by itself.
  if (streamer_.isOpen() && !streamer_.stopFlag) {
    toolkit_.sendMessage(window_,
                         plat::commandMessage(ids::kTurnOn, plat::kNotifyClicked, ids::kTurnOn));
  }
}

void MainWindow::scrollView(uint64_t wParam) {
  // Only a thumb drag moves the view; line and page steps are ignored.
  if (plat::lowWord(wParam) != plat::kScrollThumbTrack) return;
  const int position = static_cast<int>(plat::highWord(wParam));
  editor_.setViewPosition(position);
  // Position 2500 puts the left edge at -500. The ruler's 96 is the grid's height, as in
  // graphicFirstStates(), and both graphics move by the same amount to stay aligned.
  toolkit_.moveControl(window_, ids::kGrid, {position - kViewStart, 0});
  toolkit_.moveControl(window_, ids::kRuler, {position - kViewStart, 96});
}

bool MainWindow::requestClose(const plat::Message& message) {
  if (message.id == plat::kMsgCommand) {
    // A cancel command is sent again as a system close, which comes back here through mainCallback
    // and takes the path below; both ways of closing thus share one sequence.
    toolkit_.sendMessage(window_, {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
    return false;
  }
  // The transmitter is released at once, whatever the window still waits for (the device's
  // close, a prompt that its end closes): no dot tick keys it again.
  closing_ = true;
  toolkit_.killTimer(window_, ids::kDotTimer);
  ptt_.setPttLines(false);
  if (!streamer_.requestCloseDevice()) return true;  // ends when the device has closed
  toolkit_.endDialog(window_, 0);
  return false;
}

void MainWindow::choosePttPort() {
  ptt_.choosePttPort(toolkit_, window_, [this](const std::string& initialText) {
    // Port names say nothing about the devices here: the list shows the device behind each.
    std::vector<std::string> devices{""};
    for (int port = 1; port <= 9; ++port) devices.push_back(desktop_.serial.describe(port));
    const std::string answer = InputBox(toolkit_, "Select comport for PTT control", initialText,
                                        pttChoices(), "PTT control", devices);
    // Closing the window ended the prompt: the port is left as it is, released.
    return closing_ ? std::nullopt : std::optional<std::string>(answer);
  });
}

}  // namespace vt
