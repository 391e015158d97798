// The serial-port service: the RTS and DTR control lines of COM1 to COM9.
//
// Contract for every backend:
// - open(n) opens port n (1..9) read-write and exclusively, only if the device already exists;
//   any other number, a missing or busy device, or a device that is not a serial line fails
//   (nullptr). The backend maps numbers to devices; the number never becomes part of a path
//   given by the user.
// - Right after a successful open, before returning, the backend drops both lines, so a line
//   that the system raised by opening stays up as briefly as the system allows.
// - setDtr/setRts change one line and report whether the change succeeded.
// - checkLines() reads the modem lines without changing them (a device pulled out or hung up
//   answers Gone, a terminal without modem lines such as a bare pty NoModemLines). It is cheap
//   enough to call once a second. A backend that cannot tell answers Present.
// - Destroying the port closes it; a backend may drop the lines first.
// - While any port is open, the backend makes sure that both lines are dropped if the process
//   ends by a termination signal (SIGINT, SIGTERM, SIGHUP) or by a normal exit.
// - openResting(n, rest) is open(n) for a transmitter keyed by a low line: right after the open
//   the lines are set to `rest` instead of dropped, and wherever open's port drops them (its
//   destruction, the process's ending) they go to `rest`. A backend that cannot keep a raised
//   line past the close refuses such a `rest` (nullptr).
#pragma once

#include <memory>
#include <string>

namespace vt::plat {

enum class LineCheck { Present, NoModemLines, Gone };

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual bool setDtr(bool raised) = 0;
  virtual bool setRts(bool raised) = 0;
  virtual LineCheck checkLines() { return LineCheck::Present; }
};

// The level each line rests at while the transmitter is released.
struct LineLevels {
  bool dtrRaised = false;
  bool rtsRaised = false;
  bool anyRaised() const { return dtrRaised || rtsRaised; }
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual std::unique_ptr<SerialPort> open(int portNumber) = 0;
  virtual std::unique_ptr<SerialPort> openResting(int portNumber, LineLevels rest) {
    return rest.anyRaised() ? nullptr : open(portNumber);
  }
  // The device behind port n for the operator to see (e.g. "/dev/ttyUSB0"), empty if none.
  virtual std::string describe(int portNumber) = 0;
};

}  // namespace vt::plat
