// Inside the Win32 toolkit: its windows, controls and the state that the files of the backend
// share (dialogs, controls, painting, the loop and timers). Only the backend includes this.
#pragma once

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_rules.h"
#include "platform/timer_table.h"
#include "platform/win32/win32_toolkit.h"

namespace vt::win32 {

using plat::ControlKind;
using plat::Message;
using plat::WindowId;

constexpr const char* kGraphicClass = "VeltraneGraphic";
constexpr const char* kWakeClass = "VeltraneWake";
constexpr const char* kDialogFace = "MS Sans Serif";
constexpr int kDialogPoints = 8;
// The program's own posted messages travel as WM_APP + their number; a window that ended before
// any modal show was begun is destroyed by a message of its own, after the handler that ended it.
constexpr UINT kPostedBase = WM_APP;
constexpr UINT kPostedLast = WM_APP + 0x0FFF;
constexpr UINT kDestroyLater = WM_APP + 0x1000;
constexpr UINT kWakeMessage = WM_APP + 0x1001;
constexpr size_t kFileNameChars = 4096;

struct Control {
  plat::ControlSpec spec;
  HWND hwnd = nullptr;
  plat::Colour text = plat::kSystemColour;
  plat::Colour background = plat::kSystemColour;
  HBRUSH brush = nullptr;  // of `background`, while it is a colour
  plat::PixelSurface surface;
  std::vector<std::string> hints;  // a combobox's notes beside its items, by index

  ~Control() {
    if (brush != nullptr) DeleteObject(brush);
  }
};

struct Window {
  WindowId id = plat::kNoWindow;
  plat::DialogSpec spec;
  HWND hwnd = nullptr;
  HBRUSH background = nullptr;
  HICON icon = nullptr;
  HMENU menu = nullptr;
  std::vector<std::unique_ptr<Control>> controls;  // creation order
  std::vector<plat::Accelerator> accelerators;
  std::vector<int> timerIds;  // of the system timers running
  plat::WindowCallback callback;
  HWND pendingFocus = nullptr;  // asked for while the window was hidden
  bool initialising = false;
  bool modalBegun = false;
  bool ended = false;
  bool settingText = false;  // the program's own text change sends no notification
  int endCode = 0;

  ~Window() {
    if (hwnd != nullptr) DestroyWindow(hwnd);  // takes the controls and the menu bar with it
    if (background != nullptr) DeleteObject(background);
    if (icon != nullptr) DestroyIcon(icon);
  }
  Control* control(int controlId) const {
    for (const std::unique_ptr<Control>& c : controls) {
      if (c->spec.id == controlId) return c.get();
    }
    return nullptr;
  }
  // The control that `child` is or belongs to (a combobox's edit field and list).
  Control* controlOf(HWND child) const {
    for (const std::unique_ptr<Control>& c : controls) {
      if (c->hwnd == child || IsChild(c->hwnd, child)) return c.get();
      if (c->spec.kind == ControlKind::ComboBox) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        if (GetComboBoxInfo(c->hwnd, &info) && info.hwndList == child) return c.get();
      }
    }
    return nullptr;
  }
};

