// Wake channels over event counters (eventfd) watched by the user-interface thread's event loop:
// wake() adds one to the counter from any thread; the loop reads the counter back to zero and
// runs the function once for however many wakes came in between. A timed channel has a timer
// (timerfd, nanoseconds on the monotonic clock) watched the same way beside its counter.
#pragma once

#include <functional>
#include <memory>

#include "platform/toolkit.h"

namespace vt::qtb {

// The live channels of one toolkit, so that it can run them at a moment of its own choosing
// (before a timer tick or the user's input) as well as when the event loop notices a wake or a
// timed channel's time.
class WakeChannels {
 public:
  WakeChannels();
  ~WakeChannels();
  WakeChannels(const WakeChannels&) = delete;
  WakeChannels& operator=(const WakeChannels&) = delete;

  // On the user-interface thread. Returns nullptr when the system refuses an event counter (or a
  // timer).
  // The channel may outlive this object.
  std::unique_ptr<plat::WakeChannel> create(std::function<void()> onUiThread);
  std::unique_ptr<plat::TimedWakeChannel> createTimed(std::function<void()> onUiThread);
  // On the user-interface thread: runs the function of every channel, woken or not, and takes
  // back the wakes that came before.
  void runAll();

  struct Live;

 private:
  std::shared_ptr<Live> live_;
};

}  // namespace vt::qtb
