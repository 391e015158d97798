/*
 * Turns the argument list into an Options record or one line of error text, and supplies the help
 * text. Parser::run walks the list, option() stores one setting at a time, and check() judges
 * combinations once everything has been read. The position in the list is shared: a value taken
 * from the next argument moves it on, so the walk does not meet that value again. The first
 * failure ends the walk, and settings stored before it stay in the result, so callers must look at
 * the error before the options.
 */
#include "beacon/beacon_options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "beacon/schedule.h"

namespace vt::beacon {

namespace {

// The whole text as a number, or nothing.
std::optional<double> readReal(const std::string& text) {
  // strtod skips leading white space by itself and would let " 5" through. Empty text would pass
  // the end test below, since its start is its end.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "1e999" sets errno, "5s" stops before the end of the text, and "inf" and "nan" parse without
  // an error, so each needs its own test.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The whole text as a decimal integer, or nothing. from_chars takes neither leading white space
// nor a plus sign; "5.0" stops at the point and is refused, and a number too large for 64 bits
// comes back as an error.
std::optional<int64_t> readInteger(const std::string& text) {
  int64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// The state of one pass over the arguments. It refers to the caller's list without copying it, so
// the list must live as long as the parser.
struct Parser {
  explicit Parser(const std::vector<std::string>& arguments) : args(arguments) {}
  const std::vector<std::string>& args;
  size_t at = 0;
  ParseResult result;

  // Returns false in every case so that callers can fail and leave in one statement. An earlier
  // message is not overwritten.
  bool fail(const std::string& message) {
    if (result.error.empty()) result.error = message;
    return false;
  }

  // The value of option `name`, from "--name=VALUE" or the next argument.
  bool value(const std::string& name, const std::optional<std::string>& inline_, std::string* out) {
    // An inline value counts even when empty: "--port=" yields "" and leaves the next argument
    // alone, which is why the text options test for empty afterwards.
    if (inline_) {
      *out = *inline_;
      return true;
    }
    // The next argument is taken whatever it looks like. "--level -10" depends on this, and
    // "--device --log" asks for a device called "--log".
    if (at + 1 >= args.size()) return fail("option " + name + " needs a value");
    *out = args[++at];
    return true;
  }

  bool option(const std::string& name, const std::optional<std::string>& inline_) {
    Options& o = result.options;
    std::string text;
    // The first action given wins: "--help --version" shows the help. Later ones are still checked
    // for a stray value.
    const auto flag = [&](Options::Action action) {
      if (inline_) return fail("option " + name + " takes no value");
      if (o.action == Options::Action::Run) o.action = action;
      return true;
    };
    if (name == "--help") return flag(Options::Action::Help);
    if (name == "--version") return flag(Options::Action::Version);
    if (name == "--list-devices") return flag(Options::Action::ListDevices);
    if (name == "--list-rigs") return flag(Options::Action::ListRigs);
    // Not handled by flag() because it goes with a run and must leave the action as it is.
    if (name == "--exit-on-fault") {
      if (inline_) return fail("option " + name + " takes no value");
      o.exitOnFault = true;
      return true;
    }
    if (name == "--port") {
      if (!value(name, inline_, &o.port)) return false;
      if (o.port.empty()) return fail("--port needs a serial port");
      // Catches --port after --ptt; the test under --ptt catches the other order and a second
      // --ptt. A repeated --port just replaces the first.
      return !o.ptt || fail("--port and --ptt both name the PTT: give one");
    }
    if (name == "--ptt") {
      if (!value(name, inline_, &text)) return false;
      if (!o.port.empty() || o.ptt) return fail("--ptt: the PTT is named twice");
      const PttChoiceResult parsed = parsePttChoice(text);
      if (!parsed.error.empty()) return fail("--ptt " + parsed.error);
      o.ptt = parsed.choice;
      return true;
    }
    if (name == "--device") {
      if (!value(name, inline_, &o.device)) return false;
      return !o.device.empty() || fail("--device needs a name or a number");
    }
    if (name == "--log") {
      if (!value(name, inline_, &o.logPath)) return false;
      return !o.logPath.empty() || fail("--log needs a file name");
    }
    // The options from here on share this one fetch, and their messages quote the text as typed.
    if (!value(name, inline_, &text)) return false;
    if (name == "--align") {
      const std::optional<int64_t> minutes = readInteger(text);
      // The range is tested on the 64-bit value, before the cast to int could cut it.
      if (!minutes || *minutes < 1 || *minutes > kLongestFrameMinutes) {
        return fail("--align " + text + ": give whole minutes from 1 to 1440");
      }
      o.alignMinutes = static_cast<int>(*minutes);
      return true;
    }
    if (name == "--offset") {
      const std::optional<double> seconds = readReal(text);
      // Only the lower bound can be judged here; the upper one depends on --align, which may come
      // later, and is left to check().
      if (!seconds || *seconds < 0) return fail("--offset " + text + ": give seconds from 0");
      o.offsetSeconds = *seconds;
      // Also marks that the option was given, which the number cannot do since 0 is a valid
      // offset. It is never empty here, because readReal refuses empty text.
      offsetText = text;
      return true;
    }
    if (name == "--cycles") {
      const std::optional<int64_t> cycles = readInteger(text);
      if (!cycles || *cycles < 1) return fail("--cycles " + text + ": give a whole number from 1");
      o.cycles = *cycles;
      return true;
    }
    // The top of the range, 2000000 s, is 2000000000 ms and still fits a 32-bit int (2147483647);
    // the bottom is one millisecond.
    if (name == "--max-keyed") {
      const std::optional<double> seconds = readReal(text);
      // The limit runs on a millisecond timer that holds at most about 24 days.
      if (!seconds || *seconds < 0.001 || *seconds > 2e6) {
        return fail("--max-keyed " + text + ": give seconds from 0.001 to 2000000");
      }
      o.maxKeyedSeconds = *seconds;
      return true;
    }
    if (name == "--ptt-lead" || name == "--ptt-tail") {
      const std::optional<int64_t> ms = readInteger(text);
      if (!ms || *ms < 0 || *ms > kLongestPttLeadMs) {
        return fail(name + " " + text + ": give whole milliseconds from 0 to 60000");
      }
      if (name == "--ptt-lead") {
        // The lead is optional, so an explicit 0 stays distinct from no option at all; the tail
        // simply starts at 0.
        o.pttLeadMs = static_cast<int>(*ms);
      } else {
        o.pttTailMs = static_cast<int>(*ms);
      }
      return true;
    }
    if (name == "--level") {
      const std::optional<double> db = readReal(text);
      // Read as a real number so that "-10.0" passes as -10; "-10.5" fails because its floor is
      // -11.
      if (!db || *db != std::floor(*db) || *db < kLowestLevelDb || *db > kHighestLevelDb) {
        return fail("--level " + text + ": give whole dB from -100 to 0");
      }
      o.levelDb = static_cast<int>(*db);
      return true;
    }
    return fail("unknown option " + name + " (see --help)");
  }

  void run() {
    bool optionsEnd = false;
    for (at = 0; at < args.size(); ++at) {
      const std::string& arg = args[at];
      // Only the first "--" ends the options, so a tone file whose name begins with a dash can
      // follow it. A lone "-" is too short to be an option and is taken as a file name.
      if (!optionsEnd && arg == "--") {
        optionsEnd = true;
      } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
        // Splits at the first equals sign, so the value may hold more of them: "--log=a=b" gives
        // "a=b". Without one, the substr below returns the whole argument as the name.
        const size_t equals = arg.find('=');
        const std::optional<std::string> inline_ =
            equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        if (!option(arg.substr(0, equals), inline_)) return;
      } else if (result.options.toneFile.empty()) {
        result.options.toneFile = arg;
      } else {
        fail("one tone file only: " + arg);
        return;
      }
    }
    check();
  }

  // What no single option can tell.
  void check() {
    const Options& o = result.options;
    // Help, version and the lists need no tone file, so they skip the tests below.
    if (o.action != Options::Action::Run) return;
    if (o.toneFile.empty()) {
      fail("no tone file given (see --help)");
      return;
    }
    // Done after the walk so that --offset and --align may come in either order. With --align 2
    // the frame is 120 s: 119.5 passes, 120 is refused.
    if (!offsetText.empty()) {
      if (!o.alignMinutes) {
        fail("--offset needs --align");
      } else if (o.offsetSeconds >= *o.alignMinutes * 60.0) {
        fail("--offset " + offsetText + ": must be below the " + std::to_string(*o.alignMinutes) +
             "-minute frame (" + std::to_string(*o.alignMinutes * 60) + " s)");
      }
    }
  }

  std::string offsetText;
};

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
  Parser parser(args);
  parser.run();
  return parser.result;
}

// The 23 passed to pttChoiceHelp is the column where the descriptions start in this table. Ranges
// and defaults are written out by hand here, as are the ranges in the error messages, so a changed
// limit must be changed in those places too.
std::string usageText() {
  return "Usage: veltrane-beacon [options] TONEFILE\n"
         "Transmits the tone pattern of TONEFILE again and again, unattended: the sound goes to\n"
         "a sound output and the transmitter is keyed through the RTS and DTR lines of a serial\n"
         "port.\n"
         "\n"
         "  --ptt METHOD         how the transmitter is keyed; without it (or --port), no PTT:\n" +
         pttChoiceHelp(23) +
         "  --port PORT          the same as --ptt serial:PORT: a device path (/dev/ttyUSB0,\n"
         "                       /dev/serial/by-id/...) or COM1..COM9 as the window program\n"
         "                       numbers them\n"
         "  --list-rigs          print Hamlib's radio models (for --ptt cat:) and exit\n"
         "  --ptt-lead MS        key this long before the first sound of a cycle that does not\n"
         "                       follow another at once (default: two dots and the 214.8 ms\n"
         "                       the sound runs behind, as the window program keys)\n"
         "  --ptt-tail MS        hold the transmitter keyed this long after the last sound of\n"
         "                       a cycle (default 0)\n"
         "  --device NAME|N      sound output by (part of) its name or by number, or a\n"
         "                       PulseAudio or PipeWire sink by its name; default: the\n"
         "                       sound server's default\n"
         "  --list-devices       print the sound outputs and the serial ports with their\n"
         "                       numbers and names, then exit\n"
         "  --align MINUTES      start every cycle on a UTC multiple of MINUTES (1..1440)\n"
         "  --offset SECONDS     ... plus this many seconds (0 <= SECONDS < MINUTES*60)\n"
         "  --cycles N           stop after N cycles (default: run until stopped)\n"
         "  --max-keyed SECONDS  release and stop if the transmitter has been keyed without a\n"
         "                       break this long\n"
         "  --level DB           output level as the output-level control sets it, whole dB\n"
         "                       from -100 to 0 (default -10)\n"
         "  --log FILE           one line per cycle, appended; default: standard output\n"
         "  --exit-on-fault      end when the sound output or the serial port fails (status\n"
         "                       3 or 4) instead of trying it again every 3 s\n"
         "  --help               show this text and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "SIGHUP reads TONEFILE again; the next cycle plays it (a bad file is logged and the\n"
         "old pattern kept).\n"
         "\n"
         "Exit status: 0 normal end (--cycles done, or SIGINT or SIGTERM), 2 bad options, tone\n"
         "file, PTT method or sound output, 3 sound output failed, 4 PTT failed (3 and 4 later\n"
         "on only with --exit-on-fault), 5 --max-keyed tripped. Every way of ending releases the\n"
         "transmitter first.\n";
}

}  // namespace vt::beacon
