// A full redraw of the grid, overview and progress bar on the real desktop: every box is shown
// on screen before the next one is drawn. Run it offscreen (QT_QPA_PLATFORM=offscreen) and under
// a real X server (DISPLAY=:N QT_QPA_PLATFORM=xcb).
#include <benchmark/benchmark.h>

#include "../common/redraw_views.h"
#include "window_system.h"

namespace {

void BM_FullRedraw(benchmark::State& state) {
  static vt::bench::RedrawViews views(vt::bench::desktopToolkit());
  for (auto _ : state) views.views.fullRedraw();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