// Runs a function on the user-interface thread when another thread wakes it: one posted message
// for any number of wakes before it runs.
// The toolkit runs every channel's function before each timer tick, woken or not; it keeps the
// live channels in `registry`.
class Win32WakeChannel final : public plat::WakeChannel {
 public:
  Win32WakeChannel(std::function<void()> onUiThread, std::vector<Win32WakeChannel*>& registry)
      : onUiThread_(std::move(onUiThread)),
        registry_(registry),
        hwnd_(CreateWindowExA(0, kWakeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr)) {
    if (hwnd_ != nullptr) SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    registry_.push_back(this);
  }
  ~Win32WakeChannel() override {
    std::erase(registry_, this);
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  void run() {
    pending_.store(false);
    onUiThread_();
  }
  Win32WakeChannel(const Win32WakeChannel&) = delete;
  Win32WakeChannel& operator=(const Win32WakeChannel&) = delete;

  bool valid() const { return hwnd_ != nullptr; }
  void wake() noexcept override {
    if (!pending_.exchange(true)) PostMessageA(hwnd_, kWakeMessage, 0, 0);
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
      auto* self = reinterpret_cast<Win32WakeChannel*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      if (self != nullptr) self->run();
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

 private:
  const std::function<void()> onUiThread_;
  std::vector<Win32WakeChannel*>& registry_;
  std::atomic<bool> pending_{false};
  HWND hwnd_;
};

// Registers the window classes of the graphic control and the wake channel.
void registerClasses();

// The dialog rules' key of a keyboard message, if it is one.
std::optional<plat::Key> dialogKey(const MSG& msg);
bool isArrow(plat::Key key);

std::vector<WORD> dialogTemplate(const plat::DialogSpec& spec);
DWORD dialogStyle(const plat::DialogSpec& spec);
DWORD dialogExStyle(const plat::DialogSpec& spec);

struct ClassAndStyle {
  const char* windowClass;
  DWORD style;
  DWORD exStyle;
};
ClassAndStyle controlClass(const plat::ControlSpec& spec);
// Option buttons made one after another form a group until one starts a new group; every other
// control starts a group of its own, which also ends a run of options.
bool startsGroup(const plat::ControlSpec& spec, const Control* previous);
std::string windowText(HWND hwnd);
// The notifications the program is told of (messages.h); the system's others (focus changes,
// list drops, edit updates) stay with the system, as the other desktops never send them.
bool programNotification(uint32_t code);

// Shows the program's pixels; the mouse goes through to the window below.
LRESULT CALLBACK graphicProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

struct Win32Toolkit::Impl {
  explicit Impl(Win32Toolkit& owner);
  ~Impl();

  Window* find(WindowId id) const {
    const auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }
  Window* findByHwnd(HWND hwnd) const {
    for (const auto& [id, w] : windows) {
      if (w->hwnd == hwnd) return w.get();
    }
    return nullptr;
  }
  Control* control(WindowId window, int id) const {
    const Window* w = find(window);
    return w ? w->control(id) : nullptr;
  }

  // What the handler drew on graphic controls is painted once per control when it returns.
  bool deliver(WindowId id, const Message& message) {
    Window* w = find(id);
    if (!w || w->ended) return false;
    ++handlersRunning;
    const bool handled = plat::deliverToDialog(toolkit, id, w->callback, w->initialising, message);
    --handlersRunning;
    paintPending();
    return handled;
  }

  // Paints every graphic control's gathered area (repaintGraphic), one paint per control.
  void paintPending();

  static Impl* of(HWND dialog) {
    return reinterpret_cast<Impl*>(GetWindowLongPtrA(dialog, DWLP_USER));
  }

  static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  INT_PTR handle(Window& w, UINT message, WPARAM wParam, LPARAM lParam);

  // A combobox's list items (and its edit field) are a line of the dialog font high.
  static INT_PTR measureListItem(const Window& w, MEASUREITEMSTRUCT& item);

  // One item of a dropped list: its text, then its hint, in the control's colours (the system's
  // selection colours for the highlighted one).
  static INT_PTR drawListItem(const Control& c, const DRAWITEMSTRUCT& item);

  // A system timer fell due. The system already holds WM_TIMER back while posted messages wait;
  // the wake channels run first, and what they post (a device's handed-back buffers, which belong
  // to the dot still playing) goes before the tick too.
  INT_PTR timerDue(Window& w, int timerId);
  // Delivers the waiting ticks while no posted message waits; otherwise tries again behind them.
  void deliverWaitingTicks();

  INT_PTR drawItem(Window& w, const DRAWITEMSTRUCT& item);

  // The colours the program gave the control; the system's own where it gave none.
  INT_PTR colours(Window& w, UINT message, HDC dc, HWND child);

  void place(Window& w);

  plat::FocusInfo focusInfo(const Window& w) const;

  // The keys of the dialog rules, for a window of this toolkit; false lets the message go on.
  bool dialogKeyHandled(const MSG& msg);

  // The list's own handling of the key takes the highlighted item (and notifies, as a click on
  // it does) when the rules say so; it runs before the command.
  bool keyOnDroppedList(const Window& w, plat::Key key, const Control& combo, const MSG& msg);

  // Options move the focus within their group and click as the rules say; every other control
  // keeps its own arrow keys (text cursor, slider).
  bool arrowKey(const Window& w, plat::Key key);

  void destroy(WindowId id) { plat::destroyWithOwned(windows, id); }

  Win32Toolkit& toolkit;
  std::map<WindowId, std::unique_ptr<Window>> windows;
  std::vector<Win32WakeChannel*> wakes;  // the live wake channels
  plat::TimerTable timers;  // the schedule of every timer, and the ticks waiting for delivery
  int handlersRunning = 0;  // program callbacks entered and not yet returned
  // Graphic controls with an area to paint when the handler returns, and the area of each.
  std::map<std::pair<WindowId, int>, RECT> pendingPaints;
  // Ticks that wait behind posted messages are tried again when its message, posted behind
  // them, comes. It is not one of `wakes`: it runs no device's function before a tick.
  std::vector<Win32WakeChannel*> unlistedWakes;
  std::unique_ptr<Win32WakeChannel> retryTicks;
  WindowId nextId = 1;
};

}  // namespace vt::win32
