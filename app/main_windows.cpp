// The Windows program's entry: the Win32 desktop (dialogs, waveOut sound, COM ports, Win32 files
// and processes) and the main window on it.
#include <iostream>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/main_window.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_toolkit.h"
#include "platform/win32/win32_wave.h"
#include "tx/ptt_open.h"

namespace {

// "COM1".."COM9" (any case) as its number; 0 for anything else.
int comNumber(const std::string& port) {
  const bool com = port.size() == 4 && (port[0] == 'C' || port[0] == 'c') &&
                   (port[1] == 'O' || port[1] == 'o') && (port[2] == 'M' || port[2] == 'm') &&
                   port[3] >= '1' && port[3] <= '9';
  return com ? port[3] - '0' : 0;
}

// --ptt on Windows: the serial lines of COM1..COM9, either or both, and none. Hamlib and GPIO
// are not built for Windows; an inverted line would be keyed whenever the port is closed, since
// the driver drops DTR and RTS at the close.
vt::PttOpenResult openWindowsPtt(vt::win32::Win32SerialPorts& serial, const std::string& text) {
  const vt::PttChoiceResult parsed = vt::parsePttChoice(text);
  if (!parsed.error.empty()) return {nullptr, "--ptt " + parsed.error};
  const vt::PttChoice& choice = parsed.choice;
  if (choice.method == vt::PttMethod::Serial && choice.invert) {
    return {nullptr, "--ptt " + choice.text() +
                         ": an inverted line is not offered on Windows, whose serial driver drops "
                         "the lines when a port closes"};
  }
  vt::PttDevices devices;
  devices.openSerial = [&serial](const std::string& port, vt::plat::LineLevels rest) {
    return serial.openResting(comNumber(port), rest);
  };
  return vt::openPtt(choice, devices);
}

}  // namespace

int main(int argc, char** argv) {
  vt::WindowOptions options;
  if (const std::optional<int> status =
          vt::answerCommandLine(argc, argv, std::cout, std::cerr, &options)) {
    return *status;
  }
  if (options.listRigs) return 0;  // no Hamlib in the Windows program: no models to list
  vt::win32::Win32Toolkit toolkit;
  vt::win32::Win32Wave wave(toolkit);
  vt::win32::Win32SerialPorts serial;
  vt::win32::Win32ProcessLauncher process;
  vt::win32::Win32FileSystem files;
  vt::plat::Desktop desktop{toolkit, wave, serial, process, files};
  vt::MainWindow window(desktop);
  if (options.ptt) {
    window.setPttMethod([&serial, text = *options.ptt] { return openWindowsPtt(serial, text); });
  }
  return window.buildMainWindow();
}
