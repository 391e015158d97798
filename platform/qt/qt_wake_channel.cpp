#include "platform/qt/qt_wake_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vt::qtb {

namespace {

class EventFdWakeChannel;

}  // namespace

struct WakeChannels::Live {
  std::vector<EventFdWakeChannel*> channels;
};

namespace {

class EventFdWakeChannel final : public plat::WakeChannel {
 public:
  EventFdWakeChannel(int fd, std::function<void()> onUiThread,
                     std::shared_ptr<WakeChannels::Live> live)
      : fd_(fd),
        onUiThread_(std::move(onUiThread)),
        notifier_(fd, QSocketNotifier::Read),
        live_(std::move(live)) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { run(false); });
    live_->channels.push_back(this);
  }
  ~EventFdWakeChannel() override {
    std::erase(live_->channels, this);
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

  // Reads the counter back to zero (it is non-blocking); runs the function if it was woken, or
  // in any case when `always`.
  void run(bool always) {
    uint64_t count = 0;
    const bool woken = ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    if (woken || always) onUiThread_();
  }

 private:
  const int fd_;
  const std::function<void()> onUiThread_;
  QSocketNotifier notifier_;
  const std::shared_ptr<WakeChannels::Live> live_;
};

}  // namespace

WakeChannels::WakeChannels() : live_(std::make_shared<Live>()) {}

WakeChannels::~WakeChannels() = default;

std::unique_ptr<plat::WakeChannel> WakeChannels::create(std::function<void()> onUiThread) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<EventFdWakeChannel>(fd, std::move(onUiThread), live_);
}

void WakeChannels::runAll() {
  // A function may end channels, its own among them: each is looked up again before it runs.
  const std::vector<EventFdWakeChannel*> now = live_->channels;
  for (EventFdWakeChannel* channel : now) {
    if (std::find(live_->channels.begin(), live_->channels.end(), channel) !=
        live_->channels.end()) {
      channel->run(true);
    }
  }
}

}  // namespace vt::qtb
