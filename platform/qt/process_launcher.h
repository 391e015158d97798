// Starting the system's audio tools on Linux.
//
// Mixer:        pavucontrol; without it, alsamixer in a terminal (x-terminal-emulator -e
//               alsamixer) when both are installed.
// AudioDevices: pavucontrol --tab=3, its "Output Devices" page.
// A tool is looked up on PATH; when none of its command lines can run, nothing starts and
// start() returns false. The tool runs detached: in a session of its own, with stdin from
// /dev/null, no descriptor of the program beyond stdout and stderr, default signal handling, and
// no zombie left behind (an intermediate child starts it and is reaped at once).
#pragma once

#include "platform/process.h"

namespace vt::qtb {

class PosixProcessLauncher final : public plat::ProcessLauncher {
 public:
  bool start(plat::SystemTool tool) override;
};

}  // namespace vt::qtb
