// The toolkit's windows and the dispatch of the system's messages to the program.
#include "platform/win32/win32_toolkit_impl.h"

#include <commctrl.h>
#include <mmsystem.h>

namespace vt::win32 {

Win32Toolkit::Impl::Impl(Win32Toolkit& owner) : toolkit(owner) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // Must come before the wake channel is made, because its constructor creates a window of a class
  // registered here.
  registerClasses();
  timeBeginPeriod(1);
  retryTicks = std::make_unique<Win32WakeChannel>([this] { deliverWaitingTicks(); }, unlistedWakes);
}

Win32Toolkit::Impl::~Impl() {
  // Destroying a window can send messages back into dialogProc, so this runs while the members
  // that implicit destruction would take first still exist.
  windows.clear();
  timeEndPeriod(1);
}

// Until WM_INITDIALOG has stored the Impl pointer, of() yields null and messages get FALSE, which
// leaves them to the default dialog handling.
INT_PTR CALLBACK Win32Toolkit::Impl::dialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    return FALSE;  // the program's own initialisation comes with the modal show
  }
  Impl* impl = of(hwnd);
  Window* w = impl ? impl->findByHwnd(hwnd) : nullptr;
  return w ? impl->handle(*w, message, wParam, lParam) : FALSE;
}

INT_PTR Win32Toolkit::Impl::handle(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowId id = w.id;
  switch (message) {
    case WM_COMMAND: {
      const auto sender = reinterpret_cast<HWND>(lParam);
      // Menu and accelerator commands carry no sender, so they skip this filter and are delivered
      // with sender id 0.
      if (sender != nullptr && (w.settingText || !programNotification(HIWORD(wParam)))) {
        return TRUE;
      }
      const int senderId = sender != nullptr ? GetDlgCtrlID(sender) : 0;
      return deliver(id, plat::commandMessage(LOWORD(wParam), HIWORD(wParam), senderId));
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits itself: 0xF063 masks to 0xF060, which is SC_CLOSE. Other
      // commands, such as moving, stay with the system.
      if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
      // The dialog rules give the default handling; the system's own would send IDCANCEL.
      deliver(id, {plat::kMsgSysCommand, plat::kSysCommandClose, 0});
      return TRUE;
    // Swallowed, so a WM_CLOSE sent directly neither closes the window nor reaches the program.
    case WM_CLOSE:
      return TRUE;
    case WM_TIMER:
      return timerDue(w, static_cast<int>(wParam));
    case WM_HSCROLL: {
      const auto sender = reinterpret_cast<HWND>(lParam);
      if (sender == nullptr) return FALSE;
      return deliver(id,
                     plat::hscrollMessage(GetDlgCtrlID(sender), LOWORD(wParam), HIWORD(wParam)));
    }
    case WM_MOUSEMOVE:
      // The mask prevents sign extension of the packed point: x 5, y -1 arrives as 0xFFFF0005, not
      // as a negative number.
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
    // For colour requests the dialog procedure returns the brush itself; a null one reads as FALSE
    // and gives the system's default.
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(w.background);
    case kDestroyLater:
      // The window may be gone after this call, so w must not be used again.
      destroy(id);
      return TRUE;
    default:
      // WM_APP + 5 is delivered as message 5. The range ends just below kDestroyLater, so program
      // numbers up to 0x0FFF cannot collide with it.
      if (message >= kPostedBase && message <= kPostedLast) {
        return deliver(id, {message - kPostedBase, static_cast<uint64_t>(wParam),
                            static_cast<int64_t>(lParam)});
      }
      return FALSE;
  }
}

Win32Toolkit::Win32Toolkit() : impl_(std::make_unique<Impl>(*this)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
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

}  // namespace vt::win32
