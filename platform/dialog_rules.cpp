#include "platform/dialog_rules.h"

namespace vt::plat {

namespace {

bool isControlNotification(const Message& m) {
  return (m.id == kMsgCommand && m.lParam != 0) || m.id == kMsgHScroll;
}

}  // namespace

bool deliverToDialog(Toolkit& toolkit, WindowId window, const WindowCallback& callback,
                     bool initialising, const Message& message) {
  if (initialising && isControlNotification(message)) return false;
  const bool handled = callback ? callback(window, message) : false;
  if (handled) return true;
  const bool closes = (message.id == kMsgSysCommand && message.wParam == kSysCommandClose) ||
                      message.id == kMsgClose;
  if (closes && toolkit.exists(window)) toolkit.endDialog(window, 0);
  return false;
}

std::optional<Message> translateKey(Key key, const std::vector<Accelerator>& accelerators,
                                    const FocusInfo& focus) {
  for (const Accelerator& a : accelerators) {
    if (a.key == key) {
      return commandMessage(a.commandId, kNotifyClicked, 0);
    }
  }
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
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vt::plat
