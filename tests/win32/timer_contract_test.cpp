// The timer rules of toolkit.h on the Win32 backend.
#include "timer_contract/timer_contract.h"
#include "platform/win32/win32_toolkit.h"
#include "timer_contract/real_backend.h"

namespace vt::contract {
namespace {

using Win32Backend = RealBackend<win32::Win32Toolkit>;
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TimerContract, Win32Backend);

}  // namespace
}  // namespace vt::contract
