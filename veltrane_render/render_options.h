// The command line: veltrane-render [--cycles N] [--wav OUT.wav] [--png OUT.png [--frame MINUTES]]
// [--level DB] TONEFILE.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt::render {

struct RenderOptions {
  int cycles = 1;
  std::string wavPath;   // empty: no sound file
  std::string pngPath;   // empty: no picture
  int frameMinutes = 0;  // 0: one picture of the whole sound; else one per frame of this length
  int levelDb = -10;     // the output level control's start-up value
  std::string toneFile;
  bool help = false;
  bool version = false;
};

extern const char* const kUsage;
extern const char* const kHelp;  // what follows the usage line for --help

// The options, or nothing with `error` set to one line saying what is wrong.
std::optional<RenderOptions> parseRenderOptions(const std::vector<std::string>& args,
                                                std::string& error);

}  // namespace vt::render
