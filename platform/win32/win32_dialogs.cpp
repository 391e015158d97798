// Dialogs: the in-memory template, placement, the modal show's start and end, menus and icons.
#include "platform/win32/win32_toolkit_impl.h"

#include <cstring>

#include "platform/win32/win32_gdi.h"

namespace vt::win32 {

namespace {

// Builds dialogs without a resource file: a template is packed word by word in memory, the window
// is created hidden from it and then resized so that its client area has the size asked for in
// pixels. Controls, menu, icon and accelerators can then be added, until beginModal() delivers
// kMsgInitDialog, places the dialog, disables its owner and shows it. endDialog() stores the
// result, stops the timers, enables the owner again and hides the window. The modalBegun and ended
// flags in the Window record keep either step from running twice.
void appendWord(std::vector<WORD>& out, WORD w) {
  out.push_back(w);
}

void appendText(std::vector<WORD>& out, const std::string& text) {
  // Dialog templates hold UTF-16 text. The first call only measures; with a length of -1 the count
  // includes the terminating NUL, so the NUL is copied by the loop as well.
  const int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(std::max(count, 1)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), count);
  for (wchar_t c : wide) out.push_back(static_cast<WORD>(c));
  if (count <= 0) out.push_back(0);
}

}  // namespace

DWORD dialogStyle(const plat::DialogSpec& spec) {
  // WS_VISIBLE is left out, so the window stays hidden until beginModal() shows it. DS_SETFONT
  // makes the system read the point size and face name at the end of the template; the two must
  // stay together.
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
  // The header is 18 bytes, so it fills exactly 9 words and the variable part follows without a
  // gap. Its item count stays 0, because addControl() creates the controls later.
  std::vector<WORD> out(sizeof head / sizeof(WORD));
  std::memcpy(out.data(), &head, sizeof head);
  appendWord(out, 0);  // menu
  appendWord(out, 0);  // class
  appendText(out, spec.caption);
  appendWord(out, kDialogPoints);
  appendText(out, kDialogFace);
  return out;
}

namespace {

int floorHalf(int value) {
  // Rounds down for negative values as well, where plain division rounds towards zero: -61 gives
  // -31, not -30. Negative values occur when the dialog is larger than the work area.
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

void Win32Toolkit::Impl::place(Window& w) {
  RECT outer{};
  GetWindowRect(w.hwnd, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  POINT at{};
  if (w.spec.placement == plat::Placement::OwnerClientOffset) {
    // ClientToScreen turns the owner's client origin (0, 0) into screen coordinates. Without an
    // owner the offset counts from the screen's origin.
    const Window* owner = find(w.spec.owner);
    if (owner != nullptr) ClientToScreen(owner->hwnd, &at);
    at.x += w.spec.offset.x;
    at.y += w.spec.offset.y;
  } else {
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // With a work area from 0 to 1920 and a dialog 400 wide, this gives (0 + 1920 - 400) / 2 =
    // 760.
    at.x = floorHalf(work.left + work.right - width);
    at.y = floorHalf(work.top + work.bottom - height);
  }
  SetWindowPos(w.hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  // Grows the client size by the frame and caption. The styles must be those used in the template,
  // or the client area would come out a different size.
  RECT outer{0, 0, spec.clientSize.width, spec.clientSize.height};
  AdjustWindowRectEx(&outer, dialogStyle(spec), FALSE, dialogExStyle(spec));
  SetWindowPos(w->hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const WindowId id = w->id;
  impl_->windows.emplace(id, std::move(w));
  return id;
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
  // SetMenu does not free the bar it replaces, so the old one is destroyed here, once it is off
  // the window. DestroyMenu takes its popups with it.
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
  // The old icon is destroyed only after both sizes refer to the new one, as the window uses the
  // handle without owning it.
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

// Starts the modal show and returns; it does not wait for the dialog to end. A second call for the
// same window does nothing.
void Win32Toolkit::beginModal(WindowId window, plat::WindowCallback callback) {
  Window* w = impl_->find(window);
  if (!w || w->modalBegun) return;
  w->callback = std::move(callback);
  // Set before the callback runs, so that an endDialog() from within kMsgInitDialog does not post
  // kDestroyLater.
  w->modalBegun = true;
  w->initialising = true;
  impl_->deliver(window, {plat::kMsgInitDialog, static_cast<uint64_t>(window), 0});
  w->initialising = false;
  // The callback may have ended the dialog already; then it is never shown and its owner is never
  // disabled.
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

void Win32Toolkit::endDialog(WindowId window, int code) {
  Window* w = impl_->find(window);
  if (!w || w->ended) return;
  // Set first, so a repeated call returns early and the first end code stands.
  w->ended = true;
  w->endCode = code;
  for (int timerId : w->timerIds) KillTimer(w->hwnd, static_cast<UINT_PTR>(timerId));
  w->timerIds.clear();
  impl_->timers.stopAll(window);
  // The owner first, so that the system activates it and not another program's window.
  if (const Window* owner = impl_->find(w->spec.owner)) EnableWindow(owner->hwnd, TRUE);
  ShowWindow(w->hwnd, SW_HIDE);
  // No modal show will destroy it; the caller may be inside this window's own handling.
  if (!w->modalBegun) PostMessageA(w->hwnd, kDestroyLater, 0, 0);
}

}  // namespace vt::win32
