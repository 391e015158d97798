// Stands in for the audio tools the launcher starts, and reports how it was started.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "child_modes.h"

namespace vt::testing {

namespace {

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

bool isFakeToolName(const char* argv0) {
  const std::string name = baseName(argv0);
  return name == "pavucontrol" || name == "x-terminal-emulator";
}

// Lines: "tool <name>", "arg <a>" for each argument, "fd <n>" for each open descriptor,
// "stdin-null <0|1>", "session-leader <0|1>", "ppid <pid>".
int runFakeTool(int argc, char** argv) {
  const char* outPath = std::getenv("VT_FAKE_TOOL_OUT");
  if (outPath == nullptr) return 2;
  std::string report = std::string("tool ") + baseName(argv[0]) + "\n";
  for (int i = 1; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";

  // Descriptors open before this process opened anything itself.
  if (DIR* fds = opendir("/proc/self/fd")) {
    const int own = dirfd(fds);
    while (const dirent* e = readdir(fds)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      report += std::string("fd ") + e->d_name + "\n";
    }
    closedir(fds);
  }
  struct stat in, devNull;
  const bool stdinNull = fstat(STDIN_FILENO, &in) == 0 && stat("/dev/null", &devNull) == 0 &&
                         in.st_rdev == devNull.st_rdev;
  report += std::string("stdin-null ") + (stdinNull ? "1" : "0") + "\n";
  report += std::string("session-leader ") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  report += "ppid " + std::to_string(getppid()) + "\n";

  // Written under another name and renamed, so a reader never sees half a report.
  const std::string partial = std::string(outPath) + ".partial";
  std::ofstream(partial) << report;
  std::rename(partial.c_str(), outPath);
  return 0;
}

}  // namespace vt::testing
