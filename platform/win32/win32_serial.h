// The serial-port service on Windows COM ports (the contract is platform/serial_port.h).
//
// Port n is the device "\\.\COMn", opened by CreateFileA for reading and writing, unshared (so
// exclusively) and only if it exists; a device that is not a serial line (GetCommState fails) is
// refused. Right after the open both lines are dropped: the control block's DTR and RTS control
// become "disable" (SetCommState, no other field changes), which drops them, and then each line
// is set by EscapeCommFunction (SETDTR/CLRDTR, SETRTS/CLRRTS).
//
// Destroying a port drops both lines before it closes the handle. Windows' serial driver drops
// DTR and RTS when the last handle of a port is closed, and the system closes every handle of a
// process however the process ends, so the lines do not stay up after the program; no exit guard
// of our own runs (a Windows program gets no termination signals).
//
// describe(n) gives what the operator knows the port by: under Wine the Linux device it is mapped
// to (HKLM\Software\Wine\Ports); on Windows the friendly name of its device (SetupAPI, the
// ports class, "PortName" COMn); else the device that the system's name COMn stands for
// (QueryDosDeviceA); empty text when there is none.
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
