// Synchronous repaints of a graphic control as a full redraw of the tone grid makes them: one
// small box after another on the 3604 x 96 grid, each on screen before the next is drawn.
//
// Runs on the platform Qt picks from the environment: QT_QPA_PLATFORM=offscreen (the default
// here when no display is set), or under Xvfb with DISPLAY=:N QT_QPA_PLATFORM=xcb.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/qt/qt_application.h"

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
    letTheWindowSystemCatchUp();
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
  // A window paints only once the window system has exposed it, which takes a turn of the event
  // loop: a short modal wait gives it one.
  void letTheWindowSystemCatchUp() {
    plat::DialogSpec spec;
    spec.clientSize = {1, 1};
    spec.placement = plat::Placement::OwnerClientOffset;
    spec.owner = window_;
    spec.offset = {900, 0};
    const plat::WindowId waiter = toolkit_.createDialog(spec);
    toolkit_.runModal(waiter, [this](plat::WindowId self, const plat::Message& m) {
      if (m.id == plat::kMsgInitDialog) toolkit_.setTimer(self, 1, 200);
      if (m.id == plat::kMsgTimer) toolkit_.endDialog(self, 0);
      return true;
    });
  }

  plat::Toolkit& toolkit_;
  std::vector<uint32_t> pixels_;
  plat::WindowId window_ = plat::kNoWindow;
};

void BM_RepaintGraphicBoxes(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_views";
  static char* argv[] = {name, nullptr};
  static qtb::QtApplication app(argc, argv);
  GridWindow grid(app.toolkit());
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
