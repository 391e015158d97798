// The system's time of day, which keeps a beacon's cycles on UTC.
//
// Contract for every backend:
// - utcNowUs() is the time of day in microseconds since 1970-01-01 00:00 UTC as the system keeps
//   it (NTP-disciplined where a time service runs); it may step when the system's time is set.
// - monotonicUs() counts microseconds from an arbitrary start and is never set: against it, a
//   step of utcNowUs() shows.
// - synchronised() says whether the system reports its time as kept in step with a reference;
//   false for a clock that is free-running, stopped or known to be wrong.
// - Both are called on the user-interface thread.
#pragma once

#include <cstdint>

namespace vt::plat {

class SystemClock {
 public:
  virtual ~SystemClock() = default;
  virtual int64_t utcNowUs() const = 0;
  virtual int64_t monotonicUs() const = 0;
  virtual bool synchronised() const = 0;
};

}  // namespace vt::plat
