/*
 * Switches PTT by raising or lowering a serial port's DTR, RTS or both, with the resting levels
 * computed by the same polarity rule as setKeyed(false).
 */
#include "tx/serial_ptt.h"

namespace vt {

namespace {

bool usesDtr(SerialLines lines) {
  return lines != SerialLines::Rts;
}
bool usesRts(SerialLines lines) {
  return lines != SerialLines::Dtr;
}

}  // namespace

plat::LineLevels restingLevels(SerialLines lines, bool invert) {
  // Inverted RTS alone gives DTR low, RTS high.
  return {invert && usesDtr(lines), invert && usesRts(lines)};
}

SerialPtt::SerialPtt(std::unique_ptr<plat::SerialPort> port, SerialLines lines, bool invert)
    : port_(std::move(port)), lines_(lines), invert_(invert) {}

SerialPtt::~SerialPtt() {
  setKeyed(false);
}

std::string SerialPtt::setKeyed(bool keyed) {
  const bool raised = keyed != invert_;
  bool done = true;
  if (usesDtr(lines_)) done = port_->setDtr(raised);
  // setRts comes first in the expression, as && would skip it after a failed DTR.
  if (usesRts(lines_)) done = port_->setRts(raised) && done;
  return done ? std::string() : "the serial port did not take the change (unplugged?)";
}

}  // namespace vt
