/*
 * Reads the kernel's clocks afresh on each call and keeps no state.
 */
#include "platform/headless/headless_clock.h"

#include <sys/timex.h>

#include <ctime>

namespace vt::headless {

namespace {

int64_t readUs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Widening before the multiplication keeps it in 64 bits; the division drops part microseconds,
  // so 1999 ns adds 1.
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

int64_t HeadlessClock::utcNowUs() const {
  return readUs(CLOCK_REALTIME);
}

int64_t HeadlessClock::monotonicUs() const {
  return readUs(CLOCK_MONOTONIC);
}

bool HeadlessClock::synchronised() const {
  timex query{};  // modes 0: read only, needs no privilege
  const int state = adjtimex(&query);
  // A failed query (-1) counts as not synchronised.
  return state != -1 && state != TIME_ERROR && (query.status & STA_UNSYNC) == 0;
}

}  // namespace vt::headless
