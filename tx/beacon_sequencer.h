// Steps through the pattern once per dot: frequency, gain, keying and progress display.
#pragma once

#include <cstdint>

#include "plan/graphic_control.h"
#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"
#include "tx/dot_tick.h"
#include "tx/ptt_port.h"
#include "tx/tone_synth.h"
#include "tx/wave_streamer.h"

namespace vt {

class BeaconSequencer {
 public:
  BeaconSequencer(plat::Toolkit& toolkit, const plat::WindowId& window, TonePlan& plan,
                  PlanViews& views, Graphics& graphics, ToneSynth& synth, WaveStreamer& streamer,
                  PttPort& ptt);

  void toggleTransmission();  // command ids::kTurnOn
  void onDotTick();           // timer ids::kDotTimer
  // kMsgWaveFailed (lParam: the plat::WaveFailure): releases the transmitter, stops as
  // "Turn Off" does and tells the operator why.
  void onSoundFailed(int64_t cause);
  void showPttLabel(bool on);
  int64_t cycleRepeatDots() const;  // repeatDots as the cycle uses it: the cycle's last dot

  int32_t dotIndex = 0;

 private:
  // "Turn Off": stops the timer, restarts the cycle, releases the transmitter, stops the stream.
  void stopTransmission();
  // After a PTT method failed, the transmitter's state is unknown: the sound stops as at "Turn
  // Off", then one box captioned "PTT" names the cause. Returns whether a method had failed.
  bool stopOnPttFailure();

  plat::Toolkit& toolkit_;
  const plat::WindowId& window_;
  TonePlan& plan_;
  PlanViews& views_;
  Graphics& graphics_;
  ToneSynth& synth_;
  WaveStreamer& streamer_;
  PttPort& ptt_;
};

}  // namespace vt
