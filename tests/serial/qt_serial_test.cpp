// Which device each COM number names, and which devices the Qt serial backend refuses to open.
// Only paths the test itself gives are ever opened: never a device found on the machine.
#include "platform/qt/qt_serial.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vt::testing {
namespace {

namespace fs = std::filesystem;

// Points COM<n> at a path for the life of the object.
class PortOverride {
 public:
  // For port 5 this sets VT_SERIAL_PORT_5, replacing any value already there. The destructor
  // removes the variable and does not bring an earlier value back.
  PortOverride(int port, const std::string& path)
      : name_("VT_SERIAL_PORT_" + std::to_string(port)) {
    setenv(name_.c_str(), path.c_str(), 1);
  }
  ~PortOverride() { unsetenv(name_.c_str()); }
  // A copy's destructor would unset the variable while the other object still relied on it.
  PortOverride(const PortOverride&) = delete;
  PortOverride& operator=(const PortOverride&) = delete;

 private:
  std::string name_;
};

// A directory removed with its contents at the end of the scope. If it could not be made, path()
// is empty, so tests assert on that before building paths from it.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/vt-serial-XXXXXX";
    path_ = mkdtemp(dir) != nullptr ? dir : "";
  }
  ~TempDir() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The temporary stream is flushed and closed at the semicolon, so the text is in the file when
// this returns.
void writeFile(const fs::path& file, const std::string& text) {
  std::ofstream(file) << text;
}

// Five of the entries survive. Numbers sort by value, so ttyUSB2 precedes ttyUSB10, which plain
// text order would reverse. ttyS1 drops out for its type 0, ttyS3 for having no type, and ttyS0
// and ttyACM1 for being consoles; the last four rows fail on their names.
TEST(SerialDeviceList, UsbAdaptersFirstThenAcmThenUartsFoundByTheKernelButNoConsole) {
  TempDir sys;
  ASSERT_FALSE(sys.path().empty());
  const struct {
    const char* name;
    const char* type;     // the sysfs "type" attribute, or nullptr for none
    const char* console;  // the sysfs "console" attribute, or nullptr for none
  } entries[] = {
      {"ttyS0", "4", "Y"},  // the kernel's console
      {"ttyS1", "0", "N"},  // no UART behind it
      {"ttyS2", "4", "N"},
      {"ttyS10", "4", "N"},
      {"ttyS3", nullptr, nullptr},
      {"ttyUSB10", nullptr, nullptr},
      {"ttyUSB2", nullptr, nullptr},
      {"ttyACM0", nullptr, nullptr},
      {"ttyACM1", nullptr, "Y"},
      {"tty0", nullptr, nullptr},
      {"ttyprintk", nullptr, nullptr},
      {"ttyUSBx", nullptr, nullptr},
      {"console", nullptr, nullptr},
  };
  for (const auto& e : entries) {
    const fs::path dir = sys.path() / e.name;
    fs::create_directory(dir);
    if (e.type != nullptr) writeFile(dir / "type", std::string(e.type) + "\n");
    if (e.console != nullptr) writeFile(dir / "console", std::string(e.console) + "\n");
  }
  EXPECT_EQ(qtb::listSerialDevices(sys.path().string()),
            (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS2",
                                      "/dev/ttyS10"}));
  EXPECT_TRUE(qtb::listSerialDevices((sys.path() / "missing").string()).empty());
}

TEST(QtSerialPorts, TheEnvironmentPointsANumberAtADeviceAndOnlyOneToNineNameOne) {
  qtb::QtSerialPorts ports;
  const PortOverride five(5, "/dev/pts/123");
  EXPECT_EQ(ports.describe(5), "/dev/pts/123");
  // Both variables are set, so the empty answers for 0 and 10 come from the number being out of
  // range and not from a missing setting.
  const PortOverride zero(0, "/dev/pts/123"), ten(10, "/dev/pts/123");
  for (int port : {-1, 0, 10, 12}) EXPECT_EQ(ports.describe(port), "") << port;
}

TEST(QtSerialPorts, OpensOnlyAnExistingTerminalLine) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  // The slave side cannot be opened until the master has been unlocked.
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a buffer that later calls may overwrite, hence the copy.
  const std::string pty = ptsname(master);
  writeFile(tmp.path() / "plain", "not a device");

  qtb::QtSerialPorts ports;
  // The last two rows reuse the pty that opens as port 3, so only the port number can make them
  // fail.
  const struct {
    const char* name;
    int port;
    std::string path;
    bool opens;
  } cases[] = {
      {"a pty", 3, pty, true},
      {"a missing path", 3, (tmp.path() / "missing").string(), false},
      {"a plain file", 3, (tmp.path() / "plain").string(), false},
      {"a directory", 3, tmp.path().string(), false},
      {"a device that is not a terminal", 3, "/dev/null", false},
      {"port 0", 0, pty, false},
      {"port 10", 10, pty, false},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case sees just its own setting.
    const PortOverride override(c.port, c.path);
    EXPECT_EQ(ports.open(c.port) != nullptr, c.opens) << c.name;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "missing")) << "an open must never create a file";
  // The master stays open through all the cases, because closing it hangs up the slave and the pty
  // could no longer be opened.
  close(master);
}

}  // namespace
}  // namespace vt::testing
