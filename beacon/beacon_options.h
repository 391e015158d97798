// The beacon's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tx/ptt_choice.h"

namespace vt::beacon {

struct Options {
  enum class Action { Run, Help, Version, ListDevices, ListRigs };
  Action action = Action::Run;
  std::string port;  // --port: a device path or COM1..COM9 (serial:PORT); empty: see ptt
  std::optional<PttChoice> ptt;  // --ptt METHOD; neither it nor --port: no PTT
  // --ptt-lead: keyed this long before the first sound of a cycle that does not follow another
  // at once (default: the window program's two dots plus the queue); --ptt-tail: held this long
  // after the last sound (default 0).
  std::optional<int> pttLeadMs;
  int pttTailMs = 0;
  std::string device;  // (part of) a sound output's name, or its number; empty: the default
  std::optional<int> alignMinutes;
  double offsetSeconds = 0;
  std::optional<int64_t> cycles;
  std::optional<double> maxKeyedSeconds;
  int levelDb = -10;
  std::string logPath;  // empty: standard output
  bool exitOnFault = false;
  std::string toneFile;
};

struct ParseResult {
  Options options;
  std::string error;  // one line for standard error; empty when the command line is good
};

// Reads argv[1..]. Every option takes "--name VALUE" or "--name=VALUE".
ParseResult parseOptions(const std::vector<std::string>& args);

// The text of --help (ends with a line break).
std::string usageText();

// The output level's dB as the output-level control has it: whole dB from -100 to 0.
constexpr int kLowestLevelDb = -100;
// The longest --ptt-lead and --ptt-tail: a minute is more than any transmitter or amplifier
// needs to switch.
constexpr int kLongestPttLeadMs = 60000;
constexpr int kHighestLevelDb = 0;

}  // namespace vt::beacon
