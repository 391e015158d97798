// A full redraw of the grid, overview and progress bar on the real desktop: every box is shown
// on screen before the next one is drawn. Run it offscreen (QT_QPA_PLATFORM=offscreen) and under
// a real X server (DISPLAY=:N QT_QPA_PLATFORM=xcb).
#include <benchmark/benchmark.h>

#include "app/main_window_layout.h"
#include "common/control_ids.h"
#include "plan/graphic_control.h"
#include "plan/grid_editor.h"
#include "plan/plan_views.h"
#include "plan/tone_plan.h"
#include "window_system.h"

namespace {

struct Views {
  explicit Views(vt::plat::Toolkit& toolkit)
      : graphics(toolkit),
        editor(toolkit, window, plan, graphics),
        views(window, plan, graphics, editor, gain) {
    vt::plat::DialogSpec spec;
    spec.caption = vt::kMainCaption;
    spec.clientSize = vt::kMainClientSize;
    window = toolkit.createDialog(spec);
    for (const vt::GraphicFirstState& g : vt::graphicFirstStates()) {
      graphics.createGraphic(window, g.id, g.rect);
    }
    for (const vt::plat::ControlSpec& c : vt::levelOptionControls()) {
      toolkit.addControl(window, c);
    }
    toolkit.beginModal(window, [](vt::plat::WindowId, const vt::plat::Message&) { return false; });
    vt::bench::letTheWindowSystemCatchUp(toolkit, window);
    // The heaviest pattern the editor can make: a mark on every dot.
    for (int dot = 0; dot <= vt::kMaxDot; ++dot) plan.placeDot(dot, 1 + dot % 15, 1);
  }

  vt::plat::WindowId window = vt::plat::kNoWindow;
  vt::TonePlan plan;
  vt::Graphics graphics;
  vt::GridEditor editor;
  float gain = 1.0f;
  vt::PlanViews views;
};

void BM_FullRedraw(benchmark::State& state) {
  static Views views(vt::bench::desktopToolkit());
  for (auto _ : state) views.views.fullRedraw();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
