/*
 * Drives one GPIO line as a transmit switch. Opening finds the chip, requests the line as an
 * output at its released level and hands both handles to a GpioPtt, which sets the level on each
 * call and gives them back when destroyed. Failures come back as text, and an empty string means
 * success.
 */
#include "tx/radio/gpio_ptt.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>

namespace vt {

namespace {

// The name the kernel shows as the line's user (gpioinfo).
constexpr const char* kConsumer = "veltrane";

std::string systemError() {
  return std::strerror(errno);
}

class GpioPtt final : public Ptt {
 public:
  GpioPtt(gpiod_chip* chip, gpiod_line* line, bool invert, std::string where)
      : chip_(chip), line_(line), invert_(invert), where_(std::move(where)) {}
  // Released, then let go: the kernel keeps a released output's level.
  ~GpioPtt() override {
    setKeyed(false);
    gpiod_line_release(line_);
    gpiod_chip_close(chip_);
  }
  GpioPtt(const GpioPtt&) = delete;
  GpioPtt& operator=(const GpioPtt&) = delete;

  std::string setKeyed(bool keyed) override {
    // The level is keyed XOR inverted: keying an inverted line writes 0, releasing it writes 1.
    if (gpiod_line_set_value(line_, keyed != invert_ ? 1 : 0) == 0) return {};
    return where_ + ": " + systemError();
  }

 private:
  gpiod_chip* chip_;
  gpiod_line* line_;
  bool invert_;
  std::string where_;
};

}  // namespace

PttOpenResult openGpioPtt(const PttChoice& choice) {
  const std::string where = "GPIO line " + std::to_string(choice.gpioLine) + " of " + choice.device;
  // A chip's name (gpiochip0), number (0), path (/dev/gpiochip0) or label.
  gpiod_chip* chip = gpiod_chip_open_lookup(choice.device.c_str());
  if (chip == nullptr)
    return {nullptr, "cannot open the GPIO chip " + choice.device + ": " + systemError()};
  gpiod_line* line = gpiod_chip_get_line(chip, static_cast<unsigned>(choice.gpioLine));
  // Same level as setKeyed(false) writes, so requesting the line does not key the transmitter.
  const int released = choice.invert ? 1 : 0;
  if (line == nullptr || gpiod_line_request_output(line, kConsumer, released) != 0) {
    // Read before the chip is closed, since that call may overwrite errno.
    const std::string cause = systemError();
    gpiod_chip_close(chip);
    return {nullptr, where + ": " + cause};
  }
  return {std::make_unique<GpioPtt>(chip, line, choice.invert, where), {}};
}

}  // namespace vt
