// Synchronous repaints of a graphic control as a full redraw of the tone grid makes them: one
// small box after another on the 3604 x 96 grid, each on screen before the next is drawn.
//
// Runs on the platform Qt picks from the environment: QT_QPA_PLATFORM=offscreen (the default
// here when no display is set), or under Xvfb with DISPLAY=:N QT_QPA_PLATFORM=xcb.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/toolkit.h"
#include "window_system.h"

namespace {

using namespace vt;

constexpr int kGridWidth = 3604;
constexpr int kGridHeight = 96;
constexpr int kBoxes = 1805;  // about the repaints of one full redraw of the grid
constexpr int kGridId = 500;

class GridWindow {
 public:
  explicit GridWindow(plat::Toolkit& toolkit)
      : toolkit_(toolkit), pixels_(static_cast<size_t>(kGridWidth) * kGridHeight, 0x00FFFFFF) {
    plat::DialogSpec spec;
    spec.caption = "repaint bench";
    spec.clientSize = {810, 255};
    window_ = toolkit_.createDialog(spec);
    toolkit_.addControl(window_, {plat::ControlKind::Graphic,
                                  kGridId,
                                  "",
                                  {0, 0, kGridWidth, kGridHeight},
                                  plat::kFlagNone});
    toolkit_.setMenuBar(window_, {{"File", {{"Open file", 650}}}});
    toolkit_.bindGraphic(window_, kGridId, {pixels_.data(), kGridWidth, kGridHeight});
    toolkit_.beginModal(window_, {});
    bench::letTheWindowSystemCatchUp(toolkit_, window_);
  }
  ~GridWindow() {
    toolkit_.endDialog(window_, 0);
    toolkit_.runModalLoop(window_);
  }

  // A box of 6 x 6 pixels per dot over the visible columns, as the grid view draws its marks.
  void redraw(uint32_t colour) {
    for (int i = 0; i < kBoxes; ++i) {
      const plat::Rect box{(i * 6) % 810, (i * 7) % (kGridHeight - 6), 6, 6};
      for (int y = box.y; y < box.bottom(); ++y) {
        for (int x = box.x; x < box.right(); ++x) pixels_[y * kGridWidth + x] = colour;
      }
      toolkit_.repaintGraphic(window_, kGridId, box);
    }
  }

 private:
  plat::Toolkit& toolkit_;
  std::vector<uint32_t> pixels_;
  plat::WindowId window_ = plat::kNoWindow;
};

void BM_RepaintGraphicBoxes(benchmark::State& state) {
  GridWindow grid(bench::desktopToolkit());
  uint32_t colour = 0x00FF0000;
  for (auto _ : state) {
    grid.redraw(colour);
    colour ^= 0x00FFFF00;
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
// The target's main is in another file of this folder.
BENCHMARK(BM_RepaintGraphicBoxes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
