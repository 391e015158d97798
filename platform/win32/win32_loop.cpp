// The event loop: the modal loop and its keyboard, posted messages, window timers and wake
// channels.
#include "platform/win32/win32_toolkit_impl.h"

#include <algorithm>

namespace vt::win32 {

void registerClasses() {
  WNDCLASSEXA graphic{};
  graphic.cbSize = sizeof graphic;
  graphic.lpfnWndProc = graphicProc;
  graphic.hInstance = GetModuleHandleA(nullptr);
  graphic.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  graphic.lpszClassName = kGraphicClass;
  RegisterClassExA(&graphic);
  WNDCLASSEXA wake{};
  wake.cbSize = sizeof wake;
  wake.lpfnWndProc = Win32WakeChannel::proc;
  wake.hInstance = GetModuleHandleA(nullptr);
  wake.lpszClassName = kWakeClass;
  RegisterClassExA(&wake);
}

std::optional<plat::Key> dialogKey(const MSG& msg) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4 && alt && !shift && !control) {
    return plat::Key::AltF4;
  }
  if (msg.message != WM_KEYDOWN || control || alt) return std::nullopt;
  switch (msg.wParam) {
    case VK_LEFT:
      return shift ? std::nullopt : std::optional(plat::Key::Left);
    case VK_RIGHT:
      return shift ? std::nullopt : std::optional(plat::Key::Right);
    case VK_UP:
      return shift ? std::nullopt : std::optional(plat::Key::Up);
    case VK_DOWN:
      return shift ? std::nullopt : std::optional(plat::Key::Down);
    case VK_RETURN:
      return shift ? std::nullopt : std::optional(plat::Key::Enter);
    case VK_ESCAPE:
      return shift ? std::nullopt : std::optional(plat::Key::Escape);
    case VK_TAB:
      return shift ? plat::Key::BackTab : plat::Key::Tab;
    default:
      return std::nullopt;
  }
}

bool isArrow(plat::Key key) {
  return key == plat::Key::Left || key == plat::Key::Right || key == plat::Key::Up ||
         key == plat::Key::Down;
}

plat::FocusInfo Win32Toolkit::Impl::focusInfo(const Window& w) const {
  const HWND focused = GetFocus();
  const Control* c = focused != nullptr ? w.controlOf(focused) : nullptr;
  return c != nullptr ? plat::FocusInfo{c->spec.kind, c->spec.id} : plat::FocusInfo{};
}

// The keys of the dialog rules, for a window of this toolkit; false lets the message go on.
bool Win32Toolkit::Impl::dialogKeyHandled(const MSG& msg) {
  if (msg.hwnd == nullptr) return false;
  const std::optional<plat::Key> key = dialogKey(msg);
  if (!key) return false;
  Window* w = findByHwnd(GetAncestor(msg.hwnd, GA_ROOT));
  if (w == nullptr) return false;
  const plat::FocusInfo focus = focusInfo(*w);
  const Control* focused = w->control(focus.id);
  if (focused != nullptr && focused->spec.kind == ControlKind::ComboBox &&
      SendMessageA(focused->hwnd, CB_GETDROPPEDSTATE, 0, 0)) {
    return keyOnDroppedList(*w, *key, *focused, msg);
  }
  if (isArrow(*key)) return arrowKey(*w, *key);
  const std::optional<Message> message = plat::translateKey(*key, w->accelerators, focus);
  if (!message) return false;  // Tab and Shift+Tab: the dialog manager moves the focus
  deliver(w->id, *message);
  return true;
}

// The list's own handling of the key takes the highlighted item (and notifies, as a click on
// it does) when the rules say so; it runs before the command.
bool Win32Toolkit::Impl::keyOnDroppedList(const Window& w, plat::Key key, const Control& combo,
                                          const MSG& msg) {
  const std::optional<plat::DroppedListKey> rule = plat::keyOnDroppedList(key, w.accelerators);
  if (!rule) return false;  // the list's own key
  const WindowId id = w.id;
  if (rule->takeHighlighted) DispatchMessageA(&msg);
  SendMessageA(combo.hwnd, CB_SHOWDROPDOWN, FALSE, 0);
  deliver(id, rule->command);
  return true;
}

