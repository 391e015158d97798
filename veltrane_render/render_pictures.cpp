/*
 * Cuts a streamed sound into pictures, one of the whole or one per fixed-length frame, and writes
 * each to a PNG file. create() settles the frame length on which all positions rest. add() then
 * opens spectrograms ahead of their frames, feeds the open ones the same samples and draws those
 * whose last window has passed; finish() draws the rest. Frames are committed as they are drawn,
 * while the whole picture waits for commit(), so finish() has to come before it.
 */
#include "veltrane_render/render_pictures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "tx/transmission.h"
#include "veltrane_render/spectrogram_picture.h"

namespace vt::render {

namespace {

constexpr int kFewestFrameRows = 40;
constexpr int kMostFrameRows = 2000;

}  // namespace

std::string framePath(const std::string& path, int index, int count) {
  // Zero padding keeps the names in order when sorted as text: index 0 of 12 gives "a-01.png", of
  // 144 "a-001.png". An index below count never has more digits than this, so the padding length
  // below cannot go under zero.
  const int digits = std::max(2, static_cast<int>(std::to_string(count).size()));
  std::string number = std::to_string(index + 1);
  number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: "out.d/pic" becomes "out.d/pic-01".
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return extension ? path.substr(0, dot) + "-" + number + path.substr(dot) : path + "-" + number;
}

std::unique_ptr<RenderPictures> RenderPictures::create(const PicturePlan& plan,
                                                       std::string& error) {
  std::unique_ptr<RenderPictures> pictures(new RenderPictures(plan));
  // Set before frameCount() divides by it; the floor of 1 prevents a division by zero for an empty
  // sound. From 812 minutes on the product no longer fits 32 bits.
  pictures->frameSamples_ = plan.frameMinutes > 0 ? int64_t{plan.frameMinutes} * 60 * kSampleRateHz
                                                  : std::max<int64_t>(plan.totalSamples, 1);
  const std::string first =
      plan.frameMinutes > 0 ? framePath(plan.path, 0, pictures->frameCount()) : plan.path;
  pictures->firstFile_ = OutputFile::create(first, error);
  if (!pictures->firstFile_) return nullptr;
  return pictures;
}

int RenderPictures::frameCount() const {
  // Rounds up, so a part frame counts: 25 minutes in 10-minute frames make 3.
  return static_cast<int>(
      std::max<int64_t>(1, (plan_.totalSamples + frameSamples_ - 1) / frameSamples_));
}

int64_t RenderPictures::frameStart(int index) const {
  return int64_t{index} * frameSamples_;
}

SpectrogramLayout RenderPictures::layout(int index) const {
  SpectrogramLayout layout;
  layout.startSample = frameStart(index);
  layout.totalSamples = frameSamples_;
  layout.columns = kPlotColumns;
  // A band of 100 Hz gives 334 rows; below 12 Hz or above 600 Hz the limits hold and a row covers
  // less or more than 0.3 Hz.
  layout.rows =
      plan_.frameMinutes > 0
          ? std::clamp(static_cast<int>(std::ceil((plan_.highHz - plan_.lowHz) / kFrameHzPerRow)),
                       kFewestFrameRows, kMostFrameRows)
          : kPlotRows;
  layout.lowHz = plan_.lowHz;
  layout.highHz = plan_.highHz;
  layout.windowSamples = plan_.windowSamples;
  return layout;
}

bool RenderPictures::add(std::span<const int16_t> samples, const RenderReport& report,
                         const TonePlan& tones, std::string& error) {
  const int64_t end = received_ + static_cast<int64_t>(samples.size());
  // A frame opens when the first window of its first column begins.
  while (nextFrame_ < frameCount() && frameStart(nextFrame_) - plan_.windowSamples <= end) {
    // received_ is still the position before this block, and the loop below hands the new
    // spectrogram the whole block. Advancing received_ earlier would shift the frame in time.
    open_.push_back({nextFrame_, std::make_unique<Spectrogram>(layout(nextFrame_), received_)});
    ++nextFrame_;
  }
  for (Frame& frame : open_) frame.spectrogram->add(samples);
  received_ = end;
  // A frame is drawn once the last window of its last column has ended.
  while (plan_.frameMinutes > 0 && !open_.empty() &&
         frameStart(open_.front().index + 1) + plan_.windowSamples <= received_) {
    if (!draw(open_.front(), report, tones, error)) return false;
    open_.erase(open_.begin());
  }
  return true;
}

bool RenderPictures::finish(const RenderReport& report, const TonePlan& tones, std::string& error) {
  for (Frame& frame : open_) {
    if (!draw(frame, report, tones, error)) return false;
  }
  open_.clear();
  return true;
}

bool RenderPictures::draw(Frame& frame, const RenderReport& report, const TonePlan& tones,
                          std::string& error) {
  Spectrogram& spectrogram = *frame.spectrogram;
  spectrogram.finish();
  SpectrogramPicture picture;
  picture.title = plan_.title;
  if (plan_.frameMinutes > 0) {
    picture.title += ",  frame " + std::to_string(frame.index + 1) + " of " +
                     std::to_string(frameCount()) + " (" + std::to_string(plan_.frameMinutes) +
                     " min)";
  }
  picture.startS = static_cast<double>(frameStart(frame.index)) / kSampleRateHz;
  picture.durationS = static_cast<double>(frameSamples_) / kSampleRateHz;
  picture.rows = report.sentRows(tones);
  // The report is read as it stands now: a release still going on ends at the last sample counted.
  picture.released = report.releasedSpans();
  const std::string png = drawSpectrogramPng(spectrogram, picture);

  // Frame 0 takes over the file made by create(); the move empties firstFile_, so this frame can
  // be drawn only once.
  std::unique_ptr<OutputFile> file =
      frame.index == 0
          ? std::move(firstFile_)
          : OutputFile::create(framePath(plan_.path, frame.index, frameCount()), error);
  if (!file) return false;
  if (png.empty()) {
    error = "cannot draw the picture for " + file->target();
    return false;
  }
  if (!file->write(png.data(), png.size())) {
    error = "cannot write " + file->target() + ": " + std::strerror(errno);
    return false;
  }
  if (plan_.frameMinutes == 0) {
    wholeFile_ = std::move(file);
    return true;
  }
  return file->commit(error);
}

bool RenderPictures::commit(std::string& error) {
  return !wholeFile_ || wholeFile_->commit(error);
}

}  // namespace vt::render
