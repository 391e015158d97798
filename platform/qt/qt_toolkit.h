// The window-system service on Qt 6 Widgets (the contract is platform/toolkit.h).
//
// Needs a live QApplication (qt_application.h makes one) and runs on its thread. How the
// contract maps onto Qt:
// - A dialog is a top-level QWidget (Qt::Window, or Qt::Tool for a tool window) whose size is
//   exactly DialogSpec::clientSize. The menu bar, when set, sits at its top inside that size; the
//   controls are children of the area below it, so control and mouse coordinates are pixels of
//   that area. Nothing is laid out again when the operator resizes the window.
// - Placement uses the outer (frame) size where the window system knows it before the window is
//   shown, and corrects the position once when it learns the frame afterwards.
// - A dialog with an owner is window-modal to it while it runs: the owner takes no input but is
//   not greyed, and keeps receiving timers and posted messages. A dialog without an owner blocks
//   nothing.
// - Every callback is entered through plat::deliverToDialog, every key through plat::translateKey
//   (Enter, Escape, Tab, Shift+Tab, Alt+F4, also while a text box or combobox has the focus).
//   Closing the window by the window system (close box, window menu, Alt+F4 taken by the window
//   manager) becomes kMsgSysCommand/kSysCommandClose; Qt never closes a dialog by itself.
// - The dialog font is Liberation Sans at an em height of 10 pixels: "MS Sans Serif" is missing
//   here, and at 11 pixels (its size at 8 points) the longest labels of the main window, laid out
//   for the narrower original, would wrap or clip. Requests for "MS Sans Serif" get the same face.
// - File dialogs are Qt's own (not the desktop's), modal to their owner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

class QWidget;

namespace vt::qtb {

class QtToolkit final : public plat::Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  // For widget tests: the area below the menu bar whose pixels are the window's client
  // coordinates, and the widget of a control; nullptr when there is none.
  QWidget* clientWidget(plat::WindowId window) const;
  QWidget* controlWidget(plat::WindowId window, int id) const;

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
  // Returns nullptr when the system gives no event counter (eventfd).
  std::unique_ptr<plat::WakeChannel> createWakeChannel(std::function<void()> onUiThread) override;
  std::unique_ptr<plat::TimedWakeChannel> createTimedWakeChannel(
      std::function<void()> onUiThread) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::qtb
