// The timer rules of toolkit.h on the simulated desktop, in virtual time.
#include "timer_contract/timer_contract.h"
#include "platform/sim/sim_desktop.h"

namespace vt::contract {
namespace {

struct SimBackend {
  sim::SimDesktop desktop;
  plat::Toolkit& toolkit() { return desktop.toolkit(); }
  int64_t nowUs() { return desktop.nowUs(); }
  void stallMs(int ms) { desktop.busy(ms); }
  void run(plat::WindowId window, plat::WindowCallback callback) {
    desktop.toolkit().beginModal(window, std::move(callback));
    for (int ms = 0; ms < 10000 && desktop.toolkit().isVisible(window); ++ms) desktop.advance(1);
    ASSERT_FALSE(desktop.toolkit().isVisible(window)) << "the window did not end in 10 s";
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, TimerContract, SimBackend);

}  // namespace
}  // namespace vt::contract
