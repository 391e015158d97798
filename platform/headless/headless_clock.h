// The real system clock: CLOCK_REALTIME for the time of day, CLOCK_MONOTONIC beside it, adjtimex
// for whether the time service keeps it synchronised (the kernel's STA_UNSYNC flag, or a TIME_ERROR
// state).
#pragma once

#include "platform/clock.h"

namespace vt::headless {

class HeadlessClock final : public plat::SystemClock {
 public:
  int64_t utcNowUs() const override;
  int64_t monotonicUs() const override;
  bool synchronised() const override;
};

}  // namespace vt::headless
