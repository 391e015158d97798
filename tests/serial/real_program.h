// The program as app/main.cpp builds it, on Qt's offscreen platform, for the child processes
// that run the whole program on the real desktop.
#pragma once

#include <stdlib.h>

#include "app/main_window.h"
#include "platform/portaudio/portaudio_wave.h"
#include "platform/posix/posix_file_system.h"
#include "platform/qt/process_launcher.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_serial.h"

namespace vt::testing {

class RealProgram {
  // First: the application below keeps a reference to argc, and reads the platform's name.
  bool offscreen_ = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
  char name_[12] = "test_serial";
  int argc_ = 1;
  char* argv_[2] = {name_, nullptr};

 public:
  qtb::QtApplication app{argc_, argv_};
  pa::PortAudioWave wave{app.toolkit()};
  qtb::QtSerialPorts serial;
  qtb::PosixProcessLauncher process;
  posix::PosixFileSystem files;
  plat::Desktop desktop{app.toolkit(), wave, serial, process, files};
  MainWindow program{desktop};
};

}  // namespace vt::testing
