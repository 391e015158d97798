// The timers of a window system, held to the rules of toolkit.h (Timers), written once for every
// backend. A backend keeps its timers in a TimerTable, tells it when a timer falls due (its own
// clock, or the system's timer firing) and delivers the waiting ticks only while no posted message
// waits (deliverWaitingTicks). The table decides what a late tick does to the schedule.
//
// Times are microseconds of the backend's monotonic clock (virtual time on the simulated desktop).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "platform/types.h"

namespace vt::plat {

// A tick late by a real stall (more than a quarter of its period and at least 3 ms) starts a
// whole period from its delivery, so the dot after it is not cut. Ordinary lateness (a loaded
// machine's timer jitter) keeps the schedule, so the dot clock keeps its rate.
constexpr int64_t kStallMinimumUs = 3000;
constexpr bool lateByStall(int64_t lateUs, int64_t periodUs) {
  return lateUs >= kStallMinimumUs && lateUs * 4 > periodUs;
}

// The real backends' clock: microseconds of std::chrono::steady_clock.
inline int64_t steadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TimerTable {
 public:
  struct Key {
    WindowId window = kNoWindow;
    int id = 0;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Tick {
    Key key;
    bool restarted = false;  // the schedule starts a whole period from the delivery
  };

  // Starts or restarts timer `key`: its first tick is due one period from `nowUs`; a tick of an
  // earlier start that still waits is dropped. Periods below 1 us count as 1 us.
  void start(Key key, int64_t periodUs, int64_t nowUs);
  // Stops a timer (a tick of it that still waits is dropped); stopAll stops every timer of a
  // window.
  void stop(Key key);
  void stopAll(WindowId window);

  bool contains(Key key) const { return timers_.contains(key); }
  std::optional<int64_t> periodUs(Key key) const;
  std::optional<int64_t> dueUs(Key key) const;
  // The timer due first (ties in the order the timers were started), and when.
  std::optional<Key> first() const;
  std::optional<int64_t> nextDueUs() const;

  // Every timer due by `nowUs` gets a waiting tick; ticks that fall due while one waits merge
  // into it. markDue does the same for one timer whose system timer has fired.
  void collectDue(int64_t nowUs);
  void markDue(Key key);
  bool anyWaiting() const;

  // The waiting tick to deliver now (the one due first), taken off the table: the timer's
  // schedule moves on one period, or, for a tick late by a stall, starts a period at `nowUs`.
  std::optional<Tick> takeWaiting(int64_t nowUs);
  // The same for timer `key`, waiting or not (a backend whose own loop picks the timer).
  std::optional<Tick> take(Key key, int64_t nowUs);

 private:
  struct Timer {
    int64_t periodUs = 1;
    int64_t dueUs = 0;
    uint64_t order = 0;
    bool waiting = false;
  };
  std::map<Key, Timer> timers_;
  uint64_t nextOrder_ = 0;
};

// Delivers the table's waiting ticks one at a time for as long as no posted message waits: a
// tick yields to posted messages, also to those the tick before it posted.
template <typename Now, typename PostedWaiting, typename Deliver>
void deliverWaitingTicks(TimerTable& table, Now now, PostedWaiting postedWaiting, Deliver deliver) {
  while (table.anyWaiting() && !postedWaiting()) {
    const std::optional<TimerTable::Tick> tick = table.takeWaiting(now());
    if (!tick) return;
    deliver(*tick);
  }
}

}  // namespace vt::plat
