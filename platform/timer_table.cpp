/*
 * Keeps each timer's schedule in a map and separates falling due from delivery. collectDue and
 * markDue only set a waiting flag and leave the due time alone; takeWaiting later picks the
 * flagged timer due first and hands it to take, which clears the flag and moves the due time.
 * Start order breaks ties between equal due times.
 */
#include "platform/timer_table.h"

#include <algorithm>

namespace vt::plat {

void TimerTable::start(Key key, int64_t periodUs, int64_t nowUs) {
  Timer& t = timers_[key];
  // The floor of 1 also keeps the division in take from dividing by zero.
  t.periodUs = std::max<int64_t>(periodUs, 1);
  t.dueUs = nowUs + t.periodUs;
  // A restart takes a new number, so the timer goes behind others due at the same time.
  t.order = nextOrder_++;
  t.waiting = false;
}

void TimerTable::stop(Key key) {
  timers_.erase(key);
}

void TimerTable::stopAll(WindowId window) {
  std::erase_if(timers_, [window](const auto& entry) { return entry.first.window == window; });
}

std::optional<int64_t> TimerTable::periodUs(Key key) const {
  const auto it = timers_.find(key);
  return it == timers_.end() ? std::nullopt : std::optional(it->second.periodUs);
}

std::optional<int64_t> TimerTable::dueUs(Key key) const {
  const auto it = timers_.find(key);
  return it == timers_.end() ? std::nullopt : std::optional(it->second.dueUs);
}

std::optional<TimerTable::Key> TimerTable::first() const {
  const auto it =
      std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.dueUs, a.second.order) <
               std::pair(b.second.dueUs, b.second.order);
      });
  return it == timers_.end() ? std::nullopt : std::optional(it->first);
}

std::optional<int64_t> TimerTable::nextDueUs() const {
  const std::optional<Key> key = first();
  return key ? dueUs(*key) : std::nullopt;
}

void TimerTable::collectDue(int64_t nowUs) {
  for (auto& [key, t] : timers_) {
    if (t.dueUs <= nowUs) t.waiting = true;
  }
}

void TimerTable::markDue(Key key) {
  const auto it = timers_.find(key);
  if (it != timers_.end()) it->second.waiting = true;
}

bool TimerTable::anyWaiting() const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [](const auto& entry) { return entry.second.waiting; });
}

std::optional<TimerTable::Tick> TimerTable::takeWaiting(int64_t nowUs) {
  std::optional<Key> chosen;
  for (const auto& [key, t] : timers_) {
    if (!t.waiting) continue;
    // Until something is chosen, key itself stands in so that at() finds an entry; the !chosen
    // test then takes it.
    const Timer& best = timers_.at(chosen.value_or(key));
    if (!chosen || std::pair(t.dueUs, t.order) < std::pair(best.dueUs, best.order)) chosen = key;
  }
  return chosen ? take(*chosen, nowUs) : std::nullopt;
}

std::optional<TimerTable::Tick> TimerTable::take(Key key, int64_t nowUs) {
  const auto it = timers_.find(key);
  if (it == timers_.end()) return std::nullopt;
  Timer& t = it->second;
  t.waiting = false;
  const bool restarted = lateByStall(nowUs - t.dueUs, t.periodUs);
  if (restarted) {
    t.dueUs = nowUs + t.periodUs;
  } else {
    // Ticks merged while the thread was busy are gone: the next one is the first still ahead.
    t.dueUs += t.periodUs;
    // With period 1000, due 5000 and now 7500, the line above gives 6000 and this adds 1000 +
    // 1000, so 8000 stays on the old grid.
    if (t.dueUs <= nowUs) t.dueUs += (nowUs - t.dueUs) / t.periodUs * t.periodUs + t.periodUs;
  }
  return Tick{key, restarted};
}

}  // namespace vt::plat
