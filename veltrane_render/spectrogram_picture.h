// The spectrogram as a picture a grabber's viewer would recognise: time across, frequency up,
// a Hz axis on the left, a seconds axis below, the row numbers at their frequencies on the
// right, the spans in which the transmitter is released shaded; written as PNG.
#pragma once

#include <string>
#include <vector>

#include "veltrane_render/spectrogram.h"

namespace vt::render {

// Size of the picture and of the plot inside it, pixels.
constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;
constexpr int kPlotColumns = 1100;
constexpr int kPlotRows = 600;

struct RowMark {
  int row = 0;
  double hz = 0;
};

struct TimeSpan {
  double startS = 0, endS = 0;
};

struct SpectrogramPicture {
  std::string title;
  double durationS = 0;
  std::vector<RowMark> rows;       // the rows the pattern sounds
  std::vector<TimeSpan> released;  // the transmitter released
};

// The PNG file's bytes; empty when the picture could not be made.
std::string drawSpectrogramPng(const Spectrogram& spectrogram, const SpectrogramPicture& picture);

}  // namespace vt::render
