// The serial-port service on Windows COM ports (the contract is platform/serial_port.h).
//
// Port n is the device "\\.\COMn", opened by CreateFileA for reading and writing, unshared (so
// exclusively) and only if it exists; a device that is not a serial line (GetCommState fails) is
// refused. Right after the open both lines are dropped: the control block's DTR and RTS control
// become "disable" (SetCommState, no other field changes), which drops them, and then each line
// is set by EscapeCommFunction (SETDTR/CLRDTR, SETRTS/CLRRTS).
//
// Closing a COM port's handle drops DTR and RTS in the serial driver, and the system closes every
// handle of a process however the process ends, so no exit guard of our own is needed (under
// Wine the port is a tty opened with HUPCL, whose last close drops the lines as well). Destroying
// a port drops both lines itself before it closes the handle.
//
// describe(n) gives the device that the system's name COMn stands for (QueryDosDeviceA), or empty
// text when there is none.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace vt::win32 {

class Win32SerialPorts final : public plat::SerialPorts {
 public:
  std::unique_ptr<plat::SerialPort> open(int portNumber) override;
  std::string describe(int portNumber) override;
};

}  // namespace vt::win32
