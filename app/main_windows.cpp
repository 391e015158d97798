// The Windows program's entry: the Win32 desktop (dialogs, waveOut sound, COM ports, Win32 files
// and processes) and the main window on it.
#include "app/main_window.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_toolkit.h"
#include "platform/win32/win32_wave.h"

int main() {
  vt::win32::Win32Toolkit toolkit;
  vt::win32::Win32Wave wave(toolkit);
  vt::win32::Win32SerialPorts serial;
  vt::win32::Win32ProcessLauncher process;
  vt::win32::Win32FileSystem files;
  vt::plat::Desktop desktop{toolkit, wave, serial, process, files};
  vt::MainWindow window(desktop);
  return window.buildMainWindow();
}
