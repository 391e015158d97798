// veltrane-render: what the transmitter would send for a tone file, as a WAV file, a
// spectrogram picture and a summary, made by the window program's own transmission code on a
// virtual clock. No display and no sound device are needed.
#include <cstdio>
#include <string>
#include <vector>

#include "veltrane_render/output_file.h"
#include "veltrane_render/render_job.h"
#include "veltrane_render/render_options.h"

int main(int argc, char** argv) {
  using namespace vt::render;
  std::string error;
  const auto options = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "veltrane-render: %s\n", error.c_str());
    return kExitFailed;
  }
  if (options->help) {
    std::printf("%s\n%s\n", kUsage, kHelp);
    return kExitOk;
  }
  if (options->version) {
    std::printf("veltrane-render %s\n", VT_VERSION);
    return kExitOk;
  }
  removeTemporariesOnSignals();
  return runRender(*options);
}
