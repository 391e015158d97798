// The window-system service for programs without a display: windows and controls are held in
// memory and never shown, and a real event loop on the monotonic clock delivers timers, posted
// messages and wake-ups on the calling thread, in the order toolkit.h gives.
//
// What a headless program cannot do: message boxes write their text to standard error and
// return at once with the answer of a box closed without a button (nobody is there to answer); file
// dialogs return empty text (cancel); painting and text drawing do nothing.
//
// The loop, each round: the functions of woken channels (and of those whose time has come) run,
// then every posted message that was waiting is delivered, then the timers that are due tick (one
// tick per timer however late, so ticks that fell due while the thread was busy merge), then the
// thread sleeps in poll() until the next timer is due or a channel is woken.
//
// WakeChannel::wake() of this toolkit only stores to a lock-free flag and writes to an event
// counter, so it is also safe in a signal handler.
#pragma once

#include <memory>

#include "platform/toolkit.h"

namespace vt::headless {

class HeadlessToolkit final : public plat::Toolkit {
 public:
  HeadlessToolkit();
  ~HeadlessToolkit() override;
  HeadlessToolkit(const HeadlessToolkit&) = delete;
  HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;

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
  int itemCount(plat::WindowId window, int id) const override;
  std::string itemText(plat::WindowId window, int id, int index) const override;
  void setItemHint(plat::WindowId window, int id, int index, const std::string& hint) override;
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
  std::unique_ptr<plat::TimedWakeChannel> createTimedWakeChannel(
      std::function<void()> onUiThread) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::headless
