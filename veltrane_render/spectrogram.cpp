/*
 * Turns a stream of samples into a grid of levels in dB, one windowed Fourier transform per pixel
 * column. The constructor prepares the window and the transform; add() buffers samples, computes
 * each column once its window has fully arrived and drops what later columns do not need. finish()
 * computes the remaining columns with zeros for the missing sound, so the grid and its peak are
 * complete only after it. Positions count from the start of the stream, and heldStart_ converts
 * them to places in the buffer.
 */
#include "veltrane_render/spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tx/transmission.h"

namespace vt::render {

namespace {

constexpr double kFullScale = 32767;
constexpr int kShortestWindow = 64;      // one buffer
constexpr int kLongDotWindow = 65536;    // 1.5 s
constexpr int kLongestWindow = 1 << 22;  // 95 s
constexpr float kSilenceDb = -200;
// The transform is zero-padded to four times the window, so that its bins lie a quarter of the
// main lobe's half-width apart and a pixel row between two of them reads close to the window's
// true response (with bins one window apart, a row a neighbour away read 10 dB too loud).
constexpr int kZeroPadding = 4;

int nextPowerOfTwo(int64_t n) {
  // p would overflow for n above 2^30; the longest window, 2^22, gives a padded transform of 2^24.
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

int spectrogramWindow(int64_t dotSamples, double spacingHz) {
  const double spacing = std::abs(spacingHz);
  const double needed = spacing > 0 ? std::min(kRowDistance / spacing * kSampleRateHz,
                                               static_cast<double>(kLongestWindow))
                                    : 0;
  const auto dot = static_cast<double>(dotSamples);
  // The 65536 limit binds only the dot's share. A 6 s dot asks for 66150 samples: with rows 4 Hz
  // apart (30319 needed) the window is 65536, with rows 1 Hz apart it is 121275.
  const double samples =
      std::min(std::max(needed, dot / 4), std::max<double>(kLongDotWindow, needed));
  return static_cast<int>(std::clamp<double>(samples, kShortestWindow, kLongestWindow));
}

Spectrogram::Spectrogram(const SpectrogramLayout& layout, int64_t streamAt)
    : layout_(layout),
      fftSize_(kZeroPadding * nextPowerOfTwo(layout.windowSamples)),
      window_(static_cast<size_t>(layout.windowSamples)),
      levels_(static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.rows), kSilenceDb),
      binMagnitudes_(static_cast<size_t>(fftSize_ / 2 + 1)) {
  heldStart_ = received_ = streamAt;
  for (int i = 0; i < layout.windowSamples; ++i) {
    // The half-sample offset makes the window symmetric about its middle.
    const double phase = 2 * std::numbers::pi * (i + 0.5) / layout.windowSamples;
    window_[static_cast<size_t>(i)] = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    windowSum_ += window_[static_cast<size_t>(i)];
  }
  in_ = fftw_alloc_real(static_cast<size_t>(fftSize_));
  out_ = fftw_alloc_complex(static_cast<size_t>(fftSize_ / 2 + 1));
  // The plan is tied to these two arrays, so they must stay in place as long as it is used.
  plan_ = fftw_plan_dft_r2c_1d(fftSize_, in_, static_cast<fftw_complex*>(out_), FFTW_ESTIMATE);
}

Spectrogram::~Spectrogram() {
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  // Memory from fftw_alloc has to go back through fftw_free.
  fftw_free(out_);
  fftw_free(in_);
}

int64_t Spectrogram::windowStart(int column) const {
  // The window is centred on the column's middle.
  const double centre =
      (column + 0.5) * static_cast<double>(layout_.totalSamples) / layout_.columns;
  // The first windows can begin before the stream: with 1000 samples per column and a window of
  // 4096, column 0 starts at 500 - 2048 = -1548.
  return layout_.startSample + static_cast<int64_t>(std::llround(centre)) -
         layout_.windowSamples / 2;
}

void Spectrogram::add(std::span<const int16_t> samples) {
  held_.insert(held_.end(), samples.begin(), samples.end());
  received_ += static_cast<int64_t>(samples.size());
  while (nextColumn_ < layout_.columns &&
         windowStart(nextColumn_) + layout_.windowSamples <= received_) {
    computeColumn(nextColumn_++);
  }
  // Keep what the next window still needs.
  const int64_t keepFrom =
      nextColumn_ < layout_.columns ? std::max<int64_t>(windowStart(nextColumn_), 0) : received_;
  if (keepFrom > heldStart_) {
    // Where the next window starts beyond the samples received, only what is held can be dropped.
    // heldStart_ moves by that same amount and so remains the position of held_[0].
    const auto drop = static_cast<size_t>(
        std::min<int64_t>(keepFrom - heldStart_, static_cast<int64_t>(held_.size())));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
    heldStart_ += static_cast<int64_t>(drop);
  }
}

void Spectrogram::finish() {
  while (nextColumn_ < layout_.columns) computeColumn(nextColumn_++);
}

void Spectrogram::computeColumn(int column) {
  const int64_t start = windowStart(column);
  // Clears the last column's input, since the loop skips places without a sample, and keeps the
  // padding at zero.
  std::fill(in_, in_ + fftSize_, 0.0);
  for (int i = 0; i < layout_.windowSamples; ++i) {
    const int64_t at = start + i - heldStart_;
    if (at < 0 || at >= static_cast<int64_t>(held_.size())) continue;  // before or after
    in_[i] = held_[static_cast<size_t>(at)] * window_[static_cast<size_t>(i)];
  }
  fftw_execute(static_cast<fftw_plan>(plan_));
  const auto* out = static_cast<const fftw_complex*>(out_);
  // A full-scale sine gives a peak of windowSum * 32767 / 2.
  const double scale = 2 / (windowSum_ * kFullScale);
  for (size_t k = 0; k < binMagnitudes_.size(); ++k) {
    binMagnitudes_[k] = std::hypot(out[k][0], out[k][1]) * scale;
  }
  const double binHz = static_cast<double>(kSampleRateHz) / fftSize_;
  for (int row = 0; row < layout_.rows; ++row) {
    const double hz =
        layout_.highHz - (row + 0.5) * (layout_.highHz - layout_.lowHz) / layout_.rows;
    const double bin = hz / binHz;
    // The upper limit leaves room for the bin at below + 1. Rows outside the transform's range
    // keep the silence level they were filled with.
    if (bin < 0 || bin >= static_cast<double>(binMagnitudes_.size() - 1)) continue;
    // With a transform of 32768 a bin is 1.346 Hz wide, so 1000 Hz falls at 743.04: bin 743 weighs
    // 0.96 and bin 744 0.04.
    const auto below = static_cast<size_t>(bin);
    const double part = bin - static_cast<double>(below);
    const double magnitude = binMagnitudes_[below] * (1 - part) + binMagnitudes_[below + 1] * part;
    // The logarithm of zero would be minus infinity, so pure silence gets a fixed floor.
    const float db = magnitude > 0 ? static_cast<float>(20 * std::log10(magnitude)) : kSilenceDb;
    levels_[static_cast<size_t>(row) * static_cast<size_t>(layout_.columns) +
            static_cast<size_t>(column)] = db;
    peakDb_ = std::max(peakDb_, db);
  }
}

}  // namespace vt::render
