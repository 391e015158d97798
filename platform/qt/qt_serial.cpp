#include "platform/qt/qt_serial.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <QCoreApplication>

#include <QSerialPort>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/qt/qt_serial_exit_guard.h"

namespace vt::qtb {

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 9;
// The program never reads the port; the bound keeps a device that talks anyway from filling
// memory over days of running.
constexpr qint64 kReadBufferBytes = 4096;

class QtSerialPort final : public plat::SerialPort {
 public:
  QtSerialPort(std::unique_ptr<QSerialPort> port, int fd, plat::LineLevels rest)
      : port_(std::move(port)), fd_(fd), rest_(rest) {}
  ~QtSerialPort() override {
    restSerialLines(fd_, rest_);
    unguardSerialLines(fd_);
    port_->close();
  }
  QtSerialPort(const QtSerialPort&) = delete;
  QtSerialPort& operator=(const QtSerialPort&) = delete;

  bool setDtr(bool raised) override { return port_->setDataTerminalReady(raised); }
  bool setRts(bool raised) override { return port_->setRequestToSend(raised); }

  // A hung-up line (a USB adapter pulled out, a pty whose other side closed) polls as POLLHUP or
  // POLLERR; the lines' own read fails with ENOTTY or EINVAL where there are none.
  plat::LineCheck checkLines() override {
    pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&watch, 1, 0) < 0 || (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return plat::LineCheck::Gone;
    }
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) == 0) return plat::LineCheck::Present;
    return errno == ENOTTY || errno == EINVAL ? plat::LineCheck::NoModemLines
                                              : plat::LineCheck::Gone;
  }

 private:
  std::unique_ptr<QSerialPort> port_;
  int fd_;
  plat::LineLevels rest_;
};

// The three kinds of serial line, in COM order.
enum class Group { UsbSerial, UsbAcm, Uart };
struct GroupPrefix {
  Group group;
  const char* prefix;
};
constexpr GroupPrefix kGroups[] = {
    {Group::UsbSerial, "ttyUSB"}, {Group::UsbAcm, "ttyACM"}, {Group::Uart, "ttyS"}};
constexpr size_t kMaxLineDigits = 6;

struct Listed {
  Group group;
  long number;
  std::string name;
};

// "ttyUSB12" -> {UsbSerial, 12}; names outside the three groups, or with anything but digits
// after the group's prefix, give nothing.
bool parseTtyName(const std::string& name, Listed* out) {
  for (const GroupPrefix& g : kGroups) {
    const std::string prefix = g.prefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > kMaxLineDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    *out = {g.group, std::stol(digits), name};
    return true;
  }
  return false;
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Read from sysfs only: opening a line to look at it would raise its DTR and RTS.
bool listable(const std::filesystem::path& entry, Group group) {
  if (firstLine(entry / "console").starts_with("Y")) return false;
  if (group != Group::Uart) return true;
  const std::string type = firstLine(entry / "type");  // 0 is "no UART found"
  return !type.empty() && type != "0";
}

std::string envPath(int portNumber) {
  const std::string name = "VT_SERIAL_PORT_" + std::to_string(portNumber);
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

bool isCharacterDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Set so that the kernel drops the lines at the last close, whoever closes; cleared for lines
// that rest raised, so that closing leaves them where the program set them last.
void hangUpOnClose(int fd, bool wanted) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0 || ((tio.c_cflag & HUPCL) != 0) == wanted) return;
  if (wanted) {
    tio.c_cflag |= HUPCL;
  } else {
    tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  }
  tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

std::vector<std::string> listSerialDevices(const std::string& sysClassTty) {
  std::vector<Listed> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(sysClassTty, error), end; !error && it != end;
       it.increment(error)) {
    Listed listed;
    if (parseTtyName(it->path().filename().string(), &listed) &&
        listable(it->path(), listed.group)) {
      found.push_back(listed);
    }
  }
  std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
    return a.group != b.group ? a.group < b.group : a.number < b.number;
  });
  std::vector<std::string> paths;
  for (const Listed& l : found) paths.push_back("/dev/" + l.name);
  return paths;
}

void QtSerialPorts::pin(int portNumber, const std::string& path) {
  pinned_.emplace_back(portNumber, path);
}

std::string QtSerialPorts::describe(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return {};
  for (const auto& [number, path] : pinned_) {
    if (number == portNumber) return path;
  }
  std::string path = envPath(portNumber);
  if (!path.empty()) return path;
  const std::vector<std::string> devices = listSerialDevices();
  const size_t index = static_cast<size_t>(portNumber - kFirstPort);
  return index < devices.size() ? devices[index] : std::string();
}

std::unique_ptr<plat::SerialPort> QtSerialPorts::open(int portNumber) {
  return openResting(portNumber, {});
}

std::unique_ptr<plat::SerialPort> QtSerialPorts::openResting(int portNumber,
                                                             plat::LineLevels rest) {
  return openPath(describe(portNumber), rest);
}

std::unique_ptr<plat::SerialPort> QtSerialPorts::openNamed(const std::string& port,
                                                           plat::LineLevels rest) {
  const bool comName = port.size() == 4 && (port[0] == 'C' || port[0] == 'c') &&
                       (port[1] == 'O' || port[1] == 'o') && (port[2] == 'M' || port[2] == 'm') &&
                       port[3] >= '1' && port[3] <= '9';
  return comName ? openResting(port[3] - '0', rest) : openPath(port, rest);
}

std::unique_ptr<plat::SerialPort> QtSerialPorts::openPath(const std::string& path,
                                                          plat::LineLevels rest) {
  if (path.empty() || !isCharacterDevice(path)) return nullptr;

  auto port = std::make_unique<QSerialPort>();
  port->setPortName(QString::fromStdString(path));
  port->setReadBufferSize(kReadBufferBytes);
  // Without a Qt event loop (the beacon) nothing would deliver what the port reads, and the
  // notifier a read-write port sets up warns that it needs a QThread: open write-only there.
  const QIODevice::OpenMode mode =
      QCoreApplication::instance() != nullptr ? QIODevice::ReadWrite : QIODevice::WriteOnly;
  if (!port->open(mode)) return nullptr;
  const int fd = static_cast<int>(port->handle());
  // The open has raised both lines: register first, so that a signal from here on rests them,
  // then rest them before anything else happens.
  if (!guardSerialLines(fd, rest)) {
    dropSerialLines(fd);
    port->close();
    return nullptr;
  }
  restSerialLines(fd, rest);
  hangUpOnClose(fd, !rest.anyRaised());
  return std::make_unique<QtSerialPort>(std::move(port), fd, rest);
}

}  // namespace vt::qtb
