// The program's few command-line arguments. Without any it opens its window; "--help" and
// "--version" answer on standard output and end, so they work without a display.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace vt {

// "veltrane 1.0", from the project's version.
std::string versionText();

// The short usage: what the program is, its serial-port and sound notes, the environment
// variables it reads.
std::string usageText();

// What the arguments ask for besides an answer.
struct WindowOptions {
  std::optional<std::string> ptt;  // --ptt METHOD, as given
  bool listRigs = false;           // --list-rigs: print Hamlib's radio models and end
};

// Answers the arguments argv[1..argc-1]. Returns no status when the window is to open (no
// arguments, or only --ptt) or the models are to be listed (--list-rigs; `options` says which);
// otherwise the exit status after writing the answer: 0 for "--help"/"-h" and "--version"/"-V"
// (to out), 2 for anything else (the usage to err).
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out,
                                     std::ostream& err, WindowOptions* options = nullptr);

}  // namespace vt
