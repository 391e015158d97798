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
#include <thread>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"
#include "tx/transmission.h"
#include "veltrane_render/output_file.h"
#include "veltrane_render/render_pictures.h"
#include "veltrane_render/render_report.h"
#include "veltrane_render/spectrogram.h"
#include "veltrane_render/stream_ahead.h"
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
  Outputs(RenderReport& report, const TonePlan& plan, WavWriter* wav, RenderPictures* pictures,
          int64_t expectedSamples)
      : report_(report), plan_(plan), wav_(wav), pictures_(pictures), expected_(expectedSamples) {}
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
    if (pictures_ && pictureError_.empty()) pictures_->add(samples, report_, plan_, pictureError_);
    showProgress();
  }
  // Why a picture failed, or empty.
  const std::string& pictureError() const { return pictureError_; }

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
  const TonePlan& plan_;
  WavWriter* wav_;
  RenderPictures* pictures_;
  std::string pictureError_;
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

  Transmission render(plan, options.levelDb);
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
  std::unique_ptr<OutputFile> wavFile;
  if (!options.wavPath.empty() && !(wavFile = OutputFile::create(options.wavPath, error))) {
    return fail(error);
  }
  std::unique_ptr<RenderPictures> pictures;
  if (!options.pngPath.empty()) {
    PicturePlan picture;
    picture.path = options.pngPath;
    picture.frameMinutes = options.frameMinutes;
    picture.totalSamples = expected;
    const int64_t dotSamples = int64_t{render.dotPeriodMs()} * kSampleRateHz / 1000;
    picture.windowSamples = spectrogramWindow(dotSamples, plan.params.freqSpacingHz);
    std::tie(picture.lowHz, picture.highHz) =
        pictureBand(plan, render.cycleDots() - 1, picture.windowSamples);
    picture.title = baseName(options.toneFile) + ":  " + std::to_string(plan.params.dotCount) +
                    " dots of " + std::to_string(plan.params.dotLengthMs) + " ms,  " +
                    std::to_string(options.cycles) + (options.cycles == 1 ? " cycle" : " cycles") +
                    ",  output level " + std::to_string(options.levelDb) + " dB";
    if (!(pictures = RenderPictures::create(picture, error))) return fail(error);
  }
  std::optional<WavWriter> wav;
  if (wavFile) {
    wav.emplace(*wavFile, expected);
    if (!wav->ok()) return fail(wav->error());
  }

  // The samples are computed a few seconds ahead on every processor (at most 8).
  // A cycle is less than a buffer longer than its nominal length.
  StreamAhead stream(render,
                     static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)),
                     expected + int64_t{Transmission::kBufferSamples} * options.cycles);
  RenderReport report;
  {
    Outputs outputs(report, plan, wav ? &*wav : nullptr, pictures.get(), expected);
    for (int cycle = 0; cycle < options.cycles; ++cycle) {
      readCycle(stream, outputs);
      report.endCycle();
      if (wav && !wav->ok()) break;
      if (!outputs.pictureError().empty()) return fail(outputs.pictureError());
    }
  }

  if (wav && !wav->finish()) return fail(wav->error());
  if (pictures && !pictures->finish(report, plan, error)) return fail(error);
  // Only complete files take their names, the sound's and the picture's together (the frames'
  // pictures each when it is complete).
  if (wavFile && !wavFile->commit(error)) return fail(error);
  if (pictures && !pictures->commit(error)) return fail(error);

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