// Options move the focus within their group and click as the rules say; every other control
// keeps its own arrow keys (text cursor, slider).
bool Win32Toolkit::Impl::arrowKey(const Window& w, plat::Key key) {
  std::vector<plat::ControlState> states;
  for (const std::unique_ptr<Control>& c : w.controls) {
    states.push_back({c->spec.kind, c->spec.id, c->spec.flags, IsWindowEnabled(c->hwnd) != 0,
                      SendMessageA(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED &&
                          c->spec.kind == ControlKind::RadioButton});
  }
  const std::optional<plat::OptionStep> step = plat::arrowOnOption(key, states, focusInfo(w).id);
  if (!step) return false;
  const Control* option = w.control(step->id);
  if (option == nullptr) return false;
  SetFocus(option->hwnd);
  // An automatic option checks itself, clears the others of its group and notifies.
  if (step->click) SendMessageA(option->hwnd, BM_CLICK, 0, 0);
  return true;
}

INT_PTR Win32Toolkit::Impl::timerDue(Window& w, int timerId) {
  if (!timers.contains({w.id, timerId})) return TRUE;
  const std::vector<Win32WakeChannel*> channels = wakes;
  for (Win32WakeChannel* channel : channels) channel->run();
  timers.markDue({w.id, timerId});
  deliverWaitingTicks();
  return TRUE;
}

void Win32Toolkit::Impl::deliverWaitingTicks() {
  // Posted messages only: PM_QS_POSTMESSAGE also counts a system timer that has fired, whose
  // WM_TIMER the retry below would keep behind itself, so the waiting tick never came.
  const auto postedWaiting = [] {
    MSG waiting;
    return PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE | (QS_POSTMESSAGE << 16)) != 0;
  };
  plat::deliverWaitingTicks(
      timers, plat::steadyNowUs, postedWaiting, [this](const plat::TimerTable::Tick& tick) {
        const Window* w = find(tick.key.window);
        if (w == nullptr) return;
        // The system timer keeps its own schedule unless started again.
        if (tick.restarted) {
          const int64_t periodUs = timers.periodUs(tick.key).value_or(1000);
          SetTimer(w->hwnd, static_cast<UINT_PTR>(tick.key.id), static_cast<UINT>(periodUs / 1000),
                   nullptr);
        }
        deliver(tick.key.window, {plat::kMsgTimer, static_cast<uint64_t>(tick.key.id), 0});
      });
  if (timers.anyWaiting()) retryTicks->wake();
}

int Win32Toolkit::runModal(WindowId window, plat::WindowCallback callback) {
  beginModal(window, std::move(callback));
  return runModalLoop(window);
}

int Win32Toolkit::runModalLoop(WindowId window) {
  if (!impl_->find(window)) return -1;
  impl_->paintPending();  // what the handler drew shows while this window runs
  for (;;) {
    const Window* w = impl_->find(window);
    if (w == nullptr || w->ended) break;
    MSG msg;
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loops
      break;
    }
    if (impl_->dialogKeyHandled(msg)) continue;
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && impl_->findByHwnd(root) != nullptr && IsDialogMessageA(root, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  const Window* w = impl_->find(window);
  const int code = w ? w->endCode : -1;
  impl_->destroy(window);
  return code;
}

bool Win32Toolkit::sendMessage(WindowId window, const Message& message) {
  return impl_->deliver(window, message);
}

bool postToNativeWindow(void* nativeWindow, const Message& message) {
  if (nativeWindow == nullptr || message.id > kPostedLast - kPostedBase) return false;
  return PostMessageA(static_cast<HWND>(nativeWindow), kPostedBase + message.id,
                      static_cast<WPARAM>(message.wParam),
                      static_cast<LPARAM>(message.lParam)) != 0;
}

void Win32Toolkit::postMessage(WindowId window, const Message& message) {
  if (const Window* w = impl_->find(window)) postToNativeWindow(w->hwnd, message);
}

void Win32Toolkit::setTimer(WindowId window, int timerId, int periodMs) {
  Window* w = impl_->find(window);
  if (!w || w->ended) return;
  // The system makes shorter periods its minimum.
  const int effectiveMs = std::max(periodMs, static_cast<int>(USER_TIMER_MINIMUM));
  // A tick of the earlier start that still waits is dropped.
  impl_->timers.start({window, timerId}, int64_t{effectiveMs} * 1000, plat::steadyNowUs());
  if (std::find(w->timerIds.begin(), w->timerIds.end(), timerId) == w->timerIds.end()) {
    w->timerIds.push_back(timerId);
  }
  SetTimer(w->hwnd, static_cast<UINT_PTR>(timerId), static_cast<UINT>(effectiveMs), nullptr);
}

void Win32Toolkit::killTimer(WindowId window, int timerId) {
  Window* w = impl_->find(window);
  if (!w) return;
  KillTimer(w->hwnd, static_cast<UINT_PTR>(timerId));
  std::erase(w->timerIds, timerId);
  impl_->timers.stop({window, timerId});
}

std::unique_ptr<plat::WakeChannel> Win32Toolkit::createWakeChannel(
    std::function<void()> onUiThread) {
  auto channel = std::make_unique<Win32WakeChannel>(std::move(onUiThread), impl_->wakes);
  if (!channel->valid()) return nullptr;
  return channel;
}

}  // namespace vt::win32
