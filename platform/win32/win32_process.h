// Starting the system's audio tools on Windows (the contract is platform/process.h): the volume
// mixer "Sndvol32.exe /R" and the sound settings on their playback page "rundll32.exe
// shell32.dll,Control_RunDLL mmsys.cpl, ,2", each by CreateProcessA from its command line alone
// (the system's search for programs finds the first word), shown normally, inheriting no handle,
// at normal priority, not waited for.
#pragma once

#include "platform/process.h"

namespace vt::win32 {

class Win32ProcessLauncher final : public plat::ProcessLauncher {
 public:
  bool start(plat::SystemTool tool) override;
};

}  // namespace vt::win32
