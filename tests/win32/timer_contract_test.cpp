// The timer rules of toolkit.h on the Win32 backend.
#include "timer_contract/timer_contract.h"
#include "platform/win32/win32_toolkit.h"
#include "timer_contract/real_clock.h"

namespace vt::contract {
namespace {

struct Win32Backend {
  win32::Win32Toolkit tk;
  plat::Toolkit& toolkit() { return tk; }
  int64_t nowUs() { return realNowUs(); }
  void stallMs(int ms) { realStallMs(ms); }
  void run(plat::WindowId window, plat::WindowCallback callback) {
    tk.runModal(window, std::move(callback));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerContract, Win32Backend);

}  // namespace
}  // namespace vt::contract
