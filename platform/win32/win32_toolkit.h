// The window-system service on Win32 (the contract is platform/toolkit.h).
//
// How the contract maps onto Win32:
// - A dialog is made by CreateDialogIndirectParamA from an in-memory template without controls
//   (DS_SETFONT with "MS Sans Serif" at 8 points, DS_3DLOOK, DS_NOFAILCREATE, DS_CENTER for a
//   centred one), then sized so that its client area is DialogSpec::clientSize; SetMenu later
//   takes the menu bar's height from that area. Controls are child windows of the standard
//   classes ("STATIC", "BUTTON", "EDIT", "COMBOBOX", "SCROLLBAR", "msctls_trackbar32") at the
//   given pixel rectangles with the dialog's font, in creation order (which is the dialog
//   manager's tab order). Graphic controls are a window class of this backend that paints the
//   program's pixels and is transparent to the mouse (HTTRANSPARENT), as static text is.
// - The modal loop is this backend's own GetMessage loop. The keys of the dialog rules (Enter,
//   Escape, Tab, Shift+Tab, Alt+F4) go through plat::translateKey; the rest, and Tab moves,
//   through IsDialogMessageA; arrow keys on an option button through plat::arrowOnOption, keys
//   on a dropped list through plat::keyOnDroppedList. Every callback is entered through
//   plat::deliverToDialog.
// - Window timers are SetTimer timers: the system delivers WM_TIMER only when no posted message
//   waits, and merges ticks that fall due while the thread is busy. Before a tick every wake
//   channel's function runs; the tick itself waits in plat::TimerTable while anything is posted
//   and is tried again behind it. A tick late by a stall restarts its system timer (SetTimer
//   again), so the next period is whole. The system's timer resolution is raised to 1 ms while
//   the toolkit lives (timeBeginPeriod), and periods below the system's minimum of 10 ms become
//   10 ms. Wake channels must not outlive the toolkit.
// - Controls notify only what messages.h names (clicks, typing, a confirmed list choice); the
//   system's focus and list notifications are not passed on.
// - Posted messages are PostMessageA to the window, behind everything already posted (as
//   WM_APP + their number); postToNativeWindow does the same from any thread (the wave device's
//   thread posts its events so, see win32_wave.h).
// - Colour requests (WM_CTLCOLORSTATIC, WM_CTLCOLORBTN, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX,
//   WM_CTLCOLORDLG) are answered from the colours the program set, with one solid brush per
//   control.
// - Message boxes are MessageBoxA without an owner: a system-modal one is task-modal and topmost
//   (every window of the program waits for it), the other blocks no window. A Yes/No box is
//   MB_YESNO with No as the default button; the system gives that box no close box and no
//   Escape, so there Enter (or a click) answers. File dialogs are GetOpenFileNameA /
//   GetSaveFileNameA owned by the window given; the chosen path comes back with
//   '/' separators, which every Win32 file call takes, as the layers above read paths.
// - A combobox's list is owner-drawn (CBS_OWNERDRAWFIXED | CBS_HASSTRINGS): each item shows its
//   hint after its text; the edit field and the item texts stay the system's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace vt::win32 {

// Posts `message` to the window whose HWND is `nativeWindow`, as Toolkit::postMessage does; from
// any thread. False when the system refuses it (no such window, or its queue is full).
bool postToNativeWindow(void* nativeWindow, const plat::Message& message);

class Win32Toolkit final : public plat::Toolkit {
 public:
  Win32Toolkit();
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  // The window's HWND (as void*, so that this header needs no windows.h), nullptr if none; and
  // the HWND of one of its controls.
  void* nativeWindow(plat::WindowId window) const;
  void* nativeControl(plat::WindowId window, int id) const;

  plat::Colour systemColour(plat::SystemColour which) const override;
  plat::WindowId createDialog(const plat::DialogSpec& spec) override;
  void addControl(plat::WindowId window, const plat::ControlSpec& spec) override;
  void setMenuBar(plat::WindowId window, const std::vector<plat::MenuPopup>& popups) override;
  void setIcon(plat::WindowId window, const plat::IconImage& icon) override;
  void setAccelerators(plat::WindowId window, const std::vector<plat::Accelerator>& table) override;
  void bringToForeground(plat::WindowId window) override;
  bool isVisible(plat::WindowId window) const override;
  bool exists(plat::WindowId window) const override;
  int runModal(plat::WindowId window, plat::WindowCallback callback) override;
  void beginModal(plat::WindowId window, plat::WindowCallback callback) override;
  int runModalLoop(plat::WindowId window) override;
  void endDialog(plat::WindowId window, int code) override;
  bool sendMessage(plat::WindowId window, const plat::Message& message) override;
  void postMessage(plat::WindowId window, const plat::Message& message) override;
  void setText(plat::WindowId window, int id, const std::string& text) override;
  std::string text(plat::WindowId window, int id) const override;
  void setChecked(plat::WindowId window, int id, bool checked) override;
  bool isChecked(plat::WindowId window, int id) const override;
  void setEnabled(plat::WindowId window, int id, bool enabled) override;
  bool isEnabled(plat::WindowId window, int id) const override;
  void setColours(plat::WindowId window, int id, plat::Colour text,
                  plat::Colour background) override;
  void moveControl(plat::WindowId window, int id, plat::Point topLeft) override;
  plat::Rect controlRect(plat::WindowId window, int id) const override;
  void setFocus(plat::WindowId window, int id) override;
  void setRange(plat::WindowId window, int id, int minimum, int maximum) override;
  void setPosition(plat::WindowId window, int id, int position) override;
  int position(plat::WindowId window, int id) const override;
  void addItem(plat::WindowId window, int id, const std::string& item) override;
  void setItemHint(plat::WindowId window, int id, int index, const std::string& hint) override;
  int itemCount(plat::WindowId window, int id) const override;
  std::string itemText(plat::WindowId window, int id, int index) const override;
  void setCurrentItem(plat::WindowId window, int id, int index) override;
  int currentItem(plat::WindowId window, int id) const override;
  void setMenuItemEnabled(plat::WindowId window, int commandId, bool enabled) override;
  bool isMenuItemEnabled(plat::WindowId window, int commandId) const override;
  void bindGraphic(plat::WindowId window, int id, plat::PixelSurface surface) override;
  void repaintGraphic(plat::WindowId window, int id, const plat::Rect& area) override;
  int pixelsPerInchY() const override;
  plat::FontSpec dialogFont() const override;
  plat::FontMetrics fontMetrics(const plat::FontSpec& font) const override;
  void drawText(plat::PixelSurface surface, plat::Point at, const std::string& text,
                const plat::FontSpec& font, plat::Colour foreground,
                plat::Colour background) override;
  void setTimer(plat::WindowId window, int timerId, int periodMs) override;
  void killTimer(plat::WindowId window, int timerId) override;
  plat::MessageAnswer messageBox(const plat::MessageBoxSpec& spec) override;
  void beep(plat::MessageIcon kind) override;
  std::string openFileDialog(plat::WindowId owner, const plat::FileDialogSpec& spec) override;
  std::string saveFileDialog(plat::WindowId owner, const plat::FileDialogSpec& spec) override;
  std::unique_ptr<plat::WakeChannel> createWakeChannel(std::function<void()> onUiThread) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::win32
