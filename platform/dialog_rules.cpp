/*
 * Decides how keys and messages act on a dialog, keeping no state between calls: everything comes
 * in as arguments. Key presses are looked up in the accelerator table before any built-in meaning
 * applies, both in the normal case and while a list is dropped. Messages go to the callback first,
 * and closing the window is the fallback when it declines. Arrow keys on option buttons are worked
 * out from a snapshot of the controls, and the result only describes the step to take.
 */
#include "platform/dialog_rules.h"

namespace vt::plat {

namespace {

bool isControlNotification(const Message& m) {
  return (m.id == kMsgCommand && m.lParam != 0) || m.id == kMsgHScroll;
}

std::optional<Message> accelerated(Key key, const std::vector<Accelerator>& accelerators) {
  for (const Accelerator& a : accelerators) {
    if (a.key == key) return commandMessage(a.commandId, kNotifyClicked, 0);
  }
  return std::nullopt;
}

bool isOption(const ControlState& c) {
  return c.kind == ControlKind::RadioButton;
}

}  // namespace

bool deliverToDialog(Toolkit& toolkit, WindowId window, const WindowCallback& callback,
                     bool initialising, const Message& message) {
  if (initialising && isControlNotification(message)) return false;
  const bool handled = callback ? callback(window, message) : false;
  if (handled) return true;
  const bool closes = (message.id == kMsgSysCommand && message.wParam == kSysCommandClose) ||
                      message.id == kMsgClose;
  // The callback may have ended the dialog itself and still returned false, so the window is
  // checked first.
  if (closes && toolkit.exists(window)) toolkit.endDialog(window, 0);
  return false;
}

std::optional<Message> translateKey(Key key, const std::vector<Accelerator>& accelerators,
                                    const FocusInfo& focus) {
  // Accelerators win, so one bound to Enter or Escape replaces the default command below.
  if (std::optional<Message> command = accelerated(key, accelerators)) return command;
  switch (key) {
    case Key::Escape:
      return commandMessage(2, kNotifyClicked, 0);
    case Key::Enter: {
      const bool onButton = focus.id >= 0 && (focus.kind == ControlKind::PushButton ||
                                              focus.kind == ControlKind::OwnerDrawButton);
      if (onButton) {
        return commandMessage(focus.id, kNotifyClicked, focus.id);
      }
      return commandMessage(1, kNotifyClicked, 0);
    }
    case Key::AltF4:
      return Message{kMsgSysCommand, kSysCommandClose, 0};
    case Key::Tab:
    case Key::BackTab:
    case Key::Left:
    case Key::Right:
    case Key::Up:
    case Key::Down:
      return std::nullopt;
  }
  return std::nullopt;
}

std::pair<size_t, size_t> optionGroup(const std::vector<ControlState>& controls, size_t index) {
  size_t first = index;
  // The flag is tested on the current option before stepping back, so a flagged option is the
  // first of its own group. With options at 2, 3 and 4 and the flag on 4, index 3 gives [2, 4).
  while (first > 0 && !(controls[first].flags & kFlagGroupStart) && isOption(controls[first - 1])) {
    --first;
  }
  size_t last = index + 1;
  while (last < controls.size() && isOption(controls[last]) &&
         !(controls[last].flags & kFlagGroupStart)) {
    ++last;
  }
  return {first, last};
}

std::optional<OptionStep> arrowOnOption(Key key, const std::vector<ControlState>& controls,
                                        int focusedId) {
  const bool forward = key == Key::Right || key == Key::Down;
  if (!forward && key != Key::Left && key != Key::Up) return std::nullopt;
  const auto focused =
      std::find_if(controls.begin(), controls.end(),
                   [focusedId](const ControlState& c) { return c.id == focusedId; });
  if (focused == controls.end() || !isOption(*focused)) return std::nullopt;
  const auto [first, last] = optionGroup(controls, static_cast<size_t>(focused - controls.begin()));
  const size_t count = last - first;
  size_t at = static_cast<size_t>(focused - controls.begin()) - first;
  // The last of the count steps lands on the focused option again, so a lone enabled option finds
  // itself.
  for (size_t step = 1; step <= count; ++step) {
    // Adding count - 1 steps back without taking the unsigned index below 0: from 0 in a group of
    // 3, (0 + 2) % 3 is 2.
    at = (at + (forward ? 1 : count - 1)) % count;
    const ControlState& option = controls[first + at];
    if (option.enabled) return OptionStep{option.id, !option.checked};
  }
  // Reached only when the whole group is disabled: the focus stays and nothing is clicked.
  return OptionStep{focusedId, false};
}

std::optional<DroppedListKey> keyOnDroppedList(Key key,
                                               const std::vector<Accelerator>& accelerators) {
  const std::optional<Message> command = accelerated(key, accelerators);
  if (!command) return std::nullopt;
  return DroppedListKey{key == Key::Enter, *command};
}

}  // namespace vt::plat
