// Controls: their classes and styles, their state, the colour requests and the combobox's list.
#include "platform/win32/win32_toolkit_impl.h"

#include <commctrl.h>

#include <algorithm>

namespace vt::win32 {

// Maps each control kind to a system window class, creates the child windows and carries their
// state between the program and the system. addControl() pairs a system window with a Control
// record held by its Window; the other calls look that record up by window and id, and do nothing
// or return a neutral value when there is none. Text, checks, positions and list items live in the
// system control and are read back from it, while the rectangle, the colours and the item hints
// are kept in the record. colours() and drawListItem() read the record when the system asks how to
// paint.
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
  // Reached only by a kind outside the enumeration: a plain static control, without even the
  // client edge.
  return {"STATIC", 0, 0};
}

// Option buttons made one after another form a group until one starts a new group; every other
// control starts a group of its own, which also ends a run of options.
bool startsGroup(const plat::ControlSpec& spec, const Control* previous) {
  // Only the control added just before counts. Three option buttons in a row with kFlagGroupStart
  // on the third form the groups {1, 2} and {3}; a push button between two options also separates
  // them, as the second then follows something other than an option.
  const bool continuesOptions = spec.kind == ControlKind::RadioButton && previous != nullptr &&
                                previous->spec.kind == ControlKind::RadioButton &&
                                (spec.flags & plat::kFlagGroupStart) == 0;
  return !continuesOptions;
}

