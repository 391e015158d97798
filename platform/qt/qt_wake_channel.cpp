#include "platform/qt/qt_wake_channel.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt::qtb {

namespace {

class EventFdWakeChannel;

}  // namespace

struct WakeChannels::Live {
  std::vector<EventFdWakeChannel*> channels;
};

namespace {

// A file descriptor that closes with its owner.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

class EventFdWakeChannel final : public plat::TimedWakeChannel {
 public:
  // `timer` is a timer fd for wakeAfter(), or -1 for a channel that is only woken.
  EventFdWakeChannel(int counter, int timer, std::function<void()> onUiThread,
                     std::shared_ptr<WakeChannels::Live> live)
      : counter_(counter),
        timer_(timer),
        onUiThread_(std::move(onUiThread)),
        counterNotifier_(counter, QSocketNotifier::Read),
        live_(std::move(live)) {
    QObject::connect(&counterNotifier_, &QSocketNotifier::activated, &counterNotifier_,
                     [this] { run(false); });
    if (timer_.get() >= 0) {
      timerNotifier_.emplace(timer_.get(), QSocketNotifier::Read);
      QObject::connect(&*timerNotifier_, &QSocketNotifier::activated, &*timerNotifier_,
                       [this] { run(false); });
    }
    live_->channels.push_back(this);
  }
  ~EventFdWakeChannel() override {
    std::erase(live_->channels, this);
    counterNotifier_.setEnabled(false);
    if (timerNotifier_) timerNotifier_->setEnabled(false);
  }
  EventFdWakeChannel(const EventFdWakeChannel&) = delete;
  EventFdWakeChannel& operator=(const EventFdWakeChannel&) = delete;

  // A full counter (2^64 - 2 wakes pending) refuses the write; the reader wakes anyway.
  void wake() noexcept override {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(counter_.get(), &one, sizeof one);
  }

  void wakeAfter(std::chrono::nanoseconds delay) override {
    if (timer_.get() < 0) return;
    // 0 would disarm the timer: a time already past runs at once.
    const int64_t ns = std::max<int64_t>(delay.count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    timerfd_settime(timer_.get(), 0, &when, nullptr);
  }

  // Takes back the wakes and an expired time (both non-blocking); runs the function if there
  // was either, or in any case when `always`.
  void run(bool always) {
    uint64_t count = 0;
    bool woken = ::read(counter_.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    if (timer_.get() >= 0) {
      woken |= ::read(timer_.get(), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }
    if (woken || always) onUiThread_();
  }

 private:
  const Fd counter_;
  const Fd timer_;
  const std::function<void()> onUiThread_;
  QSocketNotifier counterNotifier_;
  std::optional<QSocketNotifier> timerNotifier_;
  const std::shared_ptr<WakeChannels::Live> live_;
};

}  // namespace

WakeChannels::WakeChannels() : live_(std::make_shared<Live>()) {}

WakeChannels::~WakeChannels() = default;

std::unique_ptr<plat::WakeChannel> WakeChannels::create(std::function<void()> onUiThread) {
  const int counter = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (counter < 0) return nullptr;
  return std::make_unique<EventFdWakeChannel>(counter, -1, std::move(onUiThread), live_);
}

std::unique_ptr<plat::TimedWakeChannel> WakeChannels::createTimed(
    std::function<void()> onUiThread) {
  const int counter = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (counter < 0) return nullptr;
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer < 0) {
    ::close(counter);
    return nullptr;
  }
  return std::make_unique<EventFdWakeChannel>(counter, timer, std::move(onUiThread), live_);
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
