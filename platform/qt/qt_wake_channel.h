// A wake channel over an event counter (eventfd) watched by the user-interface thread's event
// loop: wake() adds one to the counter from any thread; the loop reads the counter back to zero
// and runs the function once for however many wakes came in between.
#pragma once

#include <functional>
#include <memory>

#include "platform/toolkit.h"

namespace vt::qtb {

// On the user-interface thread. Returns nullptr when the system refuses an event counter.
std::unique_ptr<plat::WakeChannel> createEventFdWakeChannel(std::function<void()> onUiThread);

}  // namespace vt::qtb
