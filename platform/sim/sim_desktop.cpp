// The virtual clock of the simulated desktop and its one message loop.
//
// At one virtual time the loop delivers, in this order: functions of woken channels, posted
// messages (in posting order), paints of owner-drawn buttons, then the wave device's hand-back
// of a buffer (or its report of a stall), then timer ticks (those due at the same time in the
// order their timers were set). A buffer handed back posts its kMsgWaveDone, which is therefore
// delivered before a timer tick due at the same time: as on the real desktops, a tick comes
// only when no posted message is waiting, and every wake channel's function runs (woken or not)
// right before it. The device's events that fell due while the thread was busy (busy()) come
// first of all, so their messages are waiting before an overdue tick. The
// loop is re-entered by every modal loop (a script that advances the clock), so the messages of
// every window keep arriving while a modal window is open.
#include <cmath>

#include "platform/dialog_rules.h"
#include "platform/sim/sim_internal.h"

namespace vt::sim {

SimDesktop::SimDesktop()
    : toolkit_(*this),
      wave_(*this),
      serial_(*this),
      desktop_{toolkit_, wave_, serial_, process_, *files_} {}

SimDesktop::~SimDesktop() = default;

bool SimDesktop::stepDevice(int64_t limitUs) {
  const std::optional<int64_t> doneUs = wave_.nextDoneUs();
  const std::optional<int64_t> stallUs = wave_.nextStallFailureUs();
  if (doneUs && *doneUs <= limitUs && (!stallUs || *doneUs <= *stallUs)) {
    nowUs_ = std::max(nowUs_, *doneUs);
    wave_.finishHead();
    return true;
  }
  if (stallUs && *stallUs <= limitUs) {
    nowUs_ = std::max(nowUs_, *stallUs);
    wave_.reportStall();
    return true;
  }
  return false;
}

bool SimDesktop::runWakeChannels(bool all) {
  SimToolkit::Impl& tk = *toolkit_.impl_;
  std::erase_if(tk.wakes, [](const std::weak_ptr<WakeState>& w) { return w.expired(); });
  const std::vector<std::weak_ptr<WakeState>> live = tk.wakes;  // a function may add channels
  bool ran = false;
  for (const std::weak_ptr<WakeState>& weak : live) {
    std::shared_ptr<WakeState> wake = weak.lock();
    if (wake && (wake->pending.exchange(false) || all)) {
      const std::function<void()> run = wake->onUiThread;  // the channel may go while it runs
      if (run) run();
      ran = true;
      if (!all) return true;  // one at a time, as the loop goes
    }
  }
  return ran;
}

bool SimDesktop::step(int64_t limitUs) {
  SimToolkit::Impl& tk = *toolkit_.impl_;

  // The device runs on its own: what fell due while the user-interface thread was busy has
  // happened (and posted its message) before anything else is delivered.
  if (stepDevice(nowUs_ - 1)) return true;

  if (runWakeChannels(false)) return true;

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

  // A tick only when nothing is posted (above), and after the device's events of its time.
  const std::optional<plat::TimerTable::Key> timer = tk.timers.first();
  const std::optional<int64_t> dueUs = timer ? tk.timers.dueUs(*timer) : std::nullopt;
  const std::optional<int64_t> doneUs = wave_.nextDoneUs();
  const std::optional<int64_t> stallUs = wave_.nextStallFailureUs();
  const bool timerFirst = dueUs && (!doneUs || *dueUs < *doneUs) && (!stallUs || *dueUs < *stallUs);
  if (!timerFirst) return stepDevice(limitUs);
  if (*dueUs > limitUs) return false;
  nowUs_ = std::max(nowUs_, *dueUs);
  if (tk.channelsRanFor != timer) {
    // Every wake channel's function runs before a tick, woken or not; what it posts comes first.
    tk.channelsRanFor = timer;
    runWakeChannels(true);
    return true;
  }
  tk.channelsRanFor.reset();
  // A tick late by a stall (the ticks due meanwhile have merged into it) starts a whole period.
  tk.timers.take(*timer, nowUs_);
  toolkit_.deliver(timer->window, {plat::kMsgTimer, static_cast<uint64_t>(timer->id), 0});
  return true;
}

void SimDesktop::busy(double ms) {
  const int64_t target = nowUs_ + std::max<int64_t>(0, std::llround(ms * 1000.0));
  while (stepDevice(target)) {
  }
  nowUs_ = target;
  wave_.playUntil(nowUs_);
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
