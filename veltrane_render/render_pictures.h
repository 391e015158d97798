// The spectrogram pictures of a render: one of the whole sound, or with a frame length one per
// frame, drawn as a QRSS grabber draws its frames (time across, about 0.3 Hz per pixel row).
// The sound streams through; at most two frames are held at a time (a window reaches across a
// frame's edges).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plan/tone_plan.h"
#include "veltrane_render/output_file.h"
#include "veltrane_render/render_report.h"
#include "veltrane_render/spectrogram.h"

namespace vt::render {

struct PicturePlan {
  std::string path;      // the picture's file; frames are named <path>-01.png (before .png)
  int frameMinutes = 0;  // 0: one picture of the whole sound
  int64_t totalSamples = 0;
  int windowSamples = 0;
  double lowHz = 0, highHz = 0;
  std::string title;
};

// Hz per pixel row of a frame, as grabbers show a 10-minute frame.
constexpr double kFrameHzPerRow = 0.3;

// The file of frame `index` (0-based) of `count`.
std::string framePath(const std::string& path, int index, int count);

class RenderPictures {
 public:
  // Makes the first picture's file at once, so that an unwritable one is reported before the
  // render; nullptr with `error` set when it cannot be made.
  static std::unique_ptr<RenderPictures> create(const PicturePlan& plan, std::string& error);

  // The next samples of the sound; frames whose sound has passed are drawn and committed (each
  // a complete file). False with `error` set when a picture could not be drawn or written.
  bool add(std::span<const int16_t> samples, const RenderReport& report, const TonePlan& tones,
           std::string& error);
  // Draws what is left; the whole sound's picture is committed by commit().
  bool finish(const RenderReport& report, const TonePlan& tones, std::string& error);
  bool commit(std::string& error);

 private:
  struct Frame {
    int index = 0;
    std::unique_ptr<Spectrogram> spectrogram;
  };
  explicit RenderPictures(const PicturePlan& plan) : plan_(plan) {}
  int frameCount() const;
  int64_t frameStart(int index) const;
  SpectrogramLayout layout(int index) const;
  bool draw(Frame& frame, const RenderReport& report, const TonePlan& tones, std::string& error);

  PicturePlan plan_;
  int64_t frameSamples_ = 0;  // the whole sound when not framed
  std::vector<Frame> open_;
  int nextFrame_ = 0;
  int64_t received_ = 0;
  std::unique_ptr<OutputFile> firstFile_;  // made at create(); the whole sound's, or frame 1's
  std::unique_ptr<OutputFile> wholeFile_;  // drawn, waiting for commit()
};

}  // namespace vt::render
