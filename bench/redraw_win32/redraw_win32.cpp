// A full redraw of the grid, overview and progress bar on the Win32 desktop (under Wine here), as
// the program runs it: each in a handler of its own, timed from the start of one handler to the
// start of the next, so that the paints after the handler's return count. Prints the median, the
// 90th percentile and the worst of 40 redraws in milliseconds.
//
//   scripts/measure-win32-redraw.sh   (builds it, runs it under Wine on a virtual display)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../common/redraw_views.h"
#include "platform/win32/win32_toolkit.h"

int main() {
  using Clock = std::chrono::steady_clock;
  constexpr int kRedraws = 40;
  constexpr uint32_t kRedraw = 100;
  vt::win32::Win32Toolkit toolkit;
  vt::bench::RedrawViews views(toolkit);
  std::vector<double> ms;
  Clock::time_point last;
  int done = -1;  // the first handler only starts the clock
  vt::plat::DialogSpec spec;
  spec.clientSize = {1, 1};
  spec.placement = vt::plat::Placement::OwnerClientOffset;
  spec.owner = views.window;
  spec.offset = {900, 0};
  const vt::plat::WindowId driver = toolkit.createDialog(spec);
  toolkit.runModal(driver, [&](vt::plat::WindowId self, const vt::plat::Message& m) {
    if (m.id == vt::plat::kMsgInitDialog) toolkit.postMessage(self, {kRedraw, 0, 0});
    if (m.id != kRedraw) return true;
    const Clock::time_point now = Clock::now();
    if (done >= 0) ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (++done > kRedraws) {
      toolkit.endDialog(self, 0);
      return true;
    }
    views.views.fullRedraw();
    toolkit.postMessage(self, {kRedraw, 0, 0});
    return true;
  });
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return 1;
  std::printf("full redraw, %zu runs: median %.1f ms, p90 %.1f ms, worst %.1f ms\n", ms.size(),
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
  return 0;
}
