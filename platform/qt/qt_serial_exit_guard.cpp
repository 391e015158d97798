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
// Each slot holds fd + 1, so that the zero-initialised array means "empty" (0 is a valid fd).
std::atomic<int> guardedFds[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the registry");

std::atomic<bool> handlersInstalled{false};
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void dropAllGuarded() noexcept {
  for (std::atomic<int>& slot : guardedFds) {
    const int stored = slot.load();
    if (stored > 0) dropSerialLines(stored - 1);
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

bool guardSerialLines(int fd) {
  installHandlers();
  for (std::atomic<int>& slot : guardedFds) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1)) return true;
  }
  return false;
}

void unguardSerialLines(int fd) {
  for (std::atomic<int>& slot : guardedFds) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace vt::qtb
