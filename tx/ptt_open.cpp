/*
 * Turns a parsed choice into a Ptt object: none and serial are built here, the other methods go to
 * the program's openRadio callback.
 */
#include "tx/ptt_open.h"

#include "tx/serial_ptt.h"

namespace vt {

PttOpenResult openPtt(const PttChoice& choice, const PttDevices& devices) {
  switch (choice.method) {
    case PttMethod::None:
      return {std::make_unique<NoPtt>(), {}};
    case PttMethod::Serial: {
      // The resting levels go in with the open, so that inverted lines start released too. A
      // missing opener and a failed open both give null.
      std::unique_ptr<plat::SerialPort> port =
          devices.openSerial
              ? devices.openSerial(choice.device, restingLevels(choice.lines, choice.invert))
              : nullptr;
      if (port == nullptr) return {nullptr, "cannot open the serial port " + choice.device};
      return {std::make_unique<SerialPtt>(std::move(port), choice.lines, choice.invert), {}};
    }
    case PttMethod::Cat:
    case PttMethod::Rigctld:
    case PttMethod::Cm108:
    case PttMethod::Gpio:
      break;
  }
  // Calling an empty std::function would throw.
  if (!devices.openRadio)
    return {nullptr, choice.text() + ": this build has no Hamlib or GPIO PTT"};
  return devices.openRadio(choice);
}

}  // namespace vt
