// The push-to-talk serial port: COM1..COM9, RTS and DTR raised to key the transmitter.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/serial_port.h"
#include "platform/toolkit.h"
#include "tx/ptt.h"
#include "tx/ptt_open.h"

namespace vt {

class PttPort {
 public:
  explicit PttPort(plat::SerialPorts& ports);
  // A transmitter must never stay keyed by a program that is gone: the open port's lines are
  // dropped before it is closed.
  ~PttPort();
  PttPort(const PttPort&) = delete;
  PttPort& operator=(const PttPort&) = delete;

  // Opens pttPortNumber (port 0 names no device and fails), or the method when one is set
  // (takePttFailure() then names why it failed).
  bool openPttPort();
  // Drops both lines, then closes; lets a method go (released first). Nothing when none is open.
  void closePttPort();
  // DTR then RTS; nothing when no port is open. Only a change of state touches the lines: a
  // transmitter's sequencer or an amplifier's relay can act on a drop of a few milliseconds (one
  // USB transfer per line), so setting the state the lines already have writes nothing. The
  // window program ignores the result; false tells a caller that cares (the beacon) that an open
  // port did not take a change: it is gone or broken.
  // With a method, the same for the method; a method that fails is let go at once (so the port
  // holds nothing), and takePttFailure() names the cause.
  bool setPttLines(bool active);
  bool isOpen() const { return port_ != nullptr || method_ != nullptr; }
  // The open port's modem lines as the device reports them (see plat::SerialPort::checkLines);
  // Present for a method (it reports its failures by setPttLines), Gone when nothing is open.
  plat::LineCheck checkLines();

  // A PTT method chosen on the command line (--ptt), which openPttPort() opens in place of a COM
  // port (the window program at start-up in place of port 0). The COM port the "PTT" menu
  // opens replaces it.
  using OpenMethod = std::function<PttOpenResult()>;
  void setMethodOpener(OpenMethod open) { openMethod_ = std::move(open); }
  bool usesMethod() const { return openMethod_ != nullptr; }
  // The cause of the last failure of a method (empty if none), once.
  std::string takePttFailure() { return std::exchange(failure_, {}); }

  // Start-up: tries port 0, shows the notice that no port is chosen, releases the lines. With a
  // method opener: opens the method instead, and shows a box captioned "PTT" naming the cause
  // if it cannot be opened (the program then runs without PTT).
  void startPttPort(plat::Toolkit& toolkit);
  // The "PTT" menu command. `ask` shows the prompt with the given initial text and returns the
  // accepted text, or empty text for cancel; nothing when the window is ending, which leaves the
  // port as it is. The "Turn On" button and the "PTT" menu item of `window` are greyed while
  // `ask` runs.
  using AskPort = std::function<std::optional<std::string>(const std::string& initialText)>;
  void choosePttPort(plat::Toolkit& toolkit, plat::WindowId window, const AskPort& ask);

  int pttPortNumber = 0;  // 0 = none, 1..9 = COM1..COM9

 private:
  plat::SerialPorts& ports_;
  std::unique_ptr<plat::SerialPort> port_;
  OpenMethod openMethod_;
  std::unique_ptr<Ptt> method_;
  std::string failure_;
  // The state both lines were last set to; empty after an open (the system may have raised
  // them) and after a change that failed, so that the next call writes them again.
  std::optional<bool> linesActive_;
};

// The box that tells the operator a PTT method failed: captioned "PTT", naming the cause.
plat::MessageBoxSpec pttFailureBox(const std::string& cause, const std::string& consequence);

// The port number an answer of the choice prompt names: its last character read as a number,
// rounded down; anything that is not 1..9 is 0 (none). "COM 3" and "COM3" give 3, "COM12" gives
// 2, "none" and "" give 0.
int portNumberFromAnswer(const std::string& answer);

}  // namespace vt
