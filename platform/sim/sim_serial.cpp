// The simulated serial ports COM1..COM9 and process launcher.
//
// Lines. A port opens with both lines low and the open itself records no line change (the
// system raising the lines for a moment on open is not modelled). Every setDtr/setRts call is
// recorded, also one that leaves the line as it was, and succeeds while the port is present; a
// port made absent while open (an adapter pulled out) drops its raised lines (recorded as line
// changes at that time), fails every change and checks as Gone, and stays so until it is closed
// and opened again. Destroying the port records
// its Close; its lines are then low, with no line change recorded.
#include "platform/sim/sim_internal.h"

namespace vt::sim {

namespace {

bool validPort(int port) {
  return port >= 1 && port <= 9;
}

}  // namespace

class SimPort final : public plat::SerialPort {
 public:
  SimPort(SimSerial& serial, int port)
      : serial_(serial), port_(port), removals_(serial.removals_[port]) {}
  ~SimPort() override {
    serial_.open_[port_] = false;
    serial_.dtr_[port_] = false;
    serial_.rts_[port_] = false;
    serial_.events_.push_back({SimSerial::Event::Close, serial_.desktop_.nowUs(), port_});
  }
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  bool setDtr(bool raised) override { return change('D', serial_.dtr_[port_], raised); }
  bool setRts(bool raised) override { return change('R', serial_.rts_[port_], raised); }
  plat::LineCheck checkLines() override {
    return there() ? plat::LineCheck::Present : plat::LineCheck::Gone;
  }

 private:
  bool change(char line, bool& state, bool raised) {
    if (!there()) return false;
    state = raised;
    serial_.lineChanges_.push_back({serial_.desktop_.nowUs(), port_, line, raised});
    return true;
  }

  bool there() const { return serial_.removals_[port_] == removals_; }

  SimSerial& serial_;
  int port_;
  int removals_;  // of the port when this one was opened
};

SimSerial::SimSerial(SimDesktop& desktop) : desktop_(desktop) {}

void SimSerial::setPresent(int port, bool present) {
  if (!validPort(port)) return;
  if (present_[port] && !present) {
    ++removals_[port];
    // The lines go with the adapter.
    for (auto [line, state] : {std::pair{'D', &dtr_[port]}, std::pair{'R', &rts_[port]}}) {
      if (*state) lineChanges_.push_back({desktop_.nowUs(), port, line, false});
      *state = false;
    }
  }
  present_[port] = present;
}

bool SimSerial::isOpen(int port) const {
  return validPort(port) && open_[port];
}
bool SimSerial::dtr(int port) const {
  return validPort(port) && dtr_[port];
}
bool SimSerial::rts(int port) const {
  return validPort(port) && rts_[port];
}

std::unique_ptr<plat::SerialPort> SimSerial::open(int portNumber) {
  const int64_t now = desktop_.nowUs();
  if (!validPort(portNumber) || !present_[portNumber] || open_[portNumber]) {
    events_.push_back({Event::OpenFailed, now, portNumber});
    return nullptr;
  }
  open_[portNumber] = true;
  dtr_[portNumber] = false;
  rts_[portNumber] = false;
  events_.push_back({Event::Open, now, portNumber});
  return std::make_unique<SimPort>(*this, portNumber);
}

std::string SimSerial::describe(int portNumber) {
  if (!validPort(portNumber) || !present_[portNumber]) return {};
  return "/dev/ttySIM" + std::to_string(portNumber);
}

void SimProcess::setInstalled(plat::SystemTool tool, bool installed) {
  missing_[static_cast<int>(tool)] = !installed;
}

bool SimProcess::start(plat::SystemTool tool) {
  if (missing_[static_cast<int>(tool)]) return false;
  started_.push_back(tool);
  return true;
}

}  // namespace vt::sim
