// The grid, ruler, overview and progress bar drawn from the tone plan.
#pragma once

#include "plan/graphic_control.h"
#include "plan/grid_editor.h"
#include "plan/tone_plan.h"

namespace vt {

class PlanViews {
 public:
  // `synthGain` is the synthesizer's gain, which every full redraw sets to 1.
  PlanViews(const plat::WindowId& window, TonePlan& plan, Graphics& graphics, GridEditor& editor,
            float& synthGain);
  void fullRedraw();
  void drawRuler();

 private:
  const plat::WindowId& window_;
  TonePlan& plan_;
  Graphics& graphics_;
  GridEditor& editor_;
  float& synthGain_;
};

}  // namespace vt
