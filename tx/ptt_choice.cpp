/*
 * Turns the text of a --ptt option into a PttChoice and writes a choice out again. parsePttChoice
 * cuts the method name off at the first colon and hands the rest to that method's parser, which
 * starts from PttChoice's defaults, so a part left out keeps its default. The first fault ends the
 * parse with an error and a default choice. That choice's method is None, just as for "none", so a
 * caller has to look at the error first. Devices are not opened or probed here; the text alone is
 * checked.
 */
#include "tx/ptt_choice.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt {

namespace {

constexpr int kHighestModel = 99999999;  // Hamlib's numbers are backend * 100 + index
constexpr int kHighestBaud = 4000000;
constexpr int kHighestNetPort = 65535;
constexpr int kFirstCm108Gpio = 1;
constexpr int kLastCm108Gpio = 8;  // CM108 has GPIO1..4, CM119 up to 8
constexpr int kHighestGpioLine = 65535;

// Empty parts are kept, so the result has at least one element and the parsers may read parts[0]
// unchecked: "" gives one empty part, "a,,b" gives three.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // For the last part comma is npos; the count is then far too large and substr stops at the end
    // of the text.
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

// Decimal digits only, no sign, within [lowest, highest].
std::optional<int> wholeNumber(const std::string& text, int lowest, int highest) {
  // At most nine characters, so std::stoll cannot throw for a value out of range; the largest
  // limit used here has eight digits. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int64_t value = std::stoll(text);
  if (value < lowest || value > highest) return std::nullopt;
  return static_cast<int>(value);
}

std::string range(int lowest, int highest) {
  return std::to_string(lowest) + ".." + std::to_string(highest);
}

PttChoiceResult failed(const std::string& why) {
  return {PttChoice{}, why};
}

PttChoiceResult parseSerial(const std::string& args) {
  const std::vector<std::string> parts = splitAtCommas(args);
  PttChoice c;
  c.method = PttMethod::Serial;
  c.device = parts[0];
  if (c.device.empty()) return failed("serial: needs a port (serial:/dev/ttyUSB0 or serial:COM1)");
  // Needed beside c.lines, whose default is already Both: without it "both,rts" would pass as one
  // naming.
  bool linesGiven = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "rts" || p == "dtr" || p == "both") {
      if (linesGiven) return failed("serial: the lines are named twice");
      linesGiven = true;
      c.lines = p == "rts" ? SerialLines::Rts : p == "dtr" ? SerialLines::Dtr : SerialLines::Both;
    } else if (p == "invert") {
      // invert starts false and is set nowhere else in this loop, so true means the word came
      // before.
      if (c.invert) return failed("serial: invert is given twice");
      c.invert = true;
    } else {
      // An empty part ends up here too, so "COM1," is refused.
      return failed("serial: \"" + p + "\" is none of rts, dtr, both, invert");
    }
  }
  return {c, {}};
}

PttChoiceResult parseCat(const std::string& args) {
  const std::vector<std::string> parts = splitAtCommas(args);
  if (parts.size() < 2 || parts.size() > 3) {
    return failed("cat: needs MODEL,DEVICE[,BAUD] (cat:3073,/dev/ttyUSB0,19200)");
  }
  PttChoice c;
  c.method = PttMethod::Cat;
  const std::optional<int> model = wholeNumber(parts[0], 1, kHighestModel);
  if (!model) return failed("cat: the model \"" + parts[0] + "\" is not a number (--list-rigs)");
  c.model = *model;
  c.device = parts[1];
  if (c.device.empty()) return failed("cat: needs the radio's device");
  if (parts.size() == 3) {
    // The lowest rate is 1 because a baud of 0 stands for the model's default; that is asked for
    // by leaving the part out.
    const std::optional<int> baud = wholeNumber(parts[2], 1, kHighestBaud);
    if (!baud)
      return failed("cat: the baud rate \"" + parts[2] + "\" is not 1.." +
                    std::to_string(kHighestBaud));
    c.baud = *baud;
  }
  return {c, {}};
}

PttChoiceResult parseRigctld(const std::string& args) {
  PttChoice c;
  c.method = PttMethod::Rigctld;
  c.device = args;
  // One colon separates the port; a host with more (an IPv6 address) is taken whole.
  const size_t colon = args.find(':');
  // "localhost:4532" is split; "::1" has a second colon, so all of it is the host and netPort
  // stays 4532.
  if (colon != std::string::npos && args.find(':', colon + 1) == std::string::npos) {
    c.device = args.substr(0, colon);
    const std::string portText = args.substr(colon + 1);
    // A colon with nothing after it ("localhost:") fails here instead of falling back to the
    // default port.
    const std::optional<int> port = wholeNumber(portText, 1, kHighestNetPort);
    if (!port)
      return failed("rigctld: the port \"" + portText + "\" is not " + range(1, kHighestNetPort));
    c.netPort = *port;
  }
  // Checked after the split, so that ":4532" is caught as well as an empty text.
  if (c.device.empty()) return failed("rigctld: needs a host (rigctld:localhost:4532)");
  return {c, {}};
}

