#include "tx/beacon_sequencer.h"

#include "common/control_ids.h"

namespace vt {

namespace {

constexpr plat::Colour kRed = 0x0000FF;
constexpr plat::Colour kBlue = 0xFF0000;
// A whole cycle spans this many pixels of the progress bar (which is only 170 wide).
constexpr Extended kProgressCycleWidth = 180;
constexpr float kProgressHeight = 12;

}  // namespace

BeaconSequencer::BeaconSequencer(plat::Toolkit& toolkit, const plat::WindowId& window,
                                 TonePlan& plan, PlanViews& views, Graphics& graphics,
                                 ToneSynth& synth, WaveStreamer& streamer, PttPort& ptt)
    : toolkit_(toolkit),
      window_(window),
      plan_(plan),
      views_(views),
      graphics_(graphics),
      synth_(synth),
      streamer_(streamer),
      ptt_(ptt) {}

int64_t BeaconSequencer::cycleRepeatDots() const {
  return vt::cycleRepeatDots(plan_.params);
}

void BeaconSequencer::toggleTransmission() {
  if (streamer_.isOpen()) {
    // Transmitting, or the device is still opening or closing: this press stops.
    stopTransmission();
    stopOnPttFailure();
    return;
  }
  toolkit_.killTimer(window_, ids::kDotTimer);
  dotIndex = 0;
  views_.fullRedraw();
  toolkit_.setTimer(window_, ids::kDotTimer, dotPeriodMs(plan_.params));
  // Applying a dot length stops the dot timer, so it is not offered while the timer runs.
  toolkit_.setEnabled(window_, ids::kDotLengthOk, false);
  if (streamer_.startStream()) {
    ptt_.setPttLines(true);
    if (stopOnPttFailure()) return;
    showPttLabel(true);
    return;
  }
  // The timer stops before the error box: the box's message loop would deliver its ticks, and
  // the key-up ticks would key a transmitter that has no sound.
  toolkit_.killTimer(window_, ids::kDotTimer);
  toolkit_.setEnabled(window_, ids::kDotLengthOk, true);
  streamer_.reportOpenFailure();
}

void BeaconSequencer::stopTransmission() {
  toolkit_.killTimer(window_, ids::kDotTimer);
  dotIndex = 0;
  views_.fullRedraw();
  ptt_.setPttLines(false);
  showPttLabel(false);
  streamer_.stopStream();
  dotIndex = 0;
  toolkit_.setEnabled(window_, ids::kDotLengthOk, true);
}

void BeaconSequencer::onSoundFailed(int64_t cause) {
  // A failure reported while the stream is stopping (or after) changes nothing: the stop runs on.
  if (!streamer_.isOpen() || streamer_.stopFlag) return;
  // The transmitter has no sound from here on: release it before anything else, then stop as
  // "Turn Off" does, and only then tell the operator (the box's loop keeps delivering messages).
  ptt_.setPttLines(false);
  stopTransmission();
  streamer_.reportFailure(cause);
  stopOnPttFailure();
}

bool BeaconSequencer::stopOnPttFailure() {
  const std::string cause = ptt_.takePttFailure();
  if (cause.empty()) return false;
  if (streamer_.isOpen() && !streamer_.stopFlag) stopTransmission();
  // A stop before the device has opened lets the first queue play out: silent, since nothing
  // says the transmitter is released.
  synth_.gain = 0;
  toolkit_.messageBox(
      pttFailureBox(cause, "The transmission is stopped; the program goes on without PTT."));
  return true;
}

void BeaconSequencer::onDotTick() {
  const DotTick tick = nextDotTick(plan_, dotIndex);
  dotIndex = tick.dot;
  applyDotTick(tick, synth_);
  // The dot's sound, published at once: the device refills with it from the tick on, however
  // long the drawing below takes.
  streamer_.publishTone();
  if (tick.ptt == PttRequest::Release) {
    ptt_.setPttLines(false);
    if (stopOnPttFailure()) return;
    showPttLabel(false);
  }
  if (tick.inPattern) {
    // Progress on the overview: a red box over the dots played so far, in the top rows.
    graphics_.attachGraphic(window_, ids::kOverview, RepaintMode::Immediate);
    graphics_.graphicBox(0, -1, static_cast<float>(dotIndex), 5, plat::kSystemColour, kRed);
    graphics_.graphicRedraw();
  }

  const int64_t repeatDots = cycleRepeatDots();
  const int64_t dotCount = plan_.params.dotCount;
  const auto progressX = [repeatDots](int64_t dot) {
    return toSingle(static_cast<Extended>(dot) * kProgressCycleWidth / repeatDots);
  };
  graphics_.attachGraphic(window_, ids::kProgress, RepaintMode::Immediate);
  if (dotIndex < dotCount) {
    graphics_.graphicBox(0, 0, progressX(1 + int64_t{dotIndex}), kProgressHeight, kRed, kRed);
  } else {
    graphics_.graphicBox(progressX(dotCount), 0, progressX(1 + int64_t{dotIndex}), kProgressHeight,
                         kBlue, kBlue);
  }
  graphics_.graphicRedraw();

  if (tick.ptt == PttRequest::Key) {
    ptt_.setPttLines(true);
    if (stopOnPttFailure()) return;
    views_.fullRedraw();  // which sets the gain to 1, as the tick has
    showPttLabel(true);
  }
}

void BeaconSequencer::showPttLabel(bool on) {
  toolkit_.setColours(window_, ids::kPttLabel, on ? kRed : kBlue, plat::kSystemColour);
  toolkit_.setText(window_, ids::kPttLabel, on ? "PTT ON" : "PTT OFF");
}

}  // namespace vt
