// Steps the time of day of the process it is preloaded into, and of nothing else.
//
//   VT_CLOCK_STEP_FILE=/tmp/step LD_PRELOAD=libvt_clock_step_shim.so PROGRAM ...
//
// The file holds the step in microseconds as decimal text (" +300000000", "-150000000"), padded to
// 32 bytes; every read of CLOCK_REALTIME (clock_gettime, gettimeofday, time) adds it. The file is
// mapped, so a new step takes effect at once: write it in place without shortening the file (a file
// cut short while mapped ends the process with SIGBUS), e.g.
//   printf '%31d\n' 300000000 | dd of=/tmp/step conv=notrunc status=none
// Without the variable, or with a file that cannot be mapped, the clock is left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr size_t kStepTextBytes = 32;

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime realClockGettime() {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

// The mapped step text, or null.
const char* stepText() {
  static const char* text = []() -> const char* {
    const char* path = std::getenv("VT_CLOCK_STEP_FILE");
    if (path == nullptr || *path == '\0') return nullptr;
    // Straight to the kernel: another preloaded library (the modem-line shim) may wrap open()
    // and not be ready yet when the first clock read comes from a library's constructor.
    const auto fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) return nullptr;
    struct stat info {};
    void* map = MAP_FAILED;
    if (::syscall(SYS_fstat, fd, &info) == 0 &&
        info.st_size >= static_cast<off_t>(kStepTextBytes)) {
      map = ::mmap(nullptr, kStepTextBytes, PROT_READ, MAP_SHARED, fd, 0);
    }
    ::syscall(SYS_close, fd);
    return map == MAP_FAILED ? nullptr : static_cast<const char*>(map);
  }();
  return text;
}

// The step now, in microseconds: the leading number of the mapped text.
int64_t stepUs() {
  const char* text = stepText();
  if (text == nullptr) return 0;
  char copy[kStepTextBytes + 1] = {};
  for (size_t i = 0; i < kStepTextBytes; ++i) copy[i] = text[i];
  return std::strtoll(copy, nullptr, 10);
}

bool isTimeOfDay(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

void addUs(timespec* t, int64_t us) {
  int64_t ns = static_cast<int64_t>(t->tv_nsec) + (us % 1000000) * 1000;
  int64_t s = static_cast<int64_t>(t->tv_sec) + us / 1000000;
  if (ns < 0) {
    ns += 1000000000;
    --s;
  } else if (ns >= 1000000000) {
    ns -= 1000000000;
    ++s;
  }
  t->tv_sec = static_cast<time_t>(s);
  t->tv_nsec = static_cast<long>(ns);
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* t) {
  const ClockGettime real = realClockGettime();
  if (real == nullptr) return -1;
  const int result = real(clock, t);
  if (result == 0 && isTimeOfDay(clock)) addUs(t, stepUs());
  return result;
}

int gettimeofday(timeval* tv, void*) {
  timespec t{};
  const int result = clock_gettime(CLOCK_REALTIME, &t);
  if (result == 0) {
    tv->tv_sec = t.tv_sec;
    tv->tv_usec = static_cast<suseconds_t>(t.tv_nsec / 1000);
  }
  return result;
}

time_t time(time_t* out) {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  if (out != nullptr) *out = t.tv_sec;
  return t.tv_sec;
}

}  // extern "C"