PttChoiceResult parseCm108(const std::string& args) {
  const std::vector<std::string> parts = splitAtCommas(args);
  if (parts.size() > 2 || parts[0].empty()) {
    return failed("cm108: needs DEVICE[,GPIO] (cm108:/dev/hidraw0,3)");
  }
  PttChoice c;
  c.method = PttMethod::Cm108;
  c.device = parts[0];
  if (parts.size() == 2) {
    const std::optional<int> gpio = wholeNumber(parts[1], kFirstCm108Gpio, kLastCm108Gpio);
    if (!gpio) {
      return failed("cm108: the GPIO \"" + parts[1] + "\" is not " +
                    range(kFirstCm108Gpio, kLastCm108Gpio));
    }
    c.cm108Gpio = *gpio;
  }
  return {c, {}};
}

PttChoiceResult parseGpio(const std::string& args) {
  const std::vector<std::string> parts = splitAtCommas(args);
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
    return failed("gpio: needs CHIP,LINE[,invert] (gpio:gpiochip0,17)");
  }
  PttChoice c;
  c.method = PttMethod::Gpio;
  c.device = parts[0];
  const std::optional<int> line = wholeNumber(parts[1], 0, kHighestGpioLine);
  if (!line) return failed("gpio: the line \"" + parts[1] + "\" is not a line number");
  c.gpioLine = *line;
  if (parts.size() == 3) {
    // Unlike the options of serial, invert has a fixed place here, after the line.
    if (parts[2] != "invert") return failed("gpio: \"" + parts[2] + "\" is not invert");
    c.invert = true;
  }
  return {c, {}};
}

}  // namespace

PttChoiceResult parsePttChoice(const std::string& text) {
  // Matched as a whole, so "none:" falls through to the error at the end.
  if (text == "none") return {PttChoice{}, {}};
  const size_t colon = text.find(':');
  // Without a colon this takes the whole text, so a bare "serial" still reaches parseSerial, with
  // empty arguments, and gets the message that a port is needed.
  const std::string method = text.substr(0, colon);
  const std::string args = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (method == "serial") return parseSerial(args);
  if (method == "cat") return parseCat(args);
  if (method == "rigctld") return parseRigctld(args);
  if (method == "cm108") return parseCm108(args);
  if (method == "gpio") return parseGpio(args);
  return failed("\"" + text +
                "\" names no PTT method (serial:, cat:, rigctld:, cm108:, gpio: or none)");
}

std::string pttChoiceHelp(int indent) {
  const char* lines[] = {
      "serial:PORT[,rts|dtr|both][,invert]",
      "    a serial port's RTS, DTR or both (default both); invert: low while keyed",
      "cat:MODEL,DEVICE[,BAUD]",
      "    the radio's own PTT command through Hamlib (MODEL from --list-rigs)",
      "rigctld:HOST[:PORT]",
      "    a running rigctld (default port 4532)",
      "cm108:/dev/hidrawN[,GPIO]",
      "    a CM108/CM119 sound interface's GPIO (default GPIO 3)",
      "gpio:CHIP,LINE[,invert]",
      "    a GPIO line of a single-board computer (gpio:gpiochip0,17)",
      "none",
      "    no PTT (VOX, or keyed by hand)",
  };
  std::string text;
  // indent must not be negative: the cast would make a huge count of it and append would throw.
  for (const char* line : lines) text.append(static_cast<size_t>(indent), ' ').append(line) += '\n';
  return text;
}

std::string PttChoice::text() const {
  // Appended piece by piece: GCC 12 warns falsely about chains of + on a moved string.
  std::string text;
  switch (method) {
    case PttMethod::None:
      text = "none";
      break;
    case PttMethod::Serial: {
      // Indexed by the enum's value, so the order must stay that of SerialLines: Both 0, Rts 1,
      // Dtr 2. A reordered enum would still compile and write the wrong word.
      const char* names[] = {"both", "rts", "dtr"};
      text.append("serial:").append(device).append(",").append(names[static_cast<int>(lines)]);
      if (invert) text.append(",invert");
      break;
    }
    case PttMethod::Cat:
      text.append("cat:").append(std::to_string(model)).append(",").append(device);
      // A rate of 0 is left out, since parseCat refuses ",0".
      if (baud > 0) text.append(",").append(std::to_string(baud));
      break;
    case PttMethod::Rigctld:
      text.append("rigctld:").append(device).append(":").append(std::to_string(netPort));
      break;
    case PttMethod::Cm108:
      text.append("cm108:").append(device).append(",").append(std::to_string(cm108Gpio));
      break;
    case PttMethod::Gpio:
      text.append("gpio:").append(device).append(",").append(std::to_string(gpioLine));
      if (invert) text.append(",invert");
      break;
  }
  return text;
}

}  // namespace vt
