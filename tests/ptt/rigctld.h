// A rigctld with Hamlib's dummy radio (model 1), started by the test on a free loopback port,
// and its PTT read back with rigctl the way an operator would.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern char** environ;

namespace vt::testing {

// Output of a command (stdout), run to its end.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A port nobody listens on now (the system's choice for a socket bound to port 0).
inline int freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

inline bool accepting(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

class Rigctld {
 public:
  static bool available() { return !commandOutput("command -v rigctld rigctl").empty(); }

  Rigctld() {
    // Another process may take the port between the choice and rigctld's bind: then rigctld
    // ends at once and the next free port is taken.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = freeLoopbackPort();
      const std::string portText = std::to_string(port_);
      const char* argv[] = {"rigctld",        "-m",   "1", "-P", "RIG", "-T", "127.0.0.1", "-t",
                            portText.c_str(), nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "rigctld", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return;
      }
      for (int waited = 0; waited < 500; ++waited) {  // up to 10 s
        if (accepting(port_)) {
          pid_ = pid;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;  // it ended: the port was taken
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ <= 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  }
  ~Rigctld() { kill9(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // "1" while keyed, "0" while released, as rigctl reads it.
  std::string ptt() const {
    return commandOutput("rigctl -m 2 -r " + address() + " t 2>/dev/null");
  }
  void pause() const { kill(pid_, SIGSTOP); }
  void resume() const { kill(pid_, SIGCONT); }
  void kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace vt::testing
