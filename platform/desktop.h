// The bundle of platform services the program runs on.
#pragma once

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
};

}  // namespace vt::plat
