// The clock and the stall of the real backends in the timer contract suite.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/timer_table.h"

namespace vt::contract {

inline int64_t realNowUs() {
  return plat::steadyNowUs();
}

// Busy on the user-interface thread, as a long handler is (no sleeping: the thread does not run
// its loop either way).
inline void realStallMs(int ms) {
  const int64_t until = realNowUs() + int64_t{ms} * 1000;
  while (realNowUs() < until) {
  }
}

}  // namespace vt::contract
