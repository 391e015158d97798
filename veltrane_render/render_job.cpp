#include "veltrane_render/render_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"
#include "render/transmission_render.h"
#include "veltrane_render/output_file.h"
#include "veltrane_render/render_report.h"
#include "veltrane_render/spectrogram.h"
#include "veltrane_render/spectrogram_picture.h"
#include "veltrane_render/wav_writer.h"

namespace vt::render {

namespace {

constexpr double kLongestRenderHours = 24;
constexpr double kNyquistHz = kSampleRateHz / 2.0;

int fail(const std::string& message) {
  std::fprintf(stderr, "veltrane-render: %s\n", message.c_str());
  return kExitFailed;
}

// Why a tone file that did not load could not be read.
std::string unreadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return "cannot read tone file " + path + ": " + std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) return "cannot read tone file " + path + ": not a regular file";
  return "cannot read tone file " + path + ": " +
         std::strerror(::access(path.c_str(), R_OK) != 0 ? errno : EIO);
}

// The band the picture shows: from below the lowest row the cycle uses to above the highest.
std::pair<double, double> pictureBand(const TonePlan& plan, int64_t lastDot, int windowSamples) {
  std::vector<double> hz;
  for (const RowMark& row : toneRows(plan, lastDot)) {
    if (row.hz >= 0 && row.hz <= kNyquistHz) hz.push_back(row.hz);
  }
  const double spacing = std::abs(static_cast<double>(plan.params.freqSpacingHz));
  if (hz.empty()) {
    const double centre = std::clamp<double>(plan.params.centreFreqHz, 0, kNyquistHz);
    hz = {centre - 7 * spacing, centre + 7 * spacing};
  }
  // A row's blob is about 2 / window wide: leave room for it and one spacing beside it.
  const double margin = std::max(spacing, 3.0 * kSampleRateHz / windowSamples);
  const double low = std::max(0.0, *std::min_element(hz.begin(), hz.end()) - margin);
  const double high = std::min(kNyquistHz, *std::max_element(hz.begin(), hz.end()) + margin);
  return high > low ? std::pair{low, high} : std::pair{std::max(0.0, low - 50), low + 50};
}

// Hands the stream to the report, the sound file and the picture, and shows how far a long
// render has got.
class Outputs final : public SoundSink {
 public:
  Outputs(RenderReport& report, WavWriter* wav, Spectrogram* picture, int64_t expectedSamples)
      : report_(report), wav_(wav), picture_(picture), expected_(expectedSamples) {}
  ~Outputs() override {
    if (!shown_) return;
    showProgress(true);
    std::fputc('\n', stderr);
  }

  void dot(const DotSound& dot) override { report_.dot(dot); }
  void keying(const KeyingChange& change) override { report_.keying(change); }
  void samples(std::span<const int16_t> samples) override {
    report_.samples(samples);
    if (wav_) wav_->add(samples);
    if (picture_) picture_->add(samples);
    showProgress();
  }

 private:
  // A line on standard error, rewritten in place, once the render has run for a second.
  void showProgress(bool finished = false) {
    const auto now = std::chrono::steady_clock::now();
    if (!finished && (now - start_ < std::chrono::seconds(1) ||
                      now - lastShown_ < std::chrono::milliseconds(250))) {
      return;
    }
    lastShown_ = now;
    shown_ = true;
    const double done = static_cast<double>(report_.totalSamples()) / kSampleRateHz;
    const double all =
        static_cast<double>(finished ? report_.totalSamples() : expected_) / kSampleRateHz;
    std::fprintf(stderr, "\rveltrane-render: %3.0f %% (%.1f of %.1f s of sound)",
                 std::min(100.0, 100 * done / all), done, all);
    std::fflush(stderr);
  }

