// The bundle of platform services the program runs on.
#pragma once

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/serial_port.h"
#include "platform/toolkit.h"
#include "platform/wave_output.h"

namespace vt::plat {

struct Desktop {
  Toolkit& toolkit;
  WaveOutput& wave;
  SerialPorts& serial;
  ProcessLauncher& process;
  FileSystem& files;
};

}  // namespace vt::plat
