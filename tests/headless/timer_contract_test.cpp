// The timer rules of toolkit.h on the headless event loop.
#include "timer_contract/timer_contract.h"
#include "platform/headless/headless_toolkit.h"
#include "timer_contract/real_clock.h"

namespace vt::contract {
namespace {

struct HeadlessBackend {
  headless::HeadlessToolkit tk;
  plat::Toolkit& toolkit() { return tk; }
  int64_t nowUs() { return realNowUs(); }
  void stallMs(int ms) { realStallMs(ms); }
  void run(plat::WindowId window, plat::WindowCallback callback) {
    tk.runModal(window, std::move(callback));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, TimerContract, HeadlessBackend);

}  // namespace
}  // namespace vt::contract
