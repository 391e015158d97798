// A toolkit reduced to what a wave device uses: posted and sent messages and wake channels,
// delivered by a loop the test pumps. Everything else is inert. Wake channels are eventfds, as
// on the real desktop, so a wake from another thread really crosses threads; a timed channel's
// time is kept by the loop's own wait.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/toolkit.h"

namespace vt::test {

// Stands in for a window system with a single-threaded loop that a test drives by hand. Each round
// hands out the queued messages, asks whether the test's condition holds, then sleeps in poll
// until a channel is woken, a channel's time comes or the timeout ends. The message queue, the
// channel list and the channels' due times have no lock, so they belong to the pumping thread;
// only a channel's eventfd carries a wake across threads. Channels hold a reference back to the
// toolkit and must be destroyed before it.
class PumpToolkit final : public plat::Toolkit {
 public:
  struct Posted {
    plat::WindowId window;
    plat::Message message;
  };

  // Runs woken channel functions and delivers posted messages to `onMessage` until `done`
  // says so or `timeout` passes. Returns whether `done` became true.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Delivery comes before the condition, so `done` sees the effect of messages already queued,
      // and even a zero timeout delivers them once.
      deliverPosted();
      if (done()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return false;
      auto until = end;
      for (const Channel* c : channels_) {
        if (c->due()) until = std::min(until, *c->due());
      }
      // Rounds up because poll counts whole milliseconds: 0.4 ms left becomes 1, where rounding
      // down would give 0 and spin. A time already past is held to 0, as a negative wait would
      // make poll block without limit.
      const int waitMs = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, {})).count());
      runWoken(waitMs);
    }
  }
  void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
  }

  // While this is empty, messages are taken off the queue and dropped.
  std::function<void(const Posted&)> onMessage;

  // --- what a wave device uses
  void postMessage(plat::WindowId window, const plat::Message& message) override {
    posted_.push_back({window, message});
  }
  std::unique_ptr<plat::WakeChannel> createWakeChannel(std::function<void()> onUiThread) override {
    // A plain channel is a timed one whose time is never set.
    return createTimedWakeChannel(std::move(onUiThread));
  }
  std::unique_ptr<plat::TimedWakeChannel> createTimedWakeChannel(
      std::function<void()> onUiThread) override {
    auto channel = std::make_unique<Channel>(*this, std::move(onUiThread));
    // The caller owns the channel; the list keeps a bare pointer, which the channel's destructor
    // takes out again.
    channels_.push_back(channel.get());
    return channel;
  }
  // Delivered at once, as the real toolkits do; no default handling.
  bool sendMessage(plat::WindowId window, const plat::Message& message) override {
    // Bypasses the queue, so a sent message overtakes those posted before it.
    if (onMessage) onMessage({window, message});
    return true;
  }

  // --- inert
  plat::Colour systemColour(plat::SystemColour) const override { return 0; }
  plat::WindowId createDialog(const plat::DialogSpec&) override { return 1; }
  void addControl(plat::WindowId, const plat::ControlSpec&) override {}
  void setMenuBar(plat::WindowId, const std::vector<plat::MenuPopup>&) override {}
  void setIcon(plat::WindowId, const plat::IconImage&) override {}
  void setAccelerators(plat::WindowId, const std::vector<plat::Accelerator>&) override {}
  void bringToForeground(plat::WindowId) override {}
  bool isVisible(plat::WindowId) const override { return false; }
  bool exists(plat::WindowId) const override { return true; }
  int runModal(plat::WindowId, plat::WindowCallback) override { return 0; }
  void beginModal(plat::WindowId, plat::WindowCallback) override {}
  int runModalLoop(plat::WindowId) override { return 0; }
  void endDialog(plat::WindowId, int) override {}
  void setText(plat::WindowId, int, const std::string&) override {}
  std::string text(plat::WindowId, int) const override { return {}; }
  void setChecked(plat::WindowId, int, bool) override {}
  bool isChecked(plat::WindowId, int) const override { return false; }
  void setEnabled(plat::WindowId, int, bool) override {}
  bool isEnabled(plat::WindowId, int) const override { return true; }
  void setColours(plat::WindowId, int, plat::Colour, plat::Colour) override {}
  void moveControl(plat::WindowId, int, plat::Point) override {}
  plat::Rect controlRect(plat::WindowId, int) const override { return {}; }
  void setFocus(plat::WindowId, int) override {}
  void setRange(plat::WindowId, int, int, int) override {}
  void setPosition(plat::WindowId, int, int) override {}
  int position(plat::WindowId, int) const override { return 0; }
  void addItem(plat::WindowId, int, const std::string&) override {}
  int itemCount(plat::WindowId, int) const override { return 0; }
  std::string itemText(plat::WindowId, int, int) const override { return {}; }
  void setItemHint(plat::WindowId, int, int, const std::string&) override {}
  void setCurrentItem(plat::WindowId, int, int) override {}
  int currentItem(plat::WindowId, int) const override { return -1; }
  void setMenuItemEnabled(plat::WindowId, int, bool) override {}
  bool isMenuItemEnabled(plat::WindowId, int) const override { return true; }
  void bindGraphic(plat::WindowId, int, plat::PixelSurface) override {}
  void repaintGraphic(plat::WindowId, int, const plat::Rect&) override {}
  int pixelsPerInchY() const override { return 96; }
  plat::FontSpec dialogFont() const override { return {}; }
  plat::FontMetrics fontMetrics(const plat::FontSpec&) const override { return {}; }
  void drawText(plat::PixelSurface, plat::Point, const std::string&, const plat::FontSpec&,
                plat::Colour, plat::Colour) override {}
  // No tick ever comes from here; timed work under this loop has to use a timed channel.
  void setTimer(plat::WindowId, int, int) override {}
  void killTimer(plat::WindowId, int) override {}
  plat::MessageAnswer messageBox(const plat::MessageBoxSpec&) override {
    return plat::MessageAnswer::Ok;
  }
  void beep(plat::MessageIcon) override {}
  std::string openFileDialog(plat::WindowId, const plat::FileDialogSpec&) override { return {}; }
  std::string saveFileDialog(plat::WindowId, const plat::FileDialogSpec&) override { return {}; }

 private:
  class Channel final : public plat::TimedWakeChannel {
   public:
    using Time = std::chrono::steady_clock::time_point;
    // Non-blocking, so that the read in runIfWoken returns at once when no wake is pending.
    Channel(PumpToolkit& owner, std::function<void()> run)
        : owner_(owner), run_(std::move(run)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Channel() override {
      std::erase(owner_.channels_, this);
      ::close(fd_);
    }
    void wake() noexcept override {
      // Adds 1 to the eventfd's counter, which makes it readable and ends a poll in progress.
      const uint64_t one = 1;
      (void)!::write(fd_, &one, sizeof one);
    }
    void wakeAfter(std::chrono::nanoseconds delay) override {
      // Replaces an earlier time that has not come yet. It does not interrupt a poll already
      // waiting; the loop takes the new time into account on its next round.
      due_ = std::chrono::steady_clock::now() + delay;
    }
    int fd() const { return fd_; }
    const std::optional<Time>& due() const { return due_; }
    // Runs the function once if one or more wakes are pending or its time has come.
    void runIfWoken() {
      uint64_t count = 0;
      // Reading resets the counter to 0, so three wakes since the last read give count 3 but one
      // run. With none pending the read fails and `woken` stays false.
      bool woken = ::read(fd_, &count, sizeof count) == sizeof count;
      if (due_ && *due_ <= std::chrono::steady_clock::now()) {
        // Cleared before the function runs, so that the function can call wakeAfter again without
        // losing the new time.
        due_.reset();
        woken = true;
      }
      if (woken) run_();
    }

   private:
    PumpToolkit& owner_;
    std::function<void()> run_;
    int fd_;
    std::optional<Time> due_;
  };

  void deliverPosted() {
    while (!posted_.empty()) {
      // Copied and removed before the call, because the handler may post more. Those messages go
      // out in this same loop, in posting order.
      const Posted p = posted_.front();
      posted_.pop_front();
      if (onMessage) onMessage(p);
    }
  }

  void runWoken(int waitMs) {
    std::vector<pollfd> fds;
    for (const Channel* c : channels_) fds.push_back({c->fd(), POLLIN, 0});
    // The result is not needed: after a timeout the channels must still be checked, since a due
    // time does not make an eventfd readable.
    poll(fds.data(), fds.size(), waitMs);
    // A channel may be destroyed by another's function: look each one up again.
    for (const pollfd& p : fds) {
      for (Channel* c : channels_) {
        if (c->fd() == p.fd) {
          c->runIfWoken();
          // Leaves the inner loop at once, because the function may have created or destroyed
          // channels and so invalidated its iterator.
          break;
        }
      }
    }
  }

  std::deque<Posted> posted_;
  std::vector<Channel*> channels_;
};

}  // namespace vt::test
