// The program's entry: the real desktop (Qt widgets, PortAudio sound, Qt serial ports) and the
// main window on it.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/command_line.h"
#include "app/main_window.h"
#include "platform/portaudio/portaudio_wave.h"
#include "platform/posix/posix_file_system.h"
#include "platform/qt/process_launcher.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_serial.h"
#include "tx/ptt_open.h"
#include "tx/radio/radio_ptt.h"

namespace {

// Looks only at the environment: one non-empty variable is enough, and an empty one counts as
// unset. Whether a display answers there is not tested.
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  vt::WindowOptions options;
  // Help, version, argument errors and the model list are dealt with before the Qt application is
  // constructed, so they need no display.
  if (const std::optional<int> status =
          vt::answerCommandLine(argc, argv, std::cout, std::cerr, &options)) {
    return *status;
  }
  if (options.listRigs) {
    for (const std::string& line : vt::radioModelLines()) std::printf("%s\n", line.c_str());
    return 0;
  }
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "No display found; run it under Xvfb instead: "
                 "xvfb-run -a -s '-screen 0 1280x1024x24' %s\n",
                 argv[0]);
    return 1;
  }
  // Declared ahead of the objects that use its toolkit. Locals are destroyed in reverse order, so
  // the window goes first and the application last.
  vt::qtb::QtApplication app(argc, argv);
  vt::pa::PortAudioWave wave(app.toolkit());
  vt::qtb::QtSerialPorts serial;
  vt::qtb::PosixProcessLauncher process;
  vt::posix::PosixFileSystem files;
  vt::plat::Desktop desktop{app.toolkit(), wave, serial, process, files};
  vt::MainWindow window(desktop);
  if (options.ptt) {
    // The text is copied into the closure and parsed only when the opener is called, so a METHOD
    // that does not parse comes back as a PttOpenResult error, not as exit status 2. serial is
    // captured by reference and has to outlive the window, which its earlier declaration ensures.
    window.setPttMethod([&serial, text = *options.ptt]() -> vt::PttOpenResult {
      const vt::PttChoiceResult parsed = vt::parsePttChoice(text);
      if (!parsed.error.empty()) return {nullptr, "--ptt " + parsed.error};
      vt::PttDevices devices;
      devices.openSerial = [&serial](const std::string& port, vt::plat::LineLevels rest) {
        return serial.openNamed(port, rest);
      };
      devices.openRadio = vt::openRadioPtt;
      return vt::openPtt(parsed.choice, devices);
    });
  }
  return window.buildMainWindow();
}
