// The timer rules of toolkit.h on the headless event loop.
#include "timer_contract/timer_contract.h"
#include "platform/headless/headless_toolkit.h"
#include "timer_contract/real_backend.h"

namespace vt::contract {
namespace {

using HeadlessBackend = RealBackend<headless::HeadlessToolkit>;
INSTANTIATE_TYPED_TEST_SUITE_P(Headless, TimerContract, HeadlessBackend);

}  // namespace
}  // namespace vt::contract
