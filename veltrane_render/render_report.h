// What the summary says about a render: gathered from the stream as it passes, and written out
// with the warnings an operator wants before going on air.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plan/tone_plan.h"
#include "tx/transmission.h"
#include "veltrane_render/spectrogram_picture.h"

namespace vt::render {

class RenderReport final : public SoundSink {
 public:
  struct Dot {
    DotSound sound;
    int64_t samples = 0;
  };

  void dot(const DotSound& dot) override;
  void keying(const KeyingChange& change) override;
  void samples(std::span<const int16_t> samples) override;
  void endCycle();  // after each cycle

  const std::vector<Dot>& firstCycle() const { return firstCycle_; }
  int64_t firstCycleSamples() const { return firstCycleSamples_; }
  int64_t firstCycleKeyedSamples() const { return firstCycleKeyed_; }
  int64_t totalSamples() const { return position_; }
  // Every released stretch of the whole render, seconds from its start.
  std::vector<TimeSpan> releasedSpans() const;
  // The rows that sound in the first cycle, with the frequency the synthesizer was given for
  // each, in row order (a row outside 1..15 from a file is shown rounded down).
  std::vector<RowMark> sentRows(const TonePlan& plan) const;

 private:
  bool inFirstCycle() const { return cycles_ == 0; }
  std::vector<Dot> firstCycle_;
  int64_t firstCycleSamples_ = 0;
  int64_t firstCycleKeyed_ = 0;
  int64_t position_ = 0;
  int cycles_ = 0;
  bool keyed_ = false;
  std::vector<KeyingChange> changes_;
};

struct RenderFacts {
  std::string toneFile;
  int cycles = 1;
  int levelDb = -10;
  int64_t cycleDots = 0;
  int dotPeriodMs = 0;
};

// The summary for standard output: dots, cycle length, rows and frequencies, keyed time, then
// one "warning:" line per thing an operator would not want on air.
std::string summaryText(const TonePlan& plan, const RenderReport& report, const RenderFacts& facts);

// The rows of every dot 0..lastDot that has a tone and a level, each with its frequency as the
// sequencer computes it, in row order: known before the render, and never short of a row that
// sounds when lastDot is the cycle's last (the sequencer may key a dot past the pattern).
std::vector<RowMark> toneRows(const TonePlan& plan, int64_t lastDot);

}  // namespace vt::render
