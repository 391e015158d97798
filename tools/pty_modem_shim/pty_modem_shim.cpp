// Emulated modem lines for pty slaves, loaded with LD_PRELOAD into a program under test.
//
// A pty has no DTR or RTS: TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC fail with ENOTTY. This library
// answers those four ioctls for every pty slave itself and keeps the two lines per device, as a
// real tty's driver would: both are raised when the device is opened, follow the ioctls, and
// drop at the last close when HUPCL is set. A hung-up slave (its master closed) answers EIO, as
// a tty whose device has gone does, so a test can take a port away. Every open, every line ioctl
// and every last close is logged as one line
//
//     <monotonic microseconds> <event> pts<N> dtr=<0|1> rts=<0|1>
//
// (event: open, set (TIOCMSET), bis (TIOCMBIS), bic (TIOCMBIC), close) to the file that
// VT_PTY_SHIM_LOG names; without it nothing is logged. A process killed outright logs nothing
// more, which is what the tests look for: the last logged state is the one the lines keep.
//
// With a log, the line states live in the file "<log>.lines", mapped shared by every process
// under the shim, because the process that opens a device need not be the one that sets its
// lines (under Wine the server opens the port and hands the descriptor to the program). A last
// close is the close of the last open made by a process still alive, so a killed holder does not
// keep a device open for ever. A fresh log name is a fresh set of devices.
//
// The ioctl path may run inside a signal handler of the program, so it uses only
// async-signal-safe calls (fstat, ioctl, clock_gettime, write, getpid, kill) and lock-free
// atomics.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// The opens that one process holds on a device.
struct Holder {
  std::atomic<int> pid{0};  // 0: free slot
  std::atomic<int> opens{0};
};
constexpr int kHolders = 8;

struct Device {
  std::atomic<uint64_t> rdev{0};  // 0: free slot
  std::atomic<int> lines{0};      // TIOCM_DTR | TIOCM_RTS bits
  Holder holders[kHolders];
};
constexpr int kDevices = 64;
struct Devices {
  Device device[kDevices];
};
// Shared between processes, so every atomic must work by its address alone.
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Without a log the states stay in this process; all zero is the state of no device.
Devices localDevices;
Devices* devices = &localDevices;

bool ptySlave(int fd, uint64_t* rdev) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  if (m < kPtySlaveMajorFirst || m > kPtySlaveMajorLast) return false;
  *rdev = st.st_rdev;
  return true;
}

Device* device(uint64_t rdev) {
  for (Device& d : devices->device) {
    if (d.rdev.load() == rdev) return &d;
  }
  for (Device& d : devices->device) {
    uint64_t expected = 0;
    if (d.rdev.compare_exchange_strong(expected, rdev) || expected == rdev) return &d;
  }
  return nullptr;
}

bool alive(int pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

void addOpen(Device& d) {
  const int me = getpid();
  for (Holder& h : d.holders) {
    if (h.pid.load() == me) {
      h.opens.fetch_add(1);
      return;
    }
  }
  for (Holder& h : d.holders) {
    int expected = 0;
    if (h.pid.compare_exchange_strong(expected, me)) {
      h.opens.fetch_add(1);
      return;
    }
  }
}

// Counts off one open of this process; true when it was the last open of any living process.
// A descriptor this process did not open (inherited, or received from another process) is no
// open of its own: its close leaves the device open.
bool removeOpen(Device& d) {
  const int me = getpid();
  bool mine = false;
  for (Holder& h : d.holders) {
    if (h.pid.load() == me && h.opens.load() > 0) {
      mine = true;
      if (h.opens.fetch_sub(1) == 1) h.pid.store(0);
      break;
    }
  }
  if (!mine) return false;
  for (Holder& h : d.holders) {
    const int pid = h.pid.load();
    if (pid == 0) continue;
    if (alive(pid)) return false;
    h.opens.store(0);
    h.pid.store(0);
  }
  return true;
}

// The states in "<log>.lines", shared with every process logging to the same file.
void shareStates(const char* logPath) {
  char path[4096];
  const size_t length = std::strlen(logPath);
  constexpr char kSuffix[] = ".lines";
  if (length + sizeof kSuffix > sizeof path) return;
  std::memcpy(path, logPath, length);
  std::memcpy(path + length, kSuffix, sizeof kSuffix);
  const int fd = realOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  // Growing a file fills it with zeros, and a second process growing it to the same size
  // changes nothing, so the processes need no order among them.
  if (fstat(fd, &st) == 0 &&
      (st.st_size >= static_cast<off_t>(sizeof(Devices)) || ftruncate(fd, sizeof(Devices)) == 0)) {
    void* shared = mmap(nullptr, sizeof(Devices), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (shared != MAP_FAILED) devices = static_cast<Devices*>(shared);
  }
  realClose(fd);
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
  addOpen(*d);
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
    shareStates(path);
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
  // Only a pty that the driver cannot answer is emulated: a hung-up one answers EIO itself.
  const int result = realIoctl(fd, request, argument);
  if (result == 0 || errno != ENOTTY) return result;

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
  if (d != nullptr && removeOpen(*d)) {
    // The last close hangs the line up when HUPCL is set, as a tty's driver does; a hung-up
    // device (whose termios can no longer be read) has dropped its lines already.
    termios tio;
    if (tcgetattr(fd, &tio) != 0 || (tio.c_cflag & HUPCL) != 0) d->lines.store(0);
    logLines("close", rdev, d->lines.load());
  }
  return realClose(fd);
}

}  // extern "C"
