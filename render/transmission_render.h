// What the window program sends for a tone plan, sample for sample and line change for line
// change. The window program itself (MainWindow, with its synthesizer, streamer, sequencer and
// PTT port) transmits on a simulated desktop whose virtual clock runs as fast as the processor
// allows; its wave device's samples and its serial lines are read back and handed on as one
// stream.
//
// The stream starts with the first sample of dot 1 of the first cycle (sample 0) and runs on
// cycle after cycle, each cycle being dots 1 .. the cycle's last dot, then dot 0, as the
// sequencer steps through them. Dot boundaries fall on the 64-sample buffer boundaries at which
// the streamer took up the tick's new frequency and gain. Keying changes are placed at the
// sample that was playing when the lines changed: the lines change at the tick, the sound
// 214.8 ms (the streamer's queue) later, so they do not fall on dot boundaries.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "plan/tone_plan.h"

namespace vt::render {

constexpr int kSampleRateHz = 44100;
// The output level control's range, dB relative to full scale; -10 dB at start-up.
constexpr int kLowestLevelDb = -100;
constexpr int kHighestLevelDb = 0;
constexpr int kStartLevelDb = -10;

// One dot of the stream as the sequencer set it up.
struct DotSound {
  int32_t dot = 0;          // the sequencer's dot number (0 .. the cycle's last dot)
  int64_t firstSample = 0;  // stream position of its first sample
  float freqHz = 0;         // what the synthesizer was given for it
  float gain = 0;           // linear, after the sequencer's rules (0 past the pattern)
};

// The transmitter's state from `sample` on: keyed while either line (DTR, RTS) is raised.
struct KeyingChange {
  int64_t sample = 0;
  bool keyed = false;
};

// Receives the stream in order: each dot and each keying change comes before the first sample
// it applies to; the samples come in consecutive pieces.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void dot(const DotSound& dot) = 0;
  virtual void keying(const KeyingChange& change) = 0;
  virtual void samples(std::span<const int16_t> samples) = 0;
};

class TransmissionRender {
 public:
  // Starts the transmission of `plan` (as "Turn On" does) with the output level control at
  // `levelDb` (clamped to its range, as the control clamps it) and the transmitter on a serial
  // port. Dot 0 of `plan` sounds as the window program sounds it: a loaded tone file leaves
  // it as start-up made it, with no tone.
  TransmissionRender(const TonePlan& plan, int levelDb);
  ~TransmissionRender();
  TransmissionRender(const TransmissionRender&) = delete;
  TransmissionRender& operator=(const TransmissionRender&) = delete;

  int64_t cycleDots() const;  // dots per cycle, dot 0 included
  int dotPeriodMs() const;    // the period the dot timer runs at
  // Samples of one cycle at the nominal dot period; a cycle's real length differs by less than
  // a buffer (64 samples). At most 2^62.
  int64_t nominalCycleSamples() const;

  // Hands the next whole cycle to `sink` and returns its length in samples. A dot shorter than
  // the time between two buffer boundaries can come with no sample of its own.
  int64_t renderCycle(SoundSink& sink);

 private:
  struct Program;
  // Virtual time up to the next tick (at most a second of it), the sound played meanwhile, and
  // the tick's dot once it has come.
  void step();
  void takeSound();  // the samples played and the lines changed since the last call
  // Hands the stream on up to position `until` (or as far as it has been played).
  void deliver(SoundSink& sink, int64_t until);

  std::unique_ptr<Program> program_;
  std::deque<DotSound> dots_;         // not yet handed on, in stream order
  std::deque<KeyingChange> keyings_;  // not yet handed on, in stream order
  std::vector<int16_t> samples_;      // played, not yet handed on
  int64_t samplesStart_ = 0;          // stream position of samples_.front()
  int64_t nextTickUs_ = 0;            // virtual time of the dot timer's next tick
  int64_t written_ = 0;               // samples the streamer has queued, from the first
  int64_t played_ = 0;                // samples the device has played, from the first
  int64_t streamOrigin_ = -1;         // played sample that is stream position 0; -1: not yet
  struct LineChange {
    int64_t timeUs;
    char line;  // 'D' or 'R'
    bool raised;
  };
  std::deque<LineChange> lineChanges_;  // taken from the port, not yet reached by the sound
  bool dtr_ = false, rts_ = false;
  bool keyed_ = false;               // the state last put into keyings_
  bool keyingStarted_ = false;       // the state at stream position 0 is in keyings_
  std::deque<int64_t> cycleStarts_;  // stream positions of dot 1 of the cycles not yet handed on
};

}  // namespace vt::render
