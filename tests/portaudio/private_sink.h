// A null sink of this test process's own on the running PulseAudio server, so that test
// processes that run side by side (ctest -j) neither hear nor disturb each other. Loaded with
// pactl at construction and unloaded at destruction; use() makes it the sink that this
// process's new streams play into (libpulse reads PULSE_SINK), so call it before PortAudio
// starts.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vt::test {

class PrivateSink {
 public:
  PrivateSink() : name_("vt_test_" + std::to_string(getpid())) {
    const std::string load = "pactl load-module module-null-sink sink_name=" + name_ +
                             " rate=44100 channels=1 format=s16le norewinds=1 2>/dev/null";
    if (FILE* out = popen(load.c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) module_ = std::atoi(line);
      if (pclose(out) != 0) module_ = -1;
    }
  }
  ~PrivateSink() {
    if (module_ < 0) return;
    const std::string unload = "pactl unload-module " + std::to_string(module_) + " 2>/dev/null";
    std::system(unload.c_str());  // NOLINT: a test's own cleanup; nothing to do on failure
  }
  PrivateSink(const PrivateSink&) = delete;
  PrivateSink& operator=(const PrivateSink&) = delete;

  // False when there is no server to load the sink into.
  bool ok() const { return module_ >= 0; }
  void use() const { setenv("PULSE_SINK", name_.c_str(), 1); }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  int module_ = -1;
};

}  // namespace vt::test
