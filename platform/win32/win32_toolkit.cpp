#include "platform/win32/win32_toolkit.h"

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "platform/dialog_rules.h"
#include "platform/win32/win32_gdi.h"

namespace vt::win32 {

namespace {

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
// A timer's tick that waits behind posted messages; wParam the timer id, lParam its start count.
constexpr UINT kDeferredTick = WM_APP + 0x1002;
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
  // A window timer: its period, when its next tick is due, and a count of its starts, which tells
  // a deferred tick of a killed or restarted timer from a current one.
  struct Timer {
    int periodMs = 1;
    std::chrono::steady_clock::time_point due;
    uint32_t start = 0;
  };
  std::map<int, Timer> timers;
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

// --- an in-memory dialog template without controls

void appendWord(std::vector<WORD>& out, WORD w) {
  out.push_back(w);
}

void appendText(std::vector<WORD>& out, const std::string& text) {
  const int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(std::max(count, 1)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), count);
  for (wchar_t c : wide) out.push_back(static_cast<WORD>(c));
  if (count <= 0) out.push_back(0);
}

DWORD dialogStyle(const plat::DialogSpec& spec) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | DS_SETFONT | DS_3DLOOK | DS_NOFAILCREATE;
  if (spec.placement == plat::Placement::CentredOnWorkArea) style |= DS_CENTER;
  if (spec.systemMenu) style |= WS_SYSMENU;
  if (spec.sizable) style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  return style;
}

DWORD dialogExStyle(const plat::DialogSpec& spec) {
  return spec.toolWindow ? WS_EX_TOOLWINDOW : 0;
}

// DLGTEMPLATE, no menu, the default class, the caption, then the font (DS_SETFONT). The size is
// set in pixels once the window exists.
std::vector<WORD> dialogTemplate(const plat::DialogSpec& spec) {
  DLGTEMPLATE head{};
  head.style = dialogStyle(spec);
  head.dwExtendedStyle = dialogExStyle(spec);
  std::vector<WORD> out(sizeof head / sizeof(WORD));
  std::memcpy(out.data(), &head, sizeof head);
  appendWord(out, 0);  // menu
  appendWord(out, 0);  // class
  appendText(out, spec.caption);
  appendWord(out, kDialogPoints);
  appendText(out, kDialogFace);
  return out;
}

// --- controls

struct ClassAndStyle {
  const char* windowClass;
  DWORD style;
  DWORD exStyle;
};

ClassAndStyle controlClass(const plat::ControlSpec& spec) {
  const uint32_t f = spec.flags;
  const auto flag = [f](uint32_t bit, DWORD style) { return (f & bit) != 0 ? style : 0; };
  const DWORD clientEdge = flag(plat::kFlagClientEdge, WS_EX_CLIENTEDGE);
  switch (spec.kind) {
    case ControlKind::Label:
      return {"STATIC",
              SS_LEFT | flag(plat::kFlagSunken, SS_SUNKEN) |
                  flag(plat::kFlagCentreVertical, SS_CENTERIMAGE) |
                  flag(plat::kFlagNoPrefix, SS_NOPREFIX),
              clientEdge};
    case ControlKind::PushButton:
      return {"BUTTON", BS_PUSHBUTTON, clientEdge};
    case ControlKind::OwnerDrawButton:
      return {"BUTTON", BS_OWNERDRAW, clientEdge};
    case ControlKind::RadioButton:
      return {"BUTTON", BS_AUTORADIOBUTTON, clientEdge};
    case ControlKind::Edit:
      return {"EDIT",
              ES_LEFT | flag(plat::kFlagAutoHScroll, ES_AUTOHSCROLL) |
                  flag(plat::kFlagReadOnly, ES_READONLY),
              clientEdge};
    case ControlKind::Slider:
      return {TRACKBAR_CLASSA, TBS_HORZ, clientEdge};
    case ControlKind::ScrollBar:
      return {"SCROLLBAR", SBS_HORZ, clientEdge};
    case ControlKind::ComboBox:
      return {"COMBOBOX",
              // The list is drawn here, to show the items' hints beside them.
              CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS |
                  flag(plat::kFlagAutoHScroll, CBS_AUTOHSCROLL) |
                  flag(plat::kFlagVScroll, WS_VSCROLL),
              clientEdge};
    case ControlKind::Graphic:
      return {kGraphicClass, 0, clientEdge};
  }
  return {"STATIC", 0, 0};
}

