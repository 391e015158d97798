// The dialog manager's rules that every backend applies in the same way: which messages a
// callback sees, what the default handling does, and how keys become commands. Backends call
// these instead of deciding for themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/messages.h"
#include "platform/toolkit.h"

namespace vt::plat {

// Delivers `message` to `callback` and runs the default handling when the callback did not
// handle it (see toolkit.h). While `initialising` is true (the kMsgInitDialog call is running),
// notifications from controls (kMsgCommand with lParam != 0, kMsgHScroll) are dropped.
// Returns the handled flag.
bool deliverToDialog(Toolkit& toolkit, WindowId window, const WindowCallback& callback,
                     bool initialising, const Message& message);

struct FocusInfo {
  ControlKind kind = ControlKind::Label;
  int id = -1;  // -1: no control has the focus
};

// The message a key press produces, or nothing for keys the manager does not turn into
// messages (Tab and Shift+Tab move the focus; the backend does that itself).
std::optional<Message> translateKey(Key key, const std::vector<Accelerator>& accelerators,
                                    const FocusInfo& focus);

// How far a slider moves for a page (PgUp/PgDn, a click beside the thumb): a fifth of its
// range, at least 1.
constexpr int sliderPageStep(int minimum, int maximum) {
  return std::max(1, (maximum - minimum) / 5);
}

// How late a timer's tick may come and still keep the timer's schedule (toolkit.h, Timers): 3 %
// of the period, at least a millisecond. A tick later than that starts a whole period.
constexpr int64_t timerLateLimitUs(int64_t periodUs) {
  return std::max<int64_t>(1000, periodUs * 3 / 100);
}

}  // namespace vt::plat
