#include "platform/qt/qt_serial_exit_guard.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace vt::qtb {

namespace {

// Far more than the one port the program holds; the tests open a few more.
constexpr int kSlots = 16;
// Each slot holds fd + 1, so that the zero-initialised array means "empty" (0 is a valid fd), and
// above it the resting level of each line, so that one atomic word describes the port.
constexpr int kDtrRestsRaised = 1 << 29;
constexpr int kRtsRestsRaised = 1 << 30;
constexpr int kFdBits = kDtrRestsRaised - 1;
std::atomic<int> guardedFds[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the registry");

std::atomic<bool> handlersInstalled{false};
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void dropAllGuarded() noexcept {
  for (std::atomic<int>& slot : guardedFds) {
    const int stored = slot.load();
    if (stored > 0) {
      restSerialLines((stored & kFdBits) - 1,
                      {(stored & kDtrRestsRaised) != 0, (stored & kRtsRestsRaised) != 0});
    }
  }
}

extern "C" void dropLinesAtExit() {
  dropAllGuarded();
}

extern "C" void dropLinesOnSignal(int signalNumber) {
  const int savedErrno = errno;
  dropAllGuarded();
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // The signal stays blocked while this handler runs; it is delivered again, now with its
  // default action, as soon as the handler returns.
  raise(signalNumber);
  errno = savedErrno;
}

void installHandlers() {
  if (handlersInstalled.exchange(true)) return;
  std::atexit(dropLinesAtExit);
  struct sigaction action = {};
  action.sa_handler = dropLinesOnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (int s : kTerminationSignals) {
    struct sigaction previous = {};
    if (sigaction(s, nullptr, &previous) != 0) continue;
    const bool isDefault = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
    if (isDefault) sigaction(s, &action, nullptr);
  }
}

}  // namespace

bool dropSerialLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  return ioctl(fd, TIOCMBIC, &lines) == 0;
}

bool restSerialLines(int fd, plat::LineLevels rest) {
  const int raised = (rest.dtrRaised ? TIOCM_DTR : 0) | (rest.rtsRaised ? TIOCM_RTS : 0);
  const int dropped = (TIOCM_DTR | TIOCM_RTS) & ~raised;
  bool done = true;
  if (dropped != 0) done = ioctl(fd, TIOCMBIC, &dropped) == 0;
  if (raised != 0) done = ioctl(fd, TIOCMBIS, &raised) == 0 && done;
  return done;
}

bool guardSerialLines(int fd, plat::LineLevels rest) {
  if (fd < 0 || fd + 1 > kFdBits) return false;
  installHandlers();
  const int entry =
      (fd + 1) | (rest.dtrRaised ? kDtrRestsRaised : 0) | (rest.rtsRaised ? kRtsRestsRaised : 0);
  for (std::atomic<int>& slot : guardedFds) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, entry)) return true;
  }
  return false;
}

void unguardSerialLines(int fd) {
  for (std::atomic<int>& slot : guardedFds) {
    const int stored = slot.load();
    if (stored > 0 && (stored & kFdBits) == fd + 1) {
      int expected = stored;
      if (slot.compare_exchange_strong(expected, 0)) return;
    }
  }
}

}  // namespace vt::qtb
