/*
 * Maps each tool to a fixed command line and starts it as a separate process. A true result means
 * only that the process was created, not that the tool went on to work.
 */
#include "platform/win32/win32_process.h"

#include <windows.h>

#include <string>

namespace vt::win32 {

namespace {

const char* commandLine(plat::SystemTool tool) {
  switch (tool) {
    case plat::SystemTool::Mixer:
      return "Sndvol32.exe /R";
    case plat::SystemTool::AudioDevices:
      return "rundll32.exe shell32.dll,Control_RunDLL mmsys.cpl, ,2";
  }
  // A value outside the listed cases ends here, and start() turns the null into false.
  return nullptr;
}

}  // namespace

bool Win32ProcessLauncher::start(plat::SystemTool tool) {
  const char* line = commandLine(tool);
  if (line == nullptr) return false;
  std::string writable = line;  // CreateProcessA may write into its command line
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process)) {
    return false;
  }
  // Closing these handles does not end the process; keeping them would leak two per start.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace vt::win32