  RenderReport& report_;
  WavWriter* wav_;
  Spectrogram* picture_;
  int64_t expected_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastShown_{};
  bool shown_ = false;
};

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runRender(const RenderOptions& options) {
  posix::PosixFileSystem files;
  TonePlan plan;
  if (!loadToneFile(files, options.toneFile, plan)) return fail(unreadable(options.toneFile));

  TransmissionRender render(plan, options.levelDb);
  const double hours =
      options.cycles * static_cast<double>(render.cycleDots()) * render.dotPeriodMs() / 3.6e6;
  if (hours > kLongestRenderHours) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d cycle(s) of %lld dots at %d ms are %.1f hours of sound; at most %.0f are "
                  "rendered",
                  options.cycles, static_cast<long long>(render.cycleDots()), render.dotPeriodMs(),
                  hours, kLongestRenderHours);
    return fail(text);
  }
  const int64_t expected = render.nominalCycleSamples() * options.cycles;

  // Both files are made before the render, so that an unwritable one is reported at once.
  std::string error;
  std::unique_ptr<OutputFile> wavFile, pngFile;
  if (!options.wavPath.empty() && !(wavFile = OutputFile::create(options.wavPath, error))) {
    return fail(error);
  }
  if (!options.pngPath.empty() && !(pngFile = OutputFile::create(options.pngPath, error))) {
    return fail(error);
  }
  std::optional<WavWriter> wav;
  if (wavFile) {
    wav.emplace(*wavFile, expected);
    if (!wav->ok()) return fail(wav->error());
  }
  std::unique_ptr<Spectrogram> spectrogram;
  if (pngFile) {
    SpectrogramLayout layout;
    layout.totalSamples = expected;
    layout.columns = kPlotColumns;
    layout.rows = kPlotRows;
    const int64_t dotSamples = int64_t{render.dotPeriodMs()} * kSampleRateHz / 1000;
    layout.windowSamples = spectrogramWindow(dotSamples, plan.params.freqSpacingHz);
    std::tie(layout.lowHz, layout.highHz) =
        pictureBand(plan, render.cycleDots() - 1, layout.windowSamples);
    spectrogram = std::make_unique<Spectrogram>(layout);
  }

  RenderReport report;
  {
    Outputs outputs(report, wav ? &*wav : nullptr, spectrogram.get(), expected);
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
      render.renderCycle(outputs);
      report.endCycle();
      if (wav && !wav->ok()) break;
    }
  }

  if (wav && !wav->finish()) return fail(wav->error());
  if (spectrogram) {
    spectrogram->finish();
    SpectrogramPicture picture;
    picture.title = baseName(options.toneFile) + ":  " + std::to_string(plan.params.dotCount) +
                    " dots of " + std::to_string(plan.params.dotLengthMs) + " ms,  " +
                    std::to_string(options.cycles) + (options.cycles == 1 ? " cycle" : " cycles") +
                    ",  output level " + std::to_string(options.levelDb) + " dB";
    picture.durationS = static_cast<double>(expected) / kSampleRateHz;
    picture.rows = report.sentRows(plan);
    picture.released = report.releasedSpans();
    const std::string png = drawSpectrogramPng(*spectrogram, picture);
    if (png.empty()) return fail("cannot draw the picture for " + options.pngPath);
    if (!pngFile->write(png.data(), png.size())) {
      return fail("cannot write " + options.pngPath + ": " + std::strerror(errno));
    }
  }
  // Only complete files take their names, the sound's and the picture's together.
  for (OutputFile* file : {wavFile.get(), pngFile.get()}) {
    if (file && !file->commit(error)) return fail(error);
  }

  RenderFacts facts;
  facts.toneFile = options.toneFile;
  facts.cycles = options.cycles;
  facts.levelDb = options.levelDb;
  facts.cycleDots = render.cycleDots();
  facts.dotPeriodMs = render.dotPeriodMs();
  std::fputs(summaryText(plan, report, facts).c_str(), stdout);
  return kExitOk;
}

}  // namespace vt::render
