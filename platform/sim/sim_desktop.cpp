// The virtual clock of the simulated desktop and its one message loop.
//
// At one virtual time the loop delivers, in this order: functions of woken channels, posted
// messages (in posting order), paints of owner-drawn buttons, then the wave device's hand-back
// of a buffer, then timer ticks (those due at the same time in the order their timers were set).
// A buffer handed back posts its kMsgWaveDone, which is therefore delivered before a timer tick
// due at the same time. The loop is re-entered by every modal loop (a script that advances the
// clock), so the messages of every window keep arriving while a modal window is open.
#include <cmath>

#include "platform/sim/sim_internal.h"

namespace vt::sim {

SimDesktop::SimDesktop()
    : toolkit_(*this),
      wave_(*this),
      serial_(*this),
      desktop_{toolkit_, wave_, serial_, process_, *files_} {}

SimDesktop::~SimDesktop() = default;

bool SimDesktop::step(int64_t limitUs) {
  SimToolkit::Impl& tk = *toolkit_.impl_;

  std::erase_if(tk.wakes, [](const std::weak_ptr<WakeState>& w) { return w.expired(); });
  for (const std::weak_ptr<WakeState>& weak : tk.wakes) {
    std::shared_ptr<WakeState> wake = weak.lock();
    if (wake && wake->pending.exchange(false)) {
      const std::function<void()> run = wake->onUiThread;  // the channel may go while it runs
      if (run) run();
      return true;
    }
  }

  if (!tk.posted.empty()) {
    const SimToolkit::Impl::Posted p = tk.posted.front();
    tk.posted.pop_front();
    toolkit_.deliver(p.window, p.message);
    return true;
  }

  if (!tk.paints.empty()) {
    const auto [window, id] = tk.paints.front();
    tk.paints.pop_front();
    std::erase(tk.paints, std::pair{window, id});  // one paint covers every request before it
    toolkit_.paintOwnerDrawn(window, id);
    return true;
  }

  const std::optional<int64_t> waveDue = wave_.nextDoneUs();
  const auto timer = tk.firstTimer();
  const bool timerFirst = timer != tk.timers.end() && (!waveDue || timer->second.dueUs < *waveDue);
  if (timerFirst) {
    if (timer->second.dueUs > limitUs) return false;
    nowUs_ = std::max(nowUs_, timer->second.dueUs);
    const auto [window, timerId] = timer->first;
    timer->second.dueUs += timer->second.periodUs;
    toolkit_.deliver(window, {plat::kMsgTimer, static_cast<uint64_t>(timerId), 0});
    return true;
  }
  if (waveDue && *waveDue <= limitUs) {
    nowUs_ = std::max(nowUs_, *waveDue);
    wave_.finishHead();
    return true;
  }
  return false;
}

void SimDesktop::advance(double ms) {
  const int64_t target = nowUs_ + std::max<int64_t>(0, std::llround(ms * 1000.0));
  while (step(target)) {
  }
  // A nested loop (a modal script) may have gone further already.
  nowUs_ = std::max(nowUs_, target);
  wave_.playUntil(nowUs_);
}

void SimDesktop::settle() {
  while (step(nowUs_)) {
  }
  wave_.playUntil(nowUs_);
}

}  // namespace vt::sim