// Option buttons made one after another form a group until one starts a new group; every other
// control starts a group of its own, which also ends a run of options.
bool startsGroup(const plat::ControlSpec& spec, const Control* previous) {
  const bool continuesOptions = spec.kind == ControlKind::RadioButton && previous != nullptr &&
                                previous->spec.kind == ControlKind::RadioButton &&
                                (spec.flags & plat::kFlagGroupStart) == 0;
  return !continuesOptions;
}

// Shows the program's pixels; the mouse goes through to the window below.
LRESULT CALLBACK graphicProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return TRUE;  // the paint covers everything
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      const auto* c = reinterpret_cast<const Control*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
      if (c != nullptr && c->surface.pixels != nullptr) {
        paintSurface(dc, c->surface, paint.rcPaint);
      } else {
        FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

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

UINT iconFlag(plat::MessageIcon icon) {
  switch (icon) {
    case plat::MessageIcon::Information:
      return MB_ICONINFORMATION;
    case plat::MessageIcon::Exclamation:
      return MB_ICONEXCLAMATION;
    case plat::MessageIcon::Stop:
      return MB_ICONHAND;
    case plat::MessageIcon::None:
      break;
  }
  return 0;
}

std::string windowText(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int got = GetWindowTextA(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// The notifications the program is told of (messages.h); the system's others (focus changes,
// list drops, edit updates) stay with the system, as the other desktops never send them.
bool programNotification(uint32_t code) {
  return code == plat::kNotifyClicked || code == plat::kNotifyEditChange ||
         code == plat::kNotifySelEndOk || code == plat::kNotifyTextChange;
}

int floorHalf(int value) {
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

struct Win32Toolkit::Impl {
  explicit Impl(Win32Toolkit& owner) : toolkit(owner) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    registerClasses();
    timeBeginPeriod(1);
  }
  ~Impl() {
    windows.clear();
    timeEndPeriod(1);
  }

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

  bool deliver(WindowId id, const Message& message) {
    Window* w = find(id);
    if (!w || w->ended) return false;
    return plat::deliverToDialog(toolkit, id, w->callback, w->initialising, message);
  }

  static Impl* of(HWND dialog) {
    return reinterpret_cast<Impl*>(GetWindowLongPtrA(dialog, DWLP_USER));
  }

  static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      return FALSE;  // the program's own initialisation comes with the modal show
    }
    Impl* impl = of(hwnd);
    Window* w = impl ? impl->findByHwnd(hwnd) : nullptr;
    return w ? impl->handle(*w, message, wParam, lParam) : FALSE;
  }

  INT_PTR handle(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowId id = w.id;
    switch (message) {
      case WM_COMMAND: {
        const auto sender = reinterpret_cast<HWND>(lParam);
        if (sender != nullptr && (w.settingText || !programNotification(HIWORD(wParam)))) {
          return TRUE;
        }
        const int senderId = sender != nullptr ? GetDlgCtrlID(sender) : 0;
        return deliver(id, plat::commandMessage(LOWORD(wParam), HIWORD(wParam), senderId));
      }
      case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
        // The dialog rules give the default handling; the system's own would send IDCANCEL.
        deliver(id, {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
        return TRUE;
      case WM_CLOSE:
        return TRUE;
      case WM_TIMER:
        return timerDue(w, static_cast<int>(wParam));
      case kDeferredTick:
        return deliverTick(w, static_cast<int>(wParam), static_cast<uint32_t>(lParam));
      case WM_HSCROLL: {
        const auto sender = reinterpret_cast<HWND>(lParam);
        if (sender == nullptr) return FALSE;
        return deliver(id,
                       plat::hscrollMessage(GetDlgCtrlID(sender), LOWORD(wParam), HIWORD(wParam)));
      }
      case WM_MOUSEMOVE:
        return deliver(id, {plat::kMsgMouseMove, 0, lParam & 0xFFFFFFFF});
      case WM_LBUTTONDOWN:
        return deliver(id, {plat::kMsgLButtonDown, 0, lParam & 0xFFFFFFFF});
      case WM_LBUTTONUP:
        return deliver(id, {plat::kMsgLButtonUp, 0, lParam & 0xFFFFFFFF});
      case WM_RBUTTONDOWN:
        return deliver(id, {plat::kMsgRButtonDown, 0, lParam & 0xFFFFFFFF});
      case WM_RBUTTONUP:
        return deliver(id, {plat::kMsgRButtonUp, 0, lParam & 0xFFFFFFFF});
      case WM_MEASUREITEM:
        return measureListItem(w, *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      case WM_DRAWITEM:
        return drawItem(w, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
        return colours(w, message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(w.background);
      case MM_WOM_OPEN:
        return deliver(id, {plat::kMsgWaveOpen, 0, 0});
      case MM_WOM_CLOSE:
        return deliver(id, {plat::kMsgWaveClose, 0, 0});
      case MM_WOM_DONE: {
        const auto* header = reinterpret_cast<const WAVEHDR*>(lParam);
        return deliver(id, {plat::kMsgWaveDone, 0, static_cast<int64_t>(header->dwUser)});
      }
      case kDestroyLater:
        destroy(id);
        return TRUE;
      default:
        if (message >= kPostedBase && message <= kPostedLast) {
          return deliver(id, {message - kPostedBase, static_cast<uint64_t>(wParam),
                              static_cast<int64_t>(lParam)});
        }
        return FALSE;
    }
  }

  // A combobox's list items (and its edit field) are a line of the dialog font high.
  static INT_PTR measureListItem(const Window& w, MEASUREITEMSTRUCT& item) {
    if (item.CtlType != ODT_COMBOBOX) return FALSE;
    HDC dc = GetDC(w.hwnd);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(w.hwnd, WM_GETFONT, 0, 0)));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(w.hwnd, dc);
    item.itemHeight = static_cast<UINT>(metrics.tmHeight + 2);
    return TRUE;
  }

  // One item of a dropped list: its text, then its hint, in the control's colours (the system's
  // selection colours for the highlighted one).
  static INT_PTR drawListItem(const Control& c, const DRAWITEMSTRUCT& item) {
    if (item.itemID == static_cast<UINT>(-1)) return TRUE;
    const LRESULT length = SendMessageA(c.hwnd, CB_GETLBTEXTLEN, item.itemID, 0);
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    const LRESULT got =
        SendMessageA(c.hwnd, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (item.itemID < c.hints.size() && !c.hints[item.itemID].empty()) {
      text += "   " + c.hints[item.itemID];
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF back = selected            ? GetSysColor(COLOR_HIGHLIGHT)
                          : c.background >= 0 ? static_cast<COLORREF>(c.background)
                                              : GetSysColor(COLOR_WINDOW);
    const COLORREF fore = selected      ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                          : c.text >= 0 ? static_cast<COLORREF>(c.text)
                                        : GetSysColor(COLOR_WINDOWTEXT);
    HBRUSH brush = CreateSolidBrush(back);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, fore);
    RECT area = item.rcItem;
    area.left += 2;
    DrawTextA(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
    return TRUE;
  }

  // A timer fell due. The system already holds WM_TIMER back while posted messages wait; the
  // wake channels run first, and what they post (a device's handed-back buffers, which belong to
  // the dot still playing) goes before the tick too.
  INT_PTR timerDue(Window& w, int timerId) {
    const auto it = w.timers.find(timerId);
    if (it == w.timers.end()) return TRUE;
    const uint32_t start = it->second.start;
    const std::vector<Win32WakeChannel*> channels = wakes;
    for (Win32WakeChannel* channel : channels) channel->run();
    MSG waiting;
    if (PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE)) {
      PostMessageA(w.hwnd, kDeferredTick, static_cast<WPARAM>(timerId), start);
      return TRUE;
    }
    return deliverTick(w, timerId, start);
  }

  // A tick of a timer killed or restarted since it fell due is dropped.
  INT_PTR deliverTick(Window& w, int timerId, uint32_t start) {
    const auto it = w.timers.find(timerId);
    if (it == w.timers.end() || it->second.start != start) return TRUE;
    keepPeriodAfterLateTick(w.hwnd, timerId, it->second);
    return deliver(w.id, {plat::kMsgTimer, static_cast<uint64_t>(timerId), 0});
  }

  // A tick that comes late (a busy thread, or one that waited for posted messages) starts a
  // whole period: the timer's own schedule would bring the next tick early and cut that dot.
  static void keepPeriodAfterLateTick(HWND hwnd, int timerId, Window::Timer& timer) {
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds period(timer.periodMs);
    const std::chrono::microseconds limit(
        plat::timerLateLimitUs(std::chrono::microseconds(period).count()));
    if (now - timer.due > limit) {
      SetTimer(hwnd, static_cast<UINT_PTR>(timerId), static_cast<UINT>(timer.periodMs), nullptr);
      timer.due = now + period;
    } else {
      timer.due += period;
    }
  }

  INT_PTR drawItem(Window& w, const DRAWITEMSTRUCT& item) {
    const Control* c = w.control(static_cast<int>(item.CtlID));
    if (c != nullptr && item.CtlType == ODT_COMBOBOX) return drawListItem(*c, item);
    if (c == nullptr || c->spec.kind != ControlKind::OwnerDrawButton) return FALSE;
    const std::unique_ptr<plat::ItemPainter> painter = makeItemPainter(item.hDC);
    plat::DrawAction action = plat::DrawAction::DrawEntire;
    if (item.itemAction == ODA_FOCUS) action = plat::DrawAction::Focus;
    if (item.itemAction == ODA_SELECT) action = plat::DrawAction::Select;
    const RECT& r = item.rcItem;
    plat::DrawItem draw{
        c->spec.id, action, {r.left, r.top, r.right - r.left, r.bottom - r.top}, painter.get()};
    deliver(w.id, {plat::kMsgDrawItem, static_cast<uint64_t>(c->spec.id),
                   reinterpret_cast<intptr_t>(&draw)});
    return TRUE;
  }

  // The colours the program gave the control; the system's own where it gave none.
  INT_PTR colours(Window& w, UINT message, HDC dc, HWND child) {
    const Control* c = w.controlOf(child);
    if (c == nullptr) return FALSE;
    if (c->text < 0 && c->background == plat::kSystemColour) return FALSE;
    const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    if (c->text >= 0) SetTextColor(dc, static_cast<COLORREF>(c->text));
    if (c->brush != nullptr) {
      SetBkColor(dc, static_cast<COLORREF>(c->background));
      return reinterpret_cast<INT_PTR>(c->brush);
    }
    const bool onDialog = !field && w.background != nullptr;
    const COLORREF behind = onDialog ? static_cast<COLORREF>(w.spec.background)
                                     : GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE);
    if (c->background == plat::kTransparent) {
      SetBkMode(dc, TRANSPARENT);
    } else {
      SetBkColor(dc, behind);
    }
    return reinterpret_cast<INT_PTR>(
        onDialog ? w.background : GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
  }

  void place(Window& w) {
    RECT outer{};
    GetWindowRect(w.hwnd, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    POINT at{};
    if (w.spec.placement == plat::Placement::OwnerClientOffset) {
      const Window* owner = find(w.spec.owner);
      if (owner != nullptr) ClientToScreen(owner->hwnd, &at);
      at.x += w.spec.offset.x;
      at.y += w.spec.offset.y;
    } else {
      RECT work{};
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      at.x = floorHalf(work.left + work.right - width);
      at.y = floorHalf(work.top + work.bottom - height);
    }
    SetWindowPos(w.hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  plat::FocusInfo focusInfo(const Window& w) const {
    const HWND focused = GetFocus();
    const Control* c = focused != nullptr ? w.controlOf(focused) : nullptr;
    return c != nullptr ? plat::FocusInfo{c->spec.kind, c->spec.id} : plat::FocusInfo{};
  }

  // The keys of the dialog rules, for a window of this toolkit; false lets the message go on.
  bool dialogKeyHandled(const MSG& msg) {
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
  bool keyOnDroppedList(const Window& w, plat::Key key, const Control& combo, const MSG& msg) {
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
  bool arrowKey(const Window& w, plat::Key key) {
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

  void destroy(WindowId id) { plat::destroyWithOwned(windows, id); }

  Win32Toolkit& toolkit;
  std::map<WindowId, std::unique_ptr<Window>> windows;
  std::vector<Win32WakeChannel*> wakes;  // the live wake channels
  WindowId nextId = 1;
};

Win32Toolkit::Win32Toolkit() : impl_(std::make_unique<Impl>(*this)) {}

Win32Toolkit::~Win32Toolkit() = default;

void* Win32Toolkit::nativeWindow(WindowId window) const {
  const Window* w = impl_->find(window);
  return w ? w->hwnd : nullptr;
}

void* Win32Toolkit::nativeControl(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->hwnd : nullptr;
}

plat::Colour Win32Toolkit::systemColour(plat::SystemColour which) const {
  switch (which) {
    case plat::SystemColour::ButtonFace:
      return static_cast<plat::Colour>(GetSysColor(COLOR_BTNFACE));
    case plat::SystemColour::WindowText:
      return static_cast<plat::Colour>(GetSysColor(COLOR_WINDOWTEXT));
    case plat::SystemColour::Window:
      return static_cast<plat::Colour>(GetSysColor(COLOR_WINDOW));
  }
  return 0;
}

WindowId Win32Toolkit::createDialog(const plat::DialogSpec& spec) {
  auto w = std::make_unique<Window>();
  w->id = impl_->nextId++;
  w->spec = spec;
  const Window* owner = impl_->find(spec.owner);
  const std::vector<WORD> tmpl = dialogTemplate(spec);
  w->hwnd = CreateDialogIndirectParamA(
      GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
      owner ? owner->hwnd : nullptr, Impl::dialogProc, reinterpret_cast<LPARAM>(impl_.get()));
  if (spec.background >= 0)
    w->background = CreateSolidBrush(static_cast<COLORREF>(spec.background));
  RECT outer{0, 0, spec.clientSize.width, spec.clientSize.height};
  AdjustWindowRectEx(&outer, dialogStyle(spec), FALSE, dialogExStyle(spec));
  SetWindowPos(w->hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const WindowId id = w->id;
  impl_->windows.emplace(id, std::move(w));
  return id;
}

void Win32Toolkit::addControl(WindowId window, const plat::ControlSpec& spec) {
  Window* w = impl_->find(window);
  if (!w || !w->hwnd) return;
  auto c = std::make_unique<Control>();
  c->spec = spec;
  const Control* previous = w->controls.empty() ? nullptr : w->controls.back().get();
  const ClassAndStyle kind = controlClass(spec);
  DWORD style = WS_CHILD | WS_VISIBLE | kind.style;
  if ((spec.flags & plat::kFlagTabStop) != 0) style |= WS_TABSTOP;
  if (startsGroup(spec, previous)) style |= WS_GROUP;
  w->settingText = true;  // no notification from the creation itself
  c->hwnd = CreateWindowExA(kind.exStyle, kind.windowClass, spec.text.c_str(), style, spec.rect.x,
                            spec.rect.y, spec.rect.width, spec.rect.height, w->hwnd,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(spec.id)),
                            GetModuleHandleA(nullptr), nullptr);
  w->settingText = false;
  if (c->hwnd == nullptr) return;
  SetWindowLongPtrA(c->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.get()));
  SendMessageA(c->hwnd, WM_SETFONT, SendMessageA(w->hwnd, WM_GETFONT, 0, 0), FALSE);
  w->controls.push_back(std::move(c));
}

void Win32Toolkit::setMenuBar(WindowId window, const std::vector<plat::MenuPopup>& popups) {
  Window* w = impl_->find(window);
  if (!w || !w->hwnd) return;
  HMENU bar = CreateMenu();
  for (const plat::MenuPopup& popup : popups) {
    HMENU menu = CreatePopupMenu();
    for (const plat::MenuItem& item : popup.items) {
      AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(item.commandId), item.text.c_str());
    }
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), popup.title.c_str());
  }
  HMENU old = GetMenu(w->hwnd);
  SetMenu(w->hwnd, bar);
  if (old != nullptr) DestroyMenu(old);
  w->menu = bar;
}

void Win32Toolkit::setIcon(WindowId window, const plat::IconImage& icon) {
  Window* w = impl_->find(window);
  if (!w || !w->hwnd) return;
  HICON handle = createIcon(icon);
  if (handle == nullptr) return;
  SendMessageA(w->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(handle));
  SendMessageA(w->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(handle));
  if (w->icon != nullptr) DestroyIcon(w->icon);
  w->icon = handle;
}

void Win32Toolkit::setAccelerators(WindowId window, const std::vector<plat::Accelerator>& table) {
  if (Window* w = impl_->find(window)) w->accelerators = table;
}

void Win32Toolkit::bringToForeground(WindowId window) {
  if (const Window* w = impl_->find(window)) SetForegroundWindow(w->hwnd);
}

bool Win32Toolkit::isVisible(WindowId window) const {
  const Window* w = impl_->find(window);
  return w && IsWindowVisible(w->hwnd);
}

bool Win32Toolkit::exists(WindowId window) const {
  return impl_->find(window) != nullptr;
}

int Win32Toolkit::runModal(WindowId window, plat::WindowCallback callback) {
  beginModal(window, std::move(callback));
  return runModalLoop(window);
}

void Win32Toolkit::beginModal(WindowId window, plat::WindowCallback callback) {
  Window* w = impl_->find(window);
  if (!w || w->modalBegun) return;
  w->callback = std::move(callback);
  w->modalBegun = true;
  w->initialising = true;
  impl_->deliver(window, {plat::kMsgInitDialog, static_cast<uint64_t>(window), 0});
  w->initialising = false;
  if (w->ended) return;
  impl_->place(*w);
  if (const Window* owner = impl_->find(w->spec.owner)) EnableWindow(owner->hwnd, FALSE);
  ShowWindow(w->hwnd, SW_SHOW);
  // As the dialog manager does after WM_INITDIALOG: the control the program chose, else the
  // first tab stop.
  HWND focus =
      w->pendingFocus != nullptr ? w->pendingFocus : GetNextDlgTabItem(w->hwnd, nullptr, FALSE);
  w->pendingFocus = nullptr;
  if (focus != nullptr) SetFocus(focus);
}

int Win32Toolkit::runModalLoop(WindowId window) {
  if (!impl_->find(window)) return -1;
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

void Win32Toolkit::endDialog(WindowId window, int code) {
  Window* w = impl_->find(window);
  if (!w || w->ended) return;
  w->ended = true;
  w->endCode = code;
  for (const auto& [timerId, timer] : w->timers) KillTimer(w->hwnd, static_cast<UINT_PTR>(timerId));
  w->timers.clear();
  // The owner first, so that the system activates it and not another program's window.
  if (const Window* owner = impl_->find(w->spec.owner)) EnableWindow(owner->hwnd, TRUE);
  ShowWindow(w->hwnd, SW_HIDE);
  // No modal show will destroy it; the caller may be inside this window's own handling.
  if (!w->modalBegun) PostMessageA(w->hwnd, kDestroyLater, 0, 0);
}

bool Win32Toolkit::sendMessage(WindowId window, const Message& message) {
  return impl_->deliver(window, message);
}

void Win32Toolkit::postMessage(WindowId window, const Message& message) {
  const Window* w = impl_->find(window);
  if (!w || message.id > kPostedLast - kPostedBase) return;
  PostMessageA(w->hwnd, kPostedBase + message.id, static_cast<WPARAM>(message.wParam),
               static_cast<LPARAM>(message.lParam));
}

void Win32Toolkit::setText(WindowId window, int id, const std::string& text) {
  Window* w = impl_->find(window);
  Control* c = w ? w->control(id) : nullptr;
  if (c == nullptr) return;
  w->settingText = true;
  SetWindowTextA(c->hwnd, text.c_str());
  w->settingText = false;
  if (c->spec.kind == ControlKind::OwnerDrawButton) InvalidateRect(c->hwnd, nullptr, FALSE);
}

std::string Win32Toolkit::text(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? windowText(c->hwnd) : std::string();
}

void Win32Toolkit::setChecked(WindowId window, int id, bool checked) {
  if (Control* c = impl_->control(window, id)) {
    SendMessageA(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

bool Win32Toolkit::isChecked(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c && c->spec.kind == ControlKind::RadioButton &&
         SendMessageA(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Toolkit::setEnabled(WindowId window, int id, bool enabled) {
  if (Control* c = impl_->control(window, id)) EnableWindow(c->hwnd, enabled);
}

bool Win32Toolkit::isEnabled(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c && IsWindowEnabled(c->hwnd);
}

void Win32Toolkit::setColours(WindowId window, int id, plat::Colour text, plat::Colour background) {
  Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  c->text = text;
  c->background = background;
  if (c->brush != nullptr) DeleteObject(c->brush);
  c->brush = background >= 0 ? CreateSolidBrush(static_cast<COLORREF>(background)) : nullptr;
  InvalidateRect(c->hwnd, nullptr, TRUE);
}

void Win32Toolkit::moveControl(WindowId window, int id, plat::Point topLeft) {
  Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  c->spec.rect.x = topLeft.x;
  c->spec.rect.y = topLeft.y;
  SetWindowPos(c->hwnd, nullptr, topLeft.x, topLeft.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

plat::Rect Win32Toolkit::controlRect(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? c->spec.rect : plat::Rect{};
}

void Win32Toolkit::setFocus(WindowId window, int id) {
  Window* w = impl_->find(window);
  const Control* c = w ? w->control(id) : nullptr;
  if (c == nullptr) return;
  // A hidden window's focus is given when it is shown (beginModal).
  if (!IsWindowVisible(w->hwnd)) {
    w->pendingFocus = c->hwnd;
  } else {
    SetFocus(c->hwnd);
  }
}

void Win32Toolkit::setRange(WindowId window, int id, int minimum, int maximum) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  if (c->spec.kind == ControlKind::Slider) {
    SendMessageA(c->hwnd, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(c->hwnd, TBM_SETRANGEMAX, TRUE, maximum);
    SendMessageA(c->hwnd, TBM_SETPAGESIZE, 0, plat::sliderPageStep(minimum, maximum));
  } else if (c->spec.kind == ControlKind::ScrollBar) {
    SetScrollRange(c->hwnd, SB_CTL, minimum, maximum, TRUE);
  }
}

void Win32Toolkit::setPosition(WindowId window, int id, int position) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  if (c->spec.kind == ControlKind::Slider) {
    SendMessageA(c->hwnd, TBM_SETPOS, TRUE, position);
  } else if (c->spec.kind == ControlKind::ScrollBar) {
    SetScrollPos(c->hwnd, SB_CTL, position, TRUE);
  }
}

int Win32Toolkit::position(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  if (c == nullptr) return 0;
  if (c->spec.kind == ControlKind::Slider) {
    return static_cast<int>(SendMessageA(c->hwnd, TBM_GETPOS, 0, 0));
  }
  return c->spec.kind == ControlKind::ScrollBar ? GetScrollPos(c->hwnd, SB_CTL) : 0;
}

void Win32Toolkit::addItem(WindowId window, int id, const std::string& item) {
  const Control* c = impl_->control(window, id);
  if (c && c->spec.kind == ControlKind::ComboBox) {
    SendMessageA(c->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
}

void Win32Toolkit::setItemHint(WindowId window, int id, int index, const std::string& hint) {
  Control* c = impl_->control(window, id);
  if (c == nullptr || c->spec.kind != ControlKind::ComboBox || index < 0 ||
      index >= itemCount(window, id)) {
    return;
  }
  if (c->hints.size() <= static_cast<size_t>(index))
    c->hints.resize(static_cast<size_t>(index) + 1);
  c->hints[static_cast<size_t>(index)] = hint;
}

int Win32Toolkit::itemCount(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return 0;
  return std::max(0, static_cast<int>(SendMessageA(c->hwnd, CB_GETCOUNT, 0, 0)));
}

std::string Win32Toolkit::itemText(WindowId window, int id, int index) const {
  const Control* c = impl_->control(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return {};
  const LRESULT length = SendMessageA(c->hwnd, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT got =
      SendMessageA(c->hwnd, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == CB_ERR ? 0 : static_cast<size_t>(got));
  return text;
}

void Win32Toolkit::setCurrentItem(WindowId window, int id, int index) {
  const Control* c = impl_->control(window, id);
  if (c && c->spec.kind == ControlKind::ComboBox) {
    SendMessageA(c->hwnd, CB_SETCURSEL, index, 0);  // -1 also empties the edit field
  }
}

int Win32Toolkit::currentItem(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return -1;
  const LRESULT index = SendMessageA(c->hwnd, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void Win32Toolkit::setMenuItemEnabled(WindowId window, int commandId, bool enabled) {
  const Window* w = impl_->find(window);
  if (!w || !w->menu) return;
  EnableMenuItem(w->menu, static_cast<UINT>(commandId),
                 MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

bool Win32Toolkit::isMenuItemEnabled(WindowId window, int commandId) const {
  const Window* w = impl_->find(window);
  if (!w || !w->menu) return false;
  const UINT state = GetMenuState(w->menu, static_cast<UINT>(commandId), MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

void Win32Toolkit::bindGraphic(WindowId window, int id, plat::PixelSurface surface) {
  Control* c = impl_->control(window, id);
  if (c == nullptr || c->spec.kind != ControlKind::Graphic) return;
  c->surface = surface;
  InvalidateRect(c->hwnd, nullptr, FALSE);
}

void Win32Toolkit::repaintGraphic(WindowId window, int id, const plat::Rect& area) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr || c->spec.kind != ControlKind::Graphic || area.empty()) return;
  const RECT r{area.x, area.y, area.right(), area.bottom()};
  InvalidateRect(c->hwnd, &r, FALSE);
  UpdateWindow(c->hwnd);  // paints now, before returning
}

int Win32Toolkit::pixelsPerInchY() const {
  return screenPixelsPerInchY();
}

plat::FontSpec Win32Toolkit::dialogFont() const {
  return {kDialogFace, MulDiv(kDialogPoints, screenPixelsPerInchY(), 72), FW_NORMAL};
}

plat::FontMetrics Win32Toolkit::fontMetrics(const plat::FontSpec& font) const {
  return measureFont(font);
}

void Win32Toolkit::drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                            const plat::FontSpec& font, plat::Colour foreground,
                            plat::Colour background) {
  if (foreground < 0) foreground = systemColour(plat::SystemColour::WindowText);
  if (background == plat::kSystemColour) background = systemColour(plat::SystemColour::Window);
  drawTextInto(surface, at, text, font, foreground, background);
}

void Win32Toolkit::setTimer(WindowId window, int timerId, int periodMs) {
  Window* w = impl_->find(window);
  if (!w || w->ended) return;
  Window::Timer& timer = w->timers[timerId];
  timer.periodMs = std::max(periodMs, 1);
  timer.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timer.periodMs);
  ++timer.start;  // a tick of the earlier start that still waits is dropped
  SetTimer(w->hwnd, static_cast<UINT_PTR>(timerId), static_cast<UINT>(timer.periodMs), nullptr);
}

void Win32Toolkit::killTimer(WindowId window, int timerId) {
  Window* w = impl_->find(window);
  if (!w) return;
  KillTimer(w->hwnd, static_cast<UINT_PTR>(timerId));
  w->timers.erase(timerId);
}

plat::MessageAnswer Win32Toolkit::messageBox(const plat::MessageBoxSpec& spec) {
  const UINT modality = spec.systemModal ? MB_TASKMODAL | MB_TOPMOST : MB_APPLMODAL;
  const bool question = spec.buttons == plat::MessageButtons::YesNoDefaultNo;
  const UINT buttons = question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
  const int answer = MessageBoxA(nullptr, spec.text.c_str(), spec.caption.c_str(),
                                 buttons | iconFlag(spec.icon) | modality);
  if (!question) return plat::MessageAnswer::Ok;
  return answer == IDYES ? plat::MessageAnswer::Yes : plat::MessageAnswer::No;
}

void Win32Toolkit::beep(plat::MessageIcon kind) {
  MessageBeep(kind == plat::MessageIcon::None ? MB_OK : iconFlag(kind));
}

namespace {

// "description" NUL "pattern" NUL NUL.
std::string filterText(const plat::FileDialogSpec& spec) {
  std::string filter = spec.filterDescription;
  filter += '\0';
  filter += spec.filterPattern;
  filter += '\0';
  filter += '\0';
  return filter;
}

std::string runFileDialog(HWND owner, const plat::FileDialogSpec& spec, bool save) {
  const std::string filter = filterText(spec);
  std::string file(kFileNameChars, '\0');
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = spec.initialDirectory.empty() ? nullptr : spec.initialDirectory.c_str();
  dialog.lpstrTitle = spec.title.c_str();
  dialog.lpstrDefExt = spec.defaultExtension.empty() ? nullptr : spec.defaultExtension.c_str();
  dialog.Flags = OFN_LONGNAMES;
  if (spec.mustExist) dialog.Flags |= OFN_FILEMUSTEXIST;
  if (spec.overwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  if (!save) dialog.Flags |= OFN_HIDEREADONLY;
  const BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
  if (!chosen) return {};
  file.resize(file.find('\0'));
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

}  // namespace

std::string Win32Toolkit::openFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  const Window* w = impl_->find(owner);
  return runFileDialog(w ? w->hwnd : nullptr, spec, false);
}

std::string Win32Toolkit::saveFileDialog(WindowId owner, const plat::FileDialogSpec& spec) {
  const Window* w = impl_->find(owner);
  return runFileDialog(w ? w->hwnd : nullptr, spec, true);
}

std::unique_ptr<plat::WakeChannel> Win32Toolkit::createWakeChannel(
    std::function<void()> onUiThread) {
  auto channel = std::make_unique<Win32WakeChannel>(std::move(onUiThread), impl_->wakes);
  if (!channel->valid()) return nullptr;
  return channel;
}

}  // namespace vt::win32
