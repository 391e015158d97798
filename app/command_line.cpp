/*
 * Turns the argument list into one of two outcomes: an exit status once an answer has been
 * written, or no status and, for --ptt or --list-rigs, a filled WindowOptions for the caller to
 * act on. Answers go to the streams the caller passes in, and no window or device is opened. The
 * METHOD text is carried along unparsed.
 */
#include "app/command_line.h"

#include <string_view>

#include "tx/ptt_choice.h"

namespace vt {

std::string versionText() {
  return std::string("veltrane ") + VT_VERSION;
}

std::string usageText() {
  // Descriptions in the option list start at column 20, the number handed to pttChoiceHelp; change
  // the two together.
  return "Usage: veltrane [--ptt METHOD] | --list-rigs | --help | --version\n"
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
         "  --ptt METHOD      key the transmitter through METHOD instead of the PTT menu's\n"
         "                    COM port (choosing a port in the menu replaces it):\n" +
         pttChoiceHelp(20) +
         "  --list-rigs       print Hamlib's radio models (for cat:) and exit\n"
         "  -h, --help        show this text and exit\n"
         "  -V, --version     show the version and exit\n"
         "\n"
         "More in the manual page veltrane(1) and the README.\n";
}

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, WindowOptions* options) {
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    out << usageText();
    return 0;
  }
  if (argc == 2 && (first == "--version" || first == "-V")) {
    out << versionText() << '\n';
    return 0;
  }
  // Collected in a local, so the caller's options stay untouched when a later argument is refused.
  WindowOptions read;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--list-rigs" && argc == 2) {
      read.listRigs = true;
    } else if (arg.starts_with("--ptt=") && !read.ptt) {
      // Drops the six characters of "--ptt=", so "--ptt=COM3" yields "COM3". The !read.ptt test
      // makes a second --ptt an error, not an override.
      read.ptt = std::string(arg.substr(6));
    } else if (arg == "--ptt" && i + 1 < argc && !read.ptt) {
      // The next argument is taken whatever it looks like: "--ptt --help" stores "--help" as the
      // method. A trailing "--ptt" without a value ends in the error branch.
      read.ptt = std::string(argv[++i]);
    } else {
      err << "veltrane: unknown argument: " << arg << "\n\n" << usageText();
      return 2;
    }
  }
  // A caller that passes no WindowOptions could not learn of --ptt or --list-rigs, so even
  // well-formed ones are refused.
  if (options == nullptr) {
    err << "veltrane: unknown argument: " << first << "\n\n" << usageText();
    return 2;
  }
  *options = read;
  return std::nullopt;
}

}  // namespace vt
