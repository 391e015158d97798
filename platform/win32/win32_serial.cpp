#include "platform/win32/win32_serial.h"

// windows.h first: the other system headers need its types.
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <cstring>
#include <string>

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

namespace {

// Under Wine, the Linux device that the port is mapped to (HKLM\Software\Wine\Ports, where the
// Wine configuration keeps a port's device); empty on Windows or without a mapping.
std::string wineDevice(int portNumber) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return {};
  char device[MAX_PATH] = {};
  DWORD size = sizeof device;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", portName(portNumber).c_str(),
                   RRF_RT_REG_SZ, nullptr, device, &size) != ERROR_SUCCESS) {
    return {};
  }
  return device;
}

// The friendly name the system gives the port's device ("USB Serial Port (COM3)"): the present
// device of the ports class whose "PortName" is the port's name.
std::string friendlyName(int portNumber) {
  const HDEVINFO devices =
      SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return {};
  const std::string wanted = portName(portNumber);
  std::string found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    const HKEY key =
        SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char name[32] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    const bool isPort = RegQueryValueExA(key, "PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
                        type == REG_SZ && _stricmp(name, wanted.c_str()) == 0;
    RegCloseKey(key);
    char friendly[256] = {};
    if (isPort && SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                    reinterpret_cast<BYTE*>(friendly),
                                                    sizeof friendly - 1, nullptr)) {
      found = friendly;
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return found;
}

}  // namespace

std::string Win32SerialPorts::describe(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return {};
  if (std::string device = wineDevice(portNumber); !device.empty()) return device;
  if (std::string name = friendlyName(portNumber); !name.empty()) return name;
  char target[MAX_PATH];
  // Else the first of the names the system's name stands for; the list ends with two NULs.
  if (QueryDosDeviceA(portName(portNumber).c_str(), target, MAX_PATH) == 0) return {};
  return target;
}

}  // namespace vt::win32
