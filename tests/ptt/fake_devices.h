// Stand-ins for the devices behind two PTT methods, built into this test executable:
// - a CM108 interface: an open of a path under kFakeHidrawDir gives a descriptor that answers
//   the hidraw info request as a CM108 (or, for a name starting with "other", as some other USB
//   device) and records every output report written to it. The real Hamlib opens, asks and
//   writes through the C library's open, ioctl and write, which this executable defines first.
// - a GPIO chip named kFakeGpioChip, in place of libgpiod's chip and line calls: it records the
//   requested line and every value set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::testing {

constexpr const char* kFakeHidrawDir = "/vt-fake-hid/";
constexpr const char* kFakeGpioChip = "vt-fake-gpiochip";

// The output reports written to fake hidraw devices since the last call, in order.
std::vector<std::vector<uint8_t>> takeHidReports();
// Whether a fake hidraw device is open now.
bool fakeHidOpen();

struct GpioEvent {
  std::string what;  // "request", "set", "release", "close"
  unsigned offset = 0;
  int value = 0;  // request: the initial value; set: the value
  std::string text() const;
};
std::vector<GpioEvent> takeGpioEvents();
// The next set of a value fails with EIO (a line the kernel took away).
void failNextGpioSet();

}  // namespace vt::testing
