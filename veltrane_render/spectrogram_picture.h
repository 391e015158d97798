// The spectrogram as a picture a grabber's viewer would recognise: time across, frequency up,
// a Hz axis on the left, a seconds axis below, the row numbers at their frequencies on the
// right, the spans in which the transmitter is released shaded; written as PNG.
#pragma once

#include <string>
#include <vector>

#include "veltrane_render/spectrogram.h"

namespace vt::render {

// Size of the plot of the whole render, pixels; the picture adds 180 x 120 of axes and labels
// (1280 x 720 in all). A frame's plot is as many rows high as its band needs.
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
  double startS = 0;  // the time at the plot's left edge, from dot 1 of the render
  double durationS = 0;
  std::vector<RowMark> rows;       // the rows the pattern sounds
  std::vector<TimeSpan> released;  // the transmitter released
};

// The PNG file's bytes; empty when the picture could not be made.
std::string drawSpectrogramPng(const Spectrogram& spectrogram, const SpectrogramPicture& picture);

}  // namespace vt::render
