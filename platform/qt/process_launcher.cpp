#include "platform/qt/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vt::qtb {

namespace {

struct CommandLine {
  std::vector<std::string> argv;
  std::vector<std::string> needs;  // programs that must be on PATH for this line to make sense
};

std::vector<CommandLine> commandLines(plat::SystemTool tool) {
  switch (tool) {
    case plat::SystemTool::Mixer:
      return {{{"pavucontrol"}, {"pavucontrol"}},
              {{"x-terminal-emulator", "-e", "alsamixer"}, {"x-terminal-emulator", "alsamixer"}}};
    case plat::SystemTool::AudioDevices:
      return {{{"pavucontrol", "--tab=3"}, {"pavucontrol"}}};
  }
  return {};
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs = path;
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
    const std::string candidate = dir + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

// How the tool is started: stdin from /dev/null, no descriptor beyond stdout and stderr, a
// session of its own, an empty signal mask and default signal actions.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = posix_spawnattr_init(&attributes_) == 0 && ok_;
    if (!ok_) return;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ok_ =
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
        posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// The tool is started by a short-lived intermediate child that is reaped at once, so the tool
// is never our child and never becomes our zombie. The intermediate's exit status says whether
// the tool started.
bool startDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const SpawnSetup setup;
  if (!setup.ok()) return false;

  const pid_t intermediate = fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    pid_t tool = 0;
    _exit(posix_spawnp(&tool, argv[0], setup.actions(), setup.attributes(), argv.data(), environ) ==
                  0
              ? 0
              : 127);
  }
  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool PosixProcessLauncher::start(plat::SystemTool tool) {
  for (const CommandLine& line : commandLines(tool)) {
    bool present = true;
    for (const std::string& program : line.needs) present = present && onPath(program);
    if (present && startDetached(line.argv)) return true;
  }
  return false;
}

}  // namespace vt::qtb
