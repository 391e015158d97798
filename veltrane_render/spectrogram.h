// A spectrogram of the rendered sound as a QRSS grabber computes one: short-time Fourier
// transforms (FFTW) of Blackman-windowed stretches, one per pixel column (the windows overlap
// where they are longer than a column), read out at each pixel row of the band. The sound
// streams through; only one window's samples are held.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vt::render {

struct SpectrogramLayout {
  int64_t startSample = 0;   // where the time axis starts, in the stream given to add()
  int64_t totalSamples = 0;  // the length the time axis spans
  int columns = 0;           // pixel columns, left to right
  int rows = 0;              // pixel rows, top (highHz) to bottom (lowHz)
  double lowHz = 0, highHz = 0;
  int windowSamples = 0;
};

// The window length that shows a dot of `dotSamples` in its row when rows lie `spacingHz`
// apart: long enough that a tone leaks less than -40 dB into the neighbouring rows (the rows
// kRowDistance / length apart), at least a quarter of a dot, and below 1.5 s unless the rows
// need more. The rows come first: at short dots and close rows a dot's blob grows longer than
// the dot.
int spectrogramWindow(int64_t dotSamples, double spacingHz);

// The Blackman window's response lies below -45 dB (and its side lobes below -58 dB) from 2.66
// cycles per window length on; a tone is 2.75 of them from the next row.
constexpr double kRowDistance = 2.75;

class Spectrogram {
 public:
  // `streamAt`: the position in the stream of the first sample that add() will be given.
  explicit Spectrogram(const SpectrogramLayout& layout, int64_t streamAt = 0);
  ~Spectrogram();
  Spectrogram(const Spectrogram&) = delete;
  Spectrogram& operator=(const Spectrogram&) = delete;

  void add(std::span<const int16_t> samples);
  void finish();  // computes the columns whose window reaches past the end of the sound

  const SpectrogramLayout& layout() const { return layout_; }
  // Level of pixel (column, row), dB relative to a full-scale sine.
  float levelDb(int column, int row) const {
    return levels_[static_cast<size_t>(row) * static_cast<size_t>(layout_.columns) +
                   static_cast<size_t>(column)];
  }
  float peakDb() const { return peakDb_; }

 private:
  int64_t windowStart(int column) const;
  void computeColumn(int column);

  SpectrogramLayout layout_;
  int fftSize_;
  std::vector<double> window_;
  double windowSum_ = 0;
  double* in_;
  void* out_;  // fftw_complex[fftSize_ / 2 + 1]
  void* plan_;
  std::vector<int16_t> held_;  // the stream from heldStart_ on
  int64_t heldStart_ = 0;
  int64_t received_ = 0;
  int nextColumn_ = 0;
  std::vector<float> levels_;
  std::vector<double> binMagnitudes_;
  float peakDb_ = -1000;
};

}  // namespace vt::render
