// The real desktop for the view benchmarks.
#pragma once

#include <cstdlib>

#include "platform/qt/qt_application.h"
#include "platform/toolkit.h"

namespace vt::bench {

// One application per process; offscreen unless a display is given.
inline plat::Toolkit& desktopToolkit() {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_views";
  static char* argv[] = {name, nullptr};
  static qtb::QtApplication app(argc, argv);
  return app.toolkit();
}

// A window paints only once the window system has exposed it, which takes a turn of the event
// loop: a short modal wait beside `window` gives it one.
inline void letTheWindowSystemCatchUp(plat::Toolkit& toolkit, plat::WindowId window) {
  plat::DialogSpec spec;
  spec.clientSize = {1, 1};
  spec.placement = plat::Placement::OwnerClientOffset;
  spec.owner = window;
  spec.offset = {900, 0};
  const plat::WindowId waiter = toolkit.createDialog(spec);
  toolkit.runModal(waiter, [&toolkit](plat::WindowId self, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) toolkit.setTimer(self, 1, 200);
    if (m.id == plat::kMsgTimer) toolkit.endDialog(self, 0);
    return true;
  });
}

}  // namespace vt::bench
