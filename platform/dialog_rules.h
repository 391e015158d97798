// The dialog manager's rules that every backend applies in the same way: which messages a
// callback sees, what the default handling does, and how keys become commands. Backends call
// these instead of deciding for themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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

// What the option rules need to know of each control of a window, in creation order.
struct ControlState {
  ControlKind kind = ControlKind::Label;
  int id = -1;
  uint32_t flags = kFlagNone;
  bool enabled = true;
  bool checked = false;
};

// The run of option buttons that the option at `index` belongs to, as [first, last): options
// created one after the other, a new group starting at one flagged kFlagGroupStart.
std::pair<size_t, size_t> optionGroup(const std::vector<ControlState>& controls, size_t index);

struct OptionStep {
  int id = -1;         // the option that takes the focus
  bool click = false;  // it was not checked: it is clicked (checks itself, its command follows)
};
// An arrow key while option `focusedId` has the focus: Right and Down go to the next enabled
// option of its group, Left and Up to the previous one, wrapping around. Nothing for other keys
// or when the focus is not on an option button; the backend then handles the key as before.
std::optional<OptionStep> arrowOnOption(Key key, const std::vector<ControlState>& controls,
                                        int focusedId);

// A key while a combobox's list is dropped. With an accelerator for the key the list closes
// first (Enter takes the highlighted item, Escape none) and the accelerator's command follows;
// nothing otherwise: the list handles the key itself.
struct DroppedListKey {
  bool takeHighlighted = false;
  Message command;
};
std::optional<DroppedListKey> keyOnDroppedList(Key key,
                                               const std::vector<Accelerator>& accelerators);

// How far a slider moves for a page (PgUp/PgDn, a click beside the thumb): a fifth of its
// range, at least 1.
constexpr int sliderPageStep(int minimum, int maximum) {
  return std::max(1, (maximum - minimum) / 5);
}

// Ends `id` in a backend's window table, the windows it owns first: the window system would
// take them with their owner. `Window` has `spec.owner`.
template <typename Window>
void destroyWithOwned(std::map<WindowId, std::unique_ptr<Window>>& windows, WindowId id) {
  std::vector<WindowId> owned;
  for (const auto& [other, w] : windows) {
    if (w->spec.owner == id) owned.push_back(other);
  }
  for (WindowId other : owned) destroyWithOwned(windows, other);
  const auto it = windows.find(id);
  if (it == windows.end()) return;
  // Out of the table before it goes, so that what its destruction sends finds it gone.
  const std::unique_ptr<Window> gone = std::move(it->second);
  windows.erase(it);
}

}  // namespace vt::plat
