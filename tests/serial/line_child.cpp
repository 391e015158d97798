// A program that holds a pty slave with plain system calls and changes its modem lines as told,
// so that the tests can watch what the modem-line shim makes of each call.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "child_modes.h"

namespace vt::testing {
namespace {

std::string failure() {
  return std::string("error ") + strerrordesc_np(errno);
}

std::string changeLines(int fd, unsigned long request) {
  int bits = TIOCM_DTR | TIOCM_RTS;
  return ioctl(fd, request, &bits) == 0 ? "ok" : failure();
}

}  // namespace

int runLineChild(const char* devicePath) {
  int fd = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::cout << (fd >= 0 ? "open" : "failed") << std::endl;
  if (fd < 0) return 1;
  std::string command;
  while (std::getline(std::cin, command)) {
    std::string answer = "ok";
    if (command == "bis") {
      answer = changeLines(fd, TIOCMBIS);
    } else if (command == "bic") {
      answer = changeLines(fd, TIOCMBIC);
    } else if (command == "get") {
      int bits = 0;
      answer = ioctl(fd, TIOCMGET, &bits) != 0 ? failure()
                                               : std::string((bits & TIOCM_DTR) ? "D+" : "D-") +
                                                     ((bits & TIOCM_RTS) ? "R+" : "R-");
    } else if (command == "no-hangup") {
      termios tio;
      tcgetattr(fd, &tio);
      tio.c_cflag &= ~HUPCL;
      if (tcsetattr(fd, TCSANOW, &tio) != 0) answer = failure();
    } else if (command == "bic-elsewhere") {
      // Another process drops the lines through the descriptor it shares, then lets it go.
      const pid_t other = fork();
      if (other == 0) _exit(changeLines(fd, TIOCMBIC) == "ok" && close(fd) == 0 ? 0 : 1);
      int status = 0;
      if (other < 0 || waitpid(other, &status, 0) != other || status != 0) answer = "failed";
    } else if (command == "close") {
      if (close(fd) != 0) answer = failure();
      fd = -1;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

}  // namespace vt::testing
