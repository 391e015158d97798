// PTT on a serial port's RTS, DTR or both, either polarity.
#pragma once

#include <memory>

#include "platform/serial_port.h"
#include "tx/ptt.h"
#include "tx/ptt_choice.h"

namespace vt {

class SerialPtt final : public Ptt {
 public:
  // `port` was opened with its lines at restingLevels(lines, invert).
  SerialPtt(std::unique_ptr<plat::SerialPort> port, SerialLines lines, bool invert);
  ~SerialPtt() override;
  SerialPtt(const SerialPtt&) = delete;
  SerialPtt& operator=(const SerialPtt&) = delete;

  // Both lines: DTR, then RTS, each set even when the other failed (it may still key the
  // transmitter). A line the choice does not name is never touched.
  std::string setKeyed(bool keyed) override;

 private:
  std::unique_ptr<plat::SerialPort> port_;
  SerialLines lines_;
  bool invert_;
};

// The lines while released: the used lines high when inverted, every other line low.
plat::LineLevels restingLevels(SerialLines lines, bool invert);

}  // namespace vt
