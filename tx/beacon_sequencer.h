// Steps through the pattern once per dot: frequency, gain, keying and progress display.
#pragma once

#include <cstdint>

#include "plan/graphic_control.h"
#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"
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
  void showPttLabel(bool on);

  int32_t dotIndex = 0;

 private:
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
