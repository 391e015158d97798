/*
 * Replaces the C library's open, ioctl, write and close and libgpiod's calls, so that PTT code
 * runs against devices held in memory. Opening a fake hidraw path puts a real descriptor into one
 * of two sets; ioctl and write look the number up there, close takes it out, and other descriptors
 * go on to the real functions. The GPIO calls log their steps in order. Reading either log empties
 * it, so a test that drains it first sees only its own steps.
 */
#include "fake_devices.h"

#include <dlfcn.h>
#include <gpiod.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace vt::testing {
namespace {

// The C-Media CM108's USB ids, as the interface reports them.
constexpr int16_t kCm108Vendor = 0x0d8c;
constexpr int16_t kCm108Product = 0x000c;
constexpr int16_t kOtherVendor = 0x046d;

// Guards the five variables below. It is not recursive, and the replaced calls let go of it before
// they go on to the real function.
std::mutex mutex;
std::set<int> cm108Fds;
std::set<int> otherFds;
std::vector<std::vector<uint8_t>> reports;
std::vector<GpioEvent> gpioEvents;
bool failSet = false;

// RTLD_NEXT finds the definition that comes after this executable's own; a direct call would reach
// the replacement again and recurse without end.
template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isFakeHid(const char* path) {
  return path != nullptr && std::strncmp(path, kFakeHidrawDir, std::strlen(kFakeHidrawDir)) == 0;
}

int openFakeHid(const char* path) {
  using OpenFn = int (*)(const char*, int, ...);
  static const OpenFn realOpen = next<OpenFn>("open");
  // A descriptor of its own, so that the number is not reused while the fake is open.
  const int fd = realOpen("/dev/null", 02 /* O_RDWR */);
  if (fd < 0) return fd;
  // The name after the directory decides the kind: /vt-fake-hid/other0 goes to otherFds,
  // /vt-fake-hid/hidraw0 to cm108Fds.
  const bool other = std::strncmp(path + std::strlen(kFakeHidrawDir), "other", 5) == 0;
  std::lock_guard lock(mutex);
  (other ? otherFds : cm108Fds).insert(fd);
  return fd;
}

}  // namespace

std::vector<std::vector<uint8_t>> takeHidReports() {
  std::lock_guard lock(mutex);
  return std::exchange(reports, {});
}

bool fakeHidOpen() {
  std::lock_guard lock(mutex);
  return !cm108Fds.empty() || !otherFds.empty();
}

// Gives, for example, "set 17=1", "release 17" or "close": a value is shown only for a step that
// has one.
std::string GpioEvent::text() const {
  if (what == "close") return what;
  return what + " " + std::to_string(offset) +
         (what == "release" ? "" : "=" + std::to_string(value));
}

std::vector<GpioEvent> takeGpioEvents() {
  std::lock_guard lock(mutex);
  return std::exchange(gpioEvents, {});
}

void failNextGpioSet() {
  std::lock_guard lock(mutex);
  failSet = true;
}

}  // namespace vt::testing

using namespace vt::testing;

// --- The C library's calls, ahead of the real ones for the whole process.

extern "C" int open(const char* path, int flags, ...) {
  if (isFakeHid(path)) return openFakeHid(path);
  using OpenFn = int (*)(const char*, int, ...);
  static const OpenFn realOpen = next<OpenFn>("open");
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  return realOpen(path, flags, mode);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == HIDIOCGRAWINFO) {
    std::lock_guard lock(mutex);
    const bool cm108 = cm108Fds.count(fd) != 0;
    if (cm108 || otherFds.count(fd) != 0) {
      auto* info = static_cast<hidraw_devinfo*>(argument);
      info->bustype = BUS_USB;
      info->vendor = cm108 ? kCm108Vendor : kOtherVendor;
      info->product = cm108 ? kCm108Product : 0x0001;
      return 0;
    }
  }
  using IoctlFn = int (*)(int, unsigned long, ...);
  static const IoctlFn realIoctl = next<IoctlFn>("ioctl");
  return realIoctl(fd, request, argument);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  {
    std::lock_guard lock(mutex);
    // A write to the other kind of device goes on to its /dev/null unrecorded. The bytes are
    // copied because the buffer stays the caller's, and the full size reports a complete write.
    if (cm108Fds.count(fd) != 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      reports.emplace_back(bytes, bytes + size);
      return static_cast<ssize_t>(size);
    }
  }
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static const WriteFn realWrite = next<WriteFn>("write");
  return realWrite(fd, data, size);
}

extern "C" int close(int fd) {
  {
    std::lock_guard lock(mutex);
    // Forgotten before the real close frees the number: the other way round, another thread's open
    // could get the same number and lose its new entry here.
    cm108Fds.erase(fd);
    otherFds.erase(fd);
  }
  using CloseFn = int (*)(int);
  static const CloseFn realClose = next<CloseFn>("close");
  return realClose(fd);
}

// --- libgpiod's chip and line calls for the fake chip (no other chip exists here).

struct gpiod_chip {
  int unused;
};
struct gpiod_line {
  unsigned offset;
};

namespace {
gpiod_chip fakeChip;
gpiod_line fakeLines[64];
}  // namespace

extern "C" gpiod_chip* gpiod_chip_open_lookup(const char* description) {
  if (std::strcmp(description, kFakeGpioChip) == 0) return &fakeChip;
  errno = ENOENT;
  return nullptr;
}

extern "C" gpiod_line* gpiod_chip_get_line(gpiod_chip*, unsigned offset) {
  if (offset >= 64) {
    errno = EINVAL;
    return nullptr;
  }
  // Static storage starts at zero, so the offset is filled in here for the calls that get only the
  // line pointer.
  fakeLines[offset].offset = offset;
  return &fakeLines[offset];
}

extern "C" int gpiod_line_request_output(gpiod_line* line, const char*, int value) {
  std::lock_guard lock(mutex);
  gpioEvents.push_back({"request", line->offset, value});
  return 0;
}

extern "C" int gpiod_line_set_value(gpiod_line* line, int value) {
  std::lock_guard lock(mutex);
  // Reads and clears the flag in one step, so one set fails and the next succeeds; the failed one
  // leaves no event.
  if (std::exchange(failSet, false)) {
    errno = EIO;
    return -1;
  }
  gpioEvents.push_back({"set", line->offset, value});
  return 0;
}

extern "C" void gpiod_line_release(gpiod_line* line) {
  std::lock_guard lock(mutex);
  gpioEvents.push_back({"release", line->offset, 0});
}

extern "C" void gpiod_chip_close(gpiod_chip*) {
  std::lock_guard lock(mutex);
  gpioEvents.push_back({"close", 0, 0});
}
