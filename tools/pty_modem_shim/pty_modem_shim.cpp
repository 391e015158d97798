// Emulated modem lines for pty slaves, loaded with LD_PRELOAD into a program under test.
//
// A pty has no DTR or RTS: TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC fail with ENOTTY. This library
// answers those four ioctls for every pty slave itself and keeps the two lines per device, as a
// real tty's driver would: both are raised when the device is opened, follow the ioctls, and
// drop at the last close when HUPCL is set. Every open, every line ioctl and every close is
// logged as one line
//
//     <monotonic microseconds> <event> pts<N> dtr=<0|1> rts=<0|1>
//
// (event: open, set (TIOCMSET), bis (TIOCMBIS), bic (TIOCMBIC), close) to the file that
// VT_PTY_SHIM_LOG names; without it nothing is logged. A process killed outright logs nothing
// more, which is what the tests look for: the last logged state is the one the lines keep.
//
// The ioctl path may run inside a signal handler of the program, so it uses only
// async-signal-safe calls (fstat, clock_gettime, write) and lock-free atomics.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

OpenFn realOpen = nullptr;
OpenFn realOpen64 = nullptr;
OpenAtFn realOpenAt = nullptr;
OpenAtFn realOpenAt64 = nullptr;
IoctlFn realIoctl = nullptr;
CloseFn realClose = nullptr;
int logFd = -1;

// The Unix 98 pty slaves (/dev/pts/N) use majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

struct Device {
  std::atomic<uint64_t> rdev{0};  // 0: free slot
  std::atomic<int> lines{0};      // TIOCM_DTR | TIOCM_RTS bits
  std::atomic<int> openCount{0};
};
constexpr int kDevices = 64;
Device devices[kDevices];

bool ptySlave(int fd, uint64_t* rdev) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  if (m < kPtySlaveMajorFirst || m > kPtySlaveMajorLast) return false;
  *rdev = st.st_rdev;
  return true;
}

Device* device(uint64_t rdev) {
  for (Device& d : devices) {
    if (d.rdev.load() == rdev) return &d;
  }
  for (Device& d : devices) {
    uint64_t expected = 0;
    if (d.rdev.compare_exchange_strong(expected, rdev) || expected == rdev) return &d;
  }
  return nullptr;
}

char* appendNumber(char* out, uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* appendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

void logLines(const char* event, uint64_t rdev, int lines) {
  if (logFd < 0) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[128];
  char* p = appendNumber(line, static_cast<uint64_t>(now.tv_sec) * 1000000u +
                                   static_cast<uint64_t>(now.tv_nsec) / 1000u);
  p = appendText(p, " ");
  p = appendText(p, event);
  p = appendText(p, " pts");
  p = appendNumber(p, minor(rdev) + (major(rdev) - kPtySlaveMajorFirst) * 256u);
  p = appendText(p, (lines & TIOCM_DTR) != 0 ? " dtr=1" : " dtr=0");
  p = appendText(p, (lines & TIOCM_RTS) != 0 ? " rts=1\n" : " rts=0\n");
  // One write per line: O_APPEND keeps the lines of several writers whole.
  [[maybe_unused]] const ssize_t written = write(logFd, line, static_cast<size_t>(p - line));
}

constexpr int kModemLines = TIOCM_DTR | TIOCM_RTS;

int opened(int fd) {
  uint64_t rdev = 0;
  if (!ptySlave(fd, &rdev)) return fd;
  Device* d = device(rdev);
  if (d == nullptr) return fd;
  d->openCount.fetch_add(1);
  // Opening a tty raises both lines.
  const int lines = d->lines.fetch_or(kModemLines) | kModemLines;
  logLines("open", rdev, lines);
  return fd;
}

__attribute__((constructor)) void resolve() {
  realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  realOpen64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
  realOpenAt = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat"));
  realOpenAt64 = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat64"));
  realIoctl = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  realClose = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
  if (const char* path = std::getenv("VT_PTY_SHIM_LOG")) {
    logFd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
}

mode_t modeArgument(int flags, va_list args) {
  const bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return takesMode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return opened(realOpen(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return opened(realOpen64(path, flags, mode));
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return opened(realOpenAt(dirFd, path, flags, mode));
}

int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return opened(realOpenAt64(dirFd, path, flags, mode));
}

// The checked variants that _FORTIFY_SOURCE builds call when the flags are not constant.
int __open_2(const char* path, int flags) {
  return opened(realOpen(path, flags));
}
int __open64_2(const char* path, int flags) {
  return opened(realOpen64(path, flags));
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);

  uint64_t rdev = 0;
  const bool modemRequest =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  Device* d = modemRequest && ptySlave(fd, &rdev) ? device(rdev) : nullptr;
  if (d == nullptr) return realIoctl(fd, request, argument);

  int* bits = static_cast<int*>(argument);
  if (bits == nullptr) {
    errno = EFAULT;
    return -1;
  }
  int lines = d->lines.load();
  const char* event = nullptr;
  switch (request) {
    case TIOCMGET:
      *bits = lines;
      return 0;
    case TIOCMSET:
      lines = *bits & kModemLines;
      d->lines.store(lines);
      event = "set";
      break;
    case TIOCMBIS:
      lines = d->lines.fetch_or(*bits & kModemLines) | (*bits & kModemLines);
      event = "bis";
      break;
    default:  // TIOCMBIC
      lines = d->lines.fetch_and(~(*bits & kModemLines)) & ~(*bits & kModemLines);
      event = "bic";
      break;
  }
  logLines(event, rdev, lines);
  return 0;
}

int close(int fd) {
  uint64_t rdev = 0;
  Device* d = ptySlave(fd, &rdev) ? device(rdev) : nullptr;
  if (d != nullptr && d->openCount.fetch_sub(1) == 1) {
    // The last close hangs the line up when HUPCL is set, as a tty's driver does.
    termios tio;
    if (tcgetattr(fd, &tio) == 0 && (tio.c_cflag & HUPCL) != 0) d->lines.store(0);
    logLines("close", rdev, d->lines.load());
  }
  return realClose(fd);
}

}  // extern "C"