std::string windowText(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  // One more than the length, for the terminating NUL that GetWindowTextA writes. The reported
  // length can exceed the real one, so the text is cut to the count actually copied.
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

// A combobox's list items (and its edit field) are a line of the dialog font high.
INT_PTR Win32Toolkit::Impl::measureListItem(const Window& w, MEASUREITEMSTRUCT& item) {
  if (item.CtlType != ODT_COMBOBOX) return FALSE;
  // The system asks for the height while the combobox is still being created, before addControl()
  // has given it a font or stored its record. The font is therefore taken from the dialog, which
  // is the one the control receives afterwards. A font 16 pixels high gives items of 18.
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
INT_PTR Win32Toolkit::Impl::drawListItem(const Control& c, const DRAWITEMSTRUCT& item) {
  // An item number of -1 means the list is empty and there is no item to draw.
  if (item.itemID == static_cast<UINT>(-1)) return TRUE;
  const LRESULT length = SendMessageA(c.hwnd, CB_GETLBTEXTLEN, item.itemID, 0);
  // CB_GETLBTEXTLEN leaves out the terminating NUL that CB_GETLBTEXT writes, hence the extra
  // character. On an error the text becomes empty and the background is still painted.
  std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  const LRESULT got =
      SendMessageA(c.hwnd, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // The hints can be fewer than the items, because setItemHint() extends them only as far as the
  // index it is given.
  if (item.itemID < c.hints.size() && !c.hints[item.itemID].empty()) {
    text += "   " + c.hints[item.itemID];
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  // The highlight wins over the program's colours. Both special colours are negative, so a
  // transparent background also falls back to the window colour here.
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
  // DrawFocusRect inverts pixels, so it comes last, over a freshly painted item; drawing it on top
  // of an earlier rectangle would erase that one.
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
  return TRUE;
}

// The colours the program gave the control; the system's own where it gave none.
INT_PTR Win32Toolkit::Impl::colours(Window& w, UINT message, HDC dc, HWND child) {
  // Answers a colour request with the brush for the control's background, after setting the text
  // colours in the DC. FALSE leaves the request to the system's default handling. The brush
  // returned stays owned by the control, the dialog or the system, so the receiver must not delete
  // it.
  const Control* c = w.controlOf(child);
  if (c == nullptr) return FALSE;
  if (c->text < 0 && c->background == plat::kSystemColour) return FALSE;
  // Edit fields and dropped lists stand on the window colour, everything else on the dialog's. A
  // read-only edit asks with WM_CTLCOLORSTATIC, so it counts as part of the dialog.
  const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  if (c->text >= 0) SetTextColor(dc, static_cast<COLORREF>(c->text));
  // A brush exists only for a solid background (see setColours()). SetBkColor covers the cells
  // behind the characters and the brush covers the rest, so both need the same colour.
  if (c->brush != nullptr) {
    SetBkColor(dc, static_cast<COLORREF>(c->background));
    return reinterpret_cast<INT_PTR>(c->brush);
  }
  // With no solid colour of its own the control blends into what is behind it. For example, text
  // 255 with background -1 on a label gives red text on the dialog's background colour, or on
  // COLOR_BTNFACE if the dialog has no brush.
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

void Win32Toolkit::addControl(WindowId window, const plat::ControlSpec& spec) {
  Window* w = impl_->find(window);
  if (!w || !w->hwnd) return;
  auto c = std::make_unique<Control>();
  c->spec = spec;
  // Controls are kept in the order they are added, and startsGroup() judges each by the one before
  // it, so the order of the calls decides the option groups.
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
  // On failure the record is dropped here and the window's list stays unchanged, so later calls
  // with this id find nothing new.
  if (c->hwnd == nullptr) return;
  // The pointer stays valid when the list of controls grows, because the list holds unique_ptrs
  // and the Control itself does not move.
  SetWindowLongPtrA(c->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c.get()));
  // A new control starts with the system font; this gives it the dialog's. No redraw is asked for.
  SendMessageA(c->hwnd, WM_SETFONT, SendMessageA(w->hwnd, WM_GETFONT, 0, 0), FALSE);
  w->controls.push_back(std::move(c));
}

void Win32Toolkit::setText(WindowId window, int id, const std::string& text) {
  Window* w = impl_->find(window);
  Control* c = w ? w->control(id) : nullptr;
  if (c == nullptr) return;
  // SetWindowTextA makes an edit field notify its parent before the call returns, so the flag has
  // to be raised around the call and lowered straight after it.
  w->settingText = true;
  SetWindowTextA(c->hwnd, text.c_str());
  w->settingText = false;
  // The text of an owner-drawn button appears only through its drawing code, so a new draw has to
  // be requested.
  if (c->spec.kind == ControlKind::OwnerDrawButton) InvalidateRect(c->hwnd, nullptr, FALSE);
}

std::string Win32Toolkit::text(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  return c ? windowText(c->hwnd) : std::string();
}

void Win32Toolkit::setChecked(WindowId window, int id, bool checked) {
  if (Control* c = impl_->control(window, id)) {
    // BM_SETCHECK changes this button alone. The system clears the others of a group on a click,
    // not on this message, so switching options from code also takes a call to uncheck the old
    // one.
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
  // Reads the control's own state only: it still reports true while beginModal() keeps the whole
  // dialog disabled beneath another one.
  return c && IsWindowEnabled(c->hwnd);
}

// Stores the colours for later colour requests and repaints. Only a background of 0 or more gets a
// brush; for kSystemColour and kTransparent the brush is null and colours() chooses one at each
// request. The control owns its brush, so the old one is deleted before it is replaced.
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
  // The record is updated along with the window because controlRect() answers from it and never
  // asks the system.
  c->spec.rect.x = topLeft.x;
  c->spec.rect.y = topLeft.y;
  SetWindowPos(c->hwnd, nullptr, topLeft.x, topLeft.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

plat::Rect Win32Toolkit::controlRect(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  // The rectangle the program asked for, not the one on screen. They can differ: the height given
  // for a combobox includes its dropped list.
  return c ? c->spec.rect : plat::Rect{};
}

void Win32Toolkit::setFocus(WindowId window, int id) {
  Window* w = impl_->find(window);
  const Control* c = w ? w->control(id) : nullptr;
  if (c == nullptr) return;
  // A hidden window's focus is given when it is shown (beginModal).
  if (!IsWindowVisible(w->hwnd)) {
    // Kept until beginModal() shows the dialog; a later call before then replaces it.
    w->pendingFocus = c->hwnd;
  } else {
    SetFocus(c->hwnd);
  }
}

// Set the range before the position, since both controls limit a position to the range in force. A
// new slider runs from 0 to 100, so position 200 set before a range of 0 to 255 would end up at
// 100.
void Win32Toolkit::setRange(WindowId window, int id, int minimum, int maximum) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  if (c->spec.kind == ControlKind::Slider) {
    // Only the second message asks for a redraw, so the slider is not painted with a half-changed
    // range.
    SendMessageA(c->hwnd, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(c->hwnd, TBM_SETRANGEMAX, TRUE, maximum);
    SendMessageA(c->hwnd, TBM_SETPAGESIZE, 0, plat::sliderPageStep(minimum, maximum));
  } else if (c->spec.kind == ControlKind::ScrollBar) {
    SetScrollRange(c->hwnd, SB_CTL, minimum, maximum, TRUE);
  }
}

// Moving the thumb from code sends no scroll notification, so the program hears nothing back from
// this call.
void Win32Toolkit::setPosition(WindowId window, int id, int position) {
  const Control* c = impl_->control(window, id);
  if (c == nullptr) return;
  if (c->spec.kind == ControlKind::Slider) {
    SendMessageA(c->hwnd, TBM_SETPOS, TRUE, position);
  } else if (c->spec.kind == ControlKind::ScrollBar) {
    SetScrollPos(c->hwnd, SB_CTL, position, TRUE);
  }
}

// A slider moves its own thumb as the user drags it, but a scroll bar control leaves its position
// to be set by code, so what is read here is the last position set. Other kinds and unknown ids
// give 0, just like a real position of 0.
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
    // The list is unsorted, so each item goes to the end and its index follows the order of
    // adding. The hints rely on this, as they are matched to items by index alone.
    SendMessageA(c->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
}

void Win32Toolkit::setItemHint(WindowId window, int id, int index, const std::string& hint) {
  Control* c = impl_->control(window, id);
  // The item has to be added before its hint; a hint for an index not yet in the list is ignored.
  if (c == nullptr || c->spec.kind != ControlKind::ComboBox || index < 0 ||
      index >= itemCount(window, id)) {
    return;
  }
  // A first hint for item 3 makes four entries, with 0 to 2 left empty, and drawListItem() adds
  // nothing for those.
  if (c->hints.size() <= static_cast<size_t>(index))
    c->hints.resize(static_cast<size_t>(index) + 1);
  c->hints[static_cast<size_t>(index)] = hint;
}

int Win32Toolkit::itemCount(WindowId window, int id) const {
  const Control* c = impl_->control(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return 0;
  // CB_GETCOUNT reports an error as -1, which becomes 0 here.
  return std::max(0, static_cast<int>(SendMessageA(c->hwnd, CB_GETCOUNT, 0, 0)));
}

std::string Win32Toolkit::itemText(WindowId window, int id, int index) const {
  const Control* c = impl_->control(window, id);
  if (!c || c->spec.kind != ControlKind::ComboBox) return {};
  const LRESULT length = SendMessageA(c->hwnd, CB_GETLBTEXTLEN, index, 0);
  // An index outside the list ends here with an empty string. The hint is not part of the text
  // returned.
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
  // MF_BYCOMMAND searches the popups below the bar too, so the command id is enough to find the
  // item.
  EnableMenuItem(w->menu, static_cast<UINT>(commandId),
                 MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

bool Win32Toolkit::isMenuItemEnabled(WindowId window, int commandId) const {
  const Window* w = impl_->find(window);
  if (!w || !w->menu) return false;
  const UINT state = GetMenuState(w->menu, static_cast<UINT>(commandId), MF_BYCOMMAND);
  // GetMenuState returns -1 for an unknown command. That has to be tested first, since -1 has all
  // bits set and is no real state.
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

}  // namespace vt::win32
