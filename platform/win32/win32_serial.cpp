#include "platform/win32/win32_serial.h"

#include <windows.h>

#include <string>

#include <windows.h>

namespace vt::win32 {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 9;

std::string portName(int portNumber) {
  return "COM" + std::to_string(portNumber);
}

class Win32SerialPort final : public plat::SerialPort {
 public:
  explicit Win32SerialPort(HANDLE port) : port_(port) {}
  ~Win32SerialPort() override {
    setDtr(false);
    setRts(false);
    CloseHandle(port_);
  }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  bool setDtr(bool raised) override { return EscapeCommFunction(port_, raised ? SETDTR : CLRDTR); }
  bool setRts(bool raised) override { return EscapeCommFunction(port_, raised ? SETRTS : CLRRTS); }

 private:
  HANDLE port_;
};

// Both lines under the program's control and low; nothing else in the control block changes.
bool dropLines(HANDLE port) {
  DCB control{};
  control.DCBlength = sizeof control;
  if (!GetCommState(port, &control)) return false;
  control.fDtrControl = DTR_CONTROL_DISABLE;
  control.fRtsControl = RTS_CONTROL_DISABLE;
  return SetCommState(port, &control) && EscapeCommFunction(port, CLRDTR) &&
         EscapeCommFunction(port, CLRRTS);
}

}  // namespace

std::unique_ptr<plat::SerialPort> Win32SerialPorts::open(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return nullptr;
  const std::string device = "\\\\.\\" + portName(portNumber);
  const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(port) != FILE_TYPE_CHAR || !dropLines(port)) {
    CloseHandle(port);
    return nullptr;
  }
  return std::make_unique<Win32SerialPort>(port);
}

std::string Win32SerialPorts::describe(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return {};
  char target[MAX_PATH];
  // The first of the names it stands for; the list ends with two NULs.
  if (QueryDosDeviceA(portName(portNumber).c_str(), target, MAX_PATH) == 0) return {};
  return target;
}

}  // namespace vt::win32
