/*
 * Turns the command line into a RenderOptions, or into a one-line error for the caller to print. A
 * single pass over the arguments separates tone file names from options, finds each option's value
 * and checks it at once, so the first bad argument decides the message. Conditions that depend on
 * several arguments, such as --frame needing --png and there being exactly one tone file, wait
 * until the pass is over.
 */
#include "veltrane_render/render_options.h"

#include <charconv>

#include "tx/transmission.h"

namespace vt::render {

// Parse errors append this text to their message, so it has to stay free of line breaks.
const char* const kUsage =
    "usage: veltrane-render [--cycles N] [--wav OUT.wav] [--png OUT.png [--frame MINUTES]] "
    "[--level DB] TONEFILE";
const char* const kHelp =
    "Renders what the transmitter sends for TONEFILE, from dot 1 of the first cycle:\n"
    "  --cycles N     whole cycles to render (default 1)\n"
    "  --wav FILE     the sound: 44100 Hz, mono, 16-bit PCM\n"
    "  --png FILE     a spectrogram as a QRSS grabber shows it\n"
    "  --frame MIN    one picture per frame of MIN minutes (FILE-01.png, ...), time across,\n"
    "                 0.3 Hz a pixel row, as a grabber draws its frames; each file is written\n"
    "                 when its frame is complete\n"
    "  --level DB     output level, -100 to 0 dB as the level control sets it (default -10)\n"
    "A summary with warnings goes to standard output. Exit status 0, or 2 with one line on\n"
    "standard error.";

namespace {

// Bounds the count alone; runRender separately limits the hours of sound that the cycles add up
// to.
constexpr int kMostCycles = 100000;
constexpr int kLongestFrameMinutes = 24 * 60;

// Accepts text only if all of it is a decimal number in range: "12x" stops before the end, "" and
// "+5" do not parse, and a number too big for int reports an error. "-10" is fine.
std::optional<int> wholeNumber(const std::string& text, int lowest, int highest) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < lowest || value > highest) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args,
                                                std::string& error) {
  RenderOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (name == "--help" || name == "-h") {
      // Parsing goes on, so a bad option after --help is still an error.
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    // Whatever does not start with "--" is a file name, even "-x". A "--" makes the next argument
    // a file name whatever it looks like, so "-- --odd" names the file "--odd"; as the last
    // argument it is itself the name.
    if (name.size() < 2 || name.compare(0, 2, "--") != 0 || name == "--") {
      if (name == "--" && i + 1 < args.size()) name = args[++i];
      files.push_back(name);
      continue;
    }
    // Splits at the first equals sign, so "--wav=a=b.wav" keeps "a=b.wav" as its value.
    if (const size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name != "--cycles" && name != "--wav" && name != "--png" && name != "--level" &&
        name != "--frame") {
      error = "unknown option " + name + "; " + kUsage;
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        error = name + " needs a value; " + kUsage;
        return std::nullopt;
      }
      // Taken whatever it starts with, which lets "--level -10" work. The increment keeps the loop
      // from reading the value again as an argument.
      value = args[++i];
    }
    if (name == "--cycles") {
      const auto cycles = wholeNumber(*value, 1, kMostCycles);
      if (!cycles) {
        error = "--cycles takes a whole number from 1 to " + std::to_string(kMostCycles) +
                ", not '" + *value + "'";
        return std::nullopt;
      }
      options.cycles = *cycles;
    } else if (name == "--frame") {
      const auto minutes = wholeNumber(*value, 1, kLongestFrameMinutes);
      if (!minutes) {
        error = "--frame takes a whole number of minutes from 1 to " +
                std::to_string(kLongestFrameMinutes) + ", not '" + *value + "'";
        return std::nullopt;
      }
      options.frameMinutes = *minutes;
    } else if (name == "--level") {
      const auto level = wholeNumber(*value, kLowestLevelDb, kHighestLevelDb);
      if (!level) {
        // The range is spelled out here and in kHelp, while the check uses the constants; they
        // have to change together.
        error =
            "--level takes a whole number of dB from -100 to 0 (the output level control's "
            "steps), not '" +
            *value + "'";
        return std::nullopt;
      }
      options.levelDb = *level;
    } else if (value->empty()) {
      // An empty path in RenderOptions means that no such file is wanted, so "--wav=" is refused.
      error = name + " needs a file name";
      return std::nullopt;
    } else {
      (name == "--wav" ? options.wavPath : options.pngPath) = *value;
    }
  }
  // Help and version need no tone file, so they leave before the checks below.
  if (options.help || options.version) return options;
  // Zero means --frame was not given, since the lowest value it accepts is 1.
  if (options.frameMinutes > 0 && options.pngPath.empty()) {
    error = "--frame needs --png; " + std::string(kUsage);
    return std::nullopt;
  }
  if (files.size() != 1) {
    error = std::string(files.empty() ? "no tone file given" : "more than one tone file given") +
            "; " + kUsage;
    return std::nullopt;
  }
  options.toneFile = files.front();
  return options;
}

}  // namespace vt::render
