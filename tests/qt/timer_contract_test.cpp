// The timer rules of toolkit.h on the Qt desktop (the offscreen platform of this test program).
#include "timer_contract/timer_contract.h"
#include "platform/qt/qt_toolkit.h"
#include "timer_contract/real_backend.h"

namespace vt::contract {
namespace {

using QtBackend = RealBackend<qtb::QtToolkit>;
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, TimerContract, QtBackend);

}  // namespace
}  // namespace vt::contract
