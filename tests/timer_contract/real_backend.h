// A real backend in the timer contract suite: its toolkit, the steady clock, and a stall that
// keeps the user-interface thread busy as a long handler does.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/timer_table.h"
#include "platform/toolkit.h"

namespace vt::contract {

template <typename RealToolkit>
struct RealBackend {
  RealToolkit tk;
  plat::Toolkit& toolkit() { return tk; }
  int64_t nowUs() { return plat::steadyNowUs(); }
  // Busy, not sleeping: the thread runs no loop either way.
  void stallMs(int ms) {
    const int64_t until = nowUs() + int64_t{ms} * 1000;
    while (nowUs() < until) {
    }
  }
  void run(plat::WindowId window, plat::WindowCallback callback) {
    tk.runModal(window, std::move(callback));
  }
};

}  // namespace vt::contract
