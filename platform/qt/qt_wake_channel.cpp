#include "platform/qt/qt_wake_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace vt::qtb {

namespace {

class EventFdWakeChannel final : public plat::WakeChannel {
 public:
  EventFdWakeChannel(int fd, std::function<void()> onUiThread)
      : fd_(fd), onUiThread_(std::move(onUiThread)), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { drain(); });
  }
  ~EventFdWakeChannel() override {
    notifier_.setEnabled(false);
    ::close(fd_);
  }
  EventFdWakeChannel(const EventFdWakeChannel&) = delete;
  EventFdWakeChannel& operator=(const EventFdWakeChannel&) = delete;

  // A full counter (2^64 - 2 wakes pending) refuses the write; the reader wakes anyway.
  void wake() noexcept override {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  }

 private:
  void drain() {
    uint64_t count = 0;
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return;
    onUiThread_();
  }

  const int fd_;
  const std::function<void()> onUiThread_;
  QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<plat::WakeChannel> createEventFdWakeChannel(std::function<void()> onUiThread) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<EventFdWakeChannel>(fd, std::move(onUiThread));
}

}  // namespace vt::qtb
