// The modal shows that run on the user-interface thread, nested one in another, and the rule of
// toolkit.h (Modal show, "Ending a window ends what runs inside it"), written once for every
// backend: a backend enters each dialog's modal show, message box and file dialog here when it
// begins and leaves it when it returns, and reports every endDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/types.h"

namespace vt::plat {

class ModalStack {
 public:
  using Show = uint64_t;  // 0: no show
  static constexpr Show kRefused = 0;

  // A show begins: a dialog's (`window`) or a message box's or file dialog's (kNoWindow). `end`
  // makes it return as closed without a button; it is called at most once, and never after
  // leave(). kRefused while an abandoned window's show unwinds: the caller then returns at
  // once, as closed without a button, and shows nothing.
  Show enter(WindowId window, std::function<void()> end);
  // The show has returned.
  void leave(Show show);
  // endDialog(window) ran. When shows run inside the window's own (begun after it), they are
  // ended, innermost first, and the window's show is abandoned until it has been left.
  void ended(WindowId window);

 private:
  struct Entry {
    Show show = kRefused;
    WindowId window = kNoWindow;
    std::function<void()> end;
    bool ended = false;
    bool abandoned = false;
  };
  std::vector<Entry> entries_;  // outermost first
  Show next_ = 1;
};

}  // namespace vt::plat
