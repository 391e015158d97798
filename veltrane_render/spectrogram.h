// A spectrogram of the rendered sound as a QRSS grabber computes one: short-time Fourier
// transforms (FFTW) of Hann-windowed stretches, one per pixel column, read out at each pixel row
// of the band. The sound streams through; only one window's samples are held.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vt::render {

struct SpectrogramLayout {
  int64_t totalSamples = 0;  // the length the time axis spans
  int columns = 0;           // pixel columns, left to right
  int rows = 0;              // pixel rows, top (highHz) to bottom (lowHz)
  double lowHz = 0, highHz = 0;
  int windowSamples = 0;
};

// The window length that shows a dot of `dotSamples` in its row when rows lie `spacingHz`
// apart: long enough that neighbouring rows fall outside each other's main lobe (2 / length
// wide), and at least a quarter of a dot, but no longer than four dots, and below 1.5 s unless
// the rows need more.
int spectrogramWindow(int64_t dotSamples, double spacingHz);

class Spectrogram {
 public:
  explicit Spectrogram(const SpectrogramLayout& layout);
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
