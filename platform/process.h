// Starting the system's own audio tools.
//
// Contract: start() launches the tool in a process of its own, detached, without waiting for it
// and without inheriting the program's handles, and returns whether a process was started. A tool
// that is not installed starts nothing and shows nothing.
#pragma once

namespace vt::plat {

enum class SystemTool {
  Mixer,         // the volume mixer
  AudioDevices,  // the sound settings, on the page of playback devices
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual bool start(SystemTool tool) = 0;
};

}  // namespace vt::plat
