// Tone files and the File menu's "Open file" and "Save to file".
#pragma once

#include <string>

#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt {

class ToneFileCommands {
 public:
  ToneFileCommands(plat::Toolkit& toolkit, const plat::WindowId& window, TonePlan& plan,
                   PlanViews& views);
  void onOpen();  // menu command ids::kMenuOpen
  void onSave();  // menu command ids::kMenuSave

 private:
  plat::Toolkit& toolkit_;
  const plat::WindowId& window_;
  TonePlan& plan_;
  PlanViews& views_;
};

}  // namespace vt
