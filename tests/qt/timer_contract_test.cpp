// The timer rules of toolkit.h on the Qt desktop (the offscreen platform of this test program).
#include "timer_contract/timer_contract.h"
#include "platform/qt/qt_toolkit.h"
#include "timer_contract/real_clock.h"

namespace vt::contract {
namespace {

struct QtBackend {
  qtb::QtToolkit tk;
  plat::Toolkit& toolkit() { return tk; }
  int64_t nowUs() { return realNowUs(); }
  void stallMs(int ms) { realStallMs(ms); }
  void run(plat::WindowId window, plat::WindowCallback callback) {
    tk.runModal(window, std::move(callback));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, TimerContract, QtBackend);

}  // namespace
}  // namespace vt::contract
