#include "platform/headless/headless_clock.h"

#include <sys/timex.h>

#include <ctime>

namespace vt::headless {

int64_t HeadlessClock::utcNowUs() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool HeadlessClock::synchronised() const {
  timex query{};  // modes 0: read only, needs no privilege
  const int state = adjtimex(&query);
  return state != -1 && state != TIME_ERROR && (query.status & STA_UNSYNC) == 0;
}

}  // namespace vt::headless
