// The real desktop for the view benchmarks.
#pragma once

#include <cstdlib>

#include "../common/redraw_views.h"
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

}  // namespace vt::bench
