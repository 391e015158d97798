#include "app/command_line.h"

#include <string_view>

namespace vt {

std::string versionText() {
  return std::string("veltrane ") + VT_VERSION;
}

std::string usageText() {
  return "Usage: veltrane [--help | --version]\n"
         "\n"
         "Draws a beacon tone pattern on a grid of 15 tone rows by up to 600 dots and transmits\n"
         "it through the sound card, keying the transmitter's push-to-talk on a serial port.\n"
         "Without arguments it opens its window, which needs a display.\n"
         "\n"
         "Serial port: the PTT menu's COMn is the device in VT_SERIAL_PORT_n, else the n-th of\n"
         "  /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*; RTS and DTR key the transmitter (dialout "
         "group).\n"
         "Sound: plays through PortAudio, output device 0 at start; when a sound server holds the\n"
         "  card, choose \"pulse\" or \"default\" under Soundcard > SelectSoundcard.\n"
         "\n"
         "Environment:\n"
         "  VT_SERIAL_PORT_n  device for COMn (n 1 to 9), e.g. /dev/serial/by-id/usb-...\n"
         "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens\n"
         "  PATH              where pavucontrol and alsamixer are found (Soundcard menu)\n"
         "\n"
         "  -h, --help        show this text and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "More in the manual page veltrane(1) and the README.\n";
}

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  if (argc <= 1) return std::nullopt;
  const std::string_view arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    out << usageText();
    return 0;
  }
  if (argc == 2 && (arg == "--version" || arg == "-V")) {
    out << versionText() << '\n';
    return 0;
  }
  err << "veltrane: unknown argument: " << arg << "\n\n" << usageText();
  return 2;
}

}  // namespace vt
