// The File menu's "Open file" and "Save to file": the dialogs and boxes around the tone file.
#pragma once

#include "plan/plan_views.h"
#include "plan/tone_file.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt {

class ToneFileCommands {
 public:
  // `files` is where tone files are read and written.
  ToneFileCommands(plat::Toolkit& toolkit, const plat::WindowId& window, TonePlan& plan,
                   PlanViews& views, plat::FileSystem& files);
  // Menu command ids::kMenuOpen: asks for a file and loads it; on success redraws the views and
  // writes the parameter boxes. Touches nothing else: a transmission in progress goes on and its
  // next tick reads the new plan. A cancelled dialog or a file that cannot be read changes
  // nothing.
  void onOpen();
  // Menu command ids::kMenuSave: asks for a name and saves under it (saveUnderChosenName).
  // When the name rules give another file than the chosen one and that file exists, the
  // operator is asked first ("<target> already exists. Replace it?", Yes/No, No by default),
  // since the dialog only asked about the chosen name; No changes nothing. A failed save says
  // so in a box ("Could not save <target>: <reason>"); the old file stays as it was. A
  // successful save shows nothing. The program's state does not change.
  void onSave();

 private:
  plat::Toolkit& toolkit_;
  const plat::WindowId& window_;
  TonePlan& plan_;
  PlanViews& views_;
  plat::FileSystem& files_;
};

}  // namespace vt
