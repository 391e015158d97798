// The main window's four graphic controls with the heaviest pattern the editor can make (a mark on
// every dot), on any desktop, for measuring a full redraw.
#pragma once

#include "app/main_window_layout.h"
#include "plan/graphic_control.h"
#include "plan/grid_editor.h"
#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "platform/toolkit.h"

namespace vt::bench {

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

struct RedrawViews {
  explicit RedrawViews(plat::Toolkit& toolkit)
      : graphics(toolkit),
        editor(toolkit, window, plan, graphics),
        views(window, plan, graphics, editor, gain) {
    plat::DialogSpec spec;
    spec.caption = kMainCaption;
    spec.clientSize = kMainClientSize;
    window = toolkit.createDialog(spec);
    for (const GraphicFirstState& g : graphicFirstStates()) {
      graphics.createGraphic(window, g.id, g.rect);
    }
    for (const plat::ControlSpec& c : levelOptionControls()) toolkit.addControl(window, c);
    toolkit.beginModal(window, [](plat::WindowId, const plat::Message&) { return false; });
    letTheWindowSystemCatchUp(toolkit, window);
    for (int dot = 0; dot <= kMaxDot; ++dot) plan.placeDot(dot, 1 + dot % 15, 1);
  }

  plat::WindowId window = plat::kNoWindow;
  TonePlan plan;
  Graphics graphics;
  GridEditor editor;
  float gain = 1.0f;
  PlanViews views;
};

}  // namespace vt::bench
