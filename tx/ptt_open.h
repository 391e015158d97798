// Opens the PTT method an operator chose, released.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "tx/ptt.h"
#include "tx/ptt_choice.h"

namespace vt {

struct PttOpenResult {
  std::unique_ptr<Ptt> ptt;  // null when the open failed
  std::string error;         // one line naming the cause; empty on success
};

// What a program can open PTT through.
struct PttDevices {
  // The serial port a choice names (COM1..COM9 or a device path), its lines resting at `rest`;
  // null when it cannot be opened.
  std::function<std::unique_ptr<plat::SerialPort>(const std::string& port, plat::LineLevels rest)>
      openSerial;
  // The methods through Hamlib and libgpiod (cat, rigctld, cm108, gpio); empty where the program
  // has none of them.
  std::function<PttOpenResult(const PttChoice&)> openRadio;
};

PttOpenResult openPtt(const PttChoice& choice, const PttDevices& devices);

}  // namespace vt
