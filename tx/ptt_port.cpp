#include "tx/ptt_port.h"

#include <cmath>

#include "common/control_ids.h"
#include "common/number_text.h"

namespace vt {

PttPort::PttPort(plat::SerialPorts& ports) : ports_(ports) {}

PttPort::~PttPort() {
  closePttPort();
}

bool PttPort::openPttPort() {
  closePttPort();  // at most one port is held; a second open of the same device would fail
  if (openMethod_) {
    PttOpenResult opened = openMethod_();
    method_ = std::move(opened.ptt);
    failure_ = opened.error;
    if (method_ != nullptr) linesActive_ = false;  // a method opens released
    return method_ != nullptr;
  }
  port_ = ports_.open(pttPortNumber);
  linesActive_.reset();
  return port_ != nullptr;
}

void PttPort::closePttPort() {
  if (method_ != nullptr) {
    method_.reset();  // its destructor releases first
    linesActive_.reset();
  }
  if (port_ == nullptr) return;
  // The driver may leave the lines as they are on close; a port we let go must not stay keyed.
  setPttLines(false);
  port_.reset();
}

bool PttPort::setPttLines(bool active) {
  if (method_ != nullptr) {
    if (linesActive_ == active) return true;
    failure_ = method_->setKeyed(active);
    if (failure_.empty()) {
      linesActive_ = active;
      return true;
    }
    // The transmitter's state is unknown: let the method go, which releases it as soon as the
    // device answers, and key nothing through it again.
    method_.reset();
    linesActive_.reset();
    return false;
  }
  if (port_ == nullptr || linesActive_ == active) return true;
  // Both lines are set even when the first fails: the other may still key the transmitter.
  const bool dtrSet = port_->setDtr(active);
  const bool rtsSet = port_->setRts(active);
  if (dtrSet && rtsSet) {
    linesActive_ = active;
    return true;
  }
  linesActive_.reset();
  return false;
}

plat::MessageBoxSpec pttFailureBox(const std::string& cause, const std::string& consequence) {
  plat::MessageBoxSpec box;
  box.text = "PTT failed: " + cause + "\r\n" + consequence;
  box.caption = "PTT";
  box.icon = plat::MessageIcon::Exclamation;
  return box;
}

plat::LineCheck PttPort::checkLines() {
  if (port_ != nullptr) return port_->checkLines();
  return method_ != nullptr ? plat::LineCheck::Present : plat::LineCheck::Gone;
}

void PttPort::startPttPort(plat::Toolkit& toolkit) {
  if (openMethod_) {
    if (!openPttPort()) {
      toolkit.messageBox(pttFailureBox(takePttFailure(), "The program goes on without PTT."));
    }
    return;
  }
  openPttPort();  // port 0 names no device; the failure is expected and silent
  plat::MessageBoxSpec notice;
  notice.text = "Default comport set to 0\r\nGo to PTT to set up a valid comport";
  notice.caption = "Comport";
  notice.icon = plat::MessageIcon::Information;
  notice.systemModal = true;
  toolkit.messageBox(notice);
  setPttLines(false);
}

int portNumberFromAnswer(const std::string& answer) {
  if (answer.empty()) return 0;
  const Extended number = std::floor(textToNumber(answer.substr(answer.size() - 1)));
  // One character reads as 0..9 at most; the range check keeps any other reading from naming
  // a device.
  return number >= 1 && number <= 9 ? static_cast<int>(number) : 0;
}

void PttPort::choosePttPort(plat::Toolkit& toolkit, plat::WindowId window, const AskPort& ask) {
  // The prompt has no owner window, so the main window stays usable: keep the operator from
  // starting or stopping a transmission and from opening a second prompt meanwhile.
  toolkit.setEnabled(window, ids::kTurnOn, false);
  toolkit.setMenuItemEnabled(window, ids::kMenuPtt, false);

  const std::string initialText = "COM" + numberToText(pttPortNumber, kIntegerDigits);
  const std::optional<std::string> asked = ask(initialText);
  if (!asked) return;
  std::string answer = asked->empty() ? initialText : *asked;
  pttPortNumber = portNumberFromAnswer(answer);

  toolkit.setEnabled(window, ids::kTurnOn, true);
  toolkit.setMenuItemEnabled(window, ids::kMenuPtt, true);

  closePttPort();
  openMethod_ = nullptr;  // the chosen COM port replaces a method given on the command line
  if (!openPttPort()) {
    plat::MessageBoxSpec failure;
    failure.text = "Failure to open comport";
    failure.caption = "Comport";
    failure.icon = plat::MessageIcon::Stop;
    toolkit.messageBox(failure);
    return;
  }
  setPttLines(false);
}

}  // namespace vt
