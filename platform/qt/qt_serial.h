// The serial-port service on Linux, over Qt SerialPort.
//
// Which device is COMn (n = 1..9):
// 1. If the environment variable VT_SERIAL_PORT_<n> is set and not empty (VT_SERIAL_PORT_3=
//    /dev/pts/7, VT_SERIAL_PORT_1=/dev/serial/by-id/usb-FTDI_...), COMn is that path. Tests point
//    a number at a pty this way; an operator can pin a number to one adapter.
// 2. Otherwise COMn is the n-th device of the machine's serial lines, listed afresh at each open
//    from /sys/class/tty in this order: /dev/ttyUSB* (USB serial adapters), then /dev/ttyACM*
//    (USB modems and CDC adapters), then /dev/ttyS* (built-in UARTs), each group by its number
//    (ttyUSB2 before ttyUSB10). A ttyS* is listed only when the kernel found a UART behind it
//    (its sysfs "type" is not 0), and no line that the kernel uses as its console is listed.
//    So with one USB adapter, COM1 is /dev/ttyUSB0. The list is read from sysfs without opening
//    any device: opening a tty raises its DTR and RTS.
// describe(n) gives the device path, or empty text when no device is COMn.
//
// open(n) opens the device read-write, exclusively (TIOCEXCL and a lock file) and only if it is
// an existing character device that is a terminal line; right after the open it drops DTR and
// RTS, then sets HUPCL so that the kernel drops them at the last close even if the process dies
// outright (openResting: sets them to their resting levels, and clears HUPCL when one rests
// raised). While a port is open the lines are also dropped at exit and on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT (qt_serial_exit_guard.h). Destroying a port drops both lines, then closes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial_port.h"

namespace vt::qtb {

class QtSerialPorts final : public plat::SerialPorts {
 public:
  // Makes COMn the device at `path` for this object, ahead of rule 1 and 2 (a program that is
  // given a device path names it this way).
  void pin(int portNumber, const std::string& path);

  std::unique_ptr<plat::SerialPort> open(int portNumber) override;
  // Lines that rest raised are kept at close: HUPCL is cleared for such a port.
  std::unique_ptr<plat::SerialPort> openResting(int portNumber, plat::LineLevels rest) override;
  // The port an operator names: "COM1".."COM9" (any case) as above, anything else a device path.
  std::unique_ptr<plat::SerialPort> openNamed(const std::string& port, plat::LineLevels rest);
  std::string describe(int portNumber) override;

 private:
  std::unique_ptr<plat::SerialPort> openPath(const std::string& path, plat::LineLevels rest);
  std::vector<std::pair<int, std::string>> pinned_;
};

// The machine's serial lines in COM order (rule 2 above), read from `sysClassTty` (a directory
// laid out like /sys/class/tty); the paths name devices under /dev.
std::vector<std::string> listSerialDevices(const std::string& sysClassTty = "/sys/class/tty");

}  // namespace vt::qtb
