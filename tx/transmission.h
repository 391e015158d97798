// The transmission core: what the window program sends for a tone plan at an output level, as
// one timed stream of samples, dots and keying changes, pulled piece by piece. It needs no
// window, no device and no clock, and its memory does not depend on the length of a cycle.
//
// The stream is that of the window program on an ideal sound device, from "Turn On" at time 0:
// - The device plays 44100 samples a second without a gap: sample k of the device is heard at
//   floor(k * 1e6 / 44100) us.
// - The streamer queues 148 buffers of 64 samples at time 0 and refills each one the moment the
//   device hands it back, at the time its last sample ends. Buffer j (j >= 148) is therefore
//   filled at the hand-back of buffer j - 148.
// - The dot timer ticks at n * period (n = 1, 2, ...). A hand-back at the same instant as a tick
//   comes first (it is posted; a tick comes only when nothing is posted), so a buffer carries a
//   tick's frequency and gain when it is filled after the tick.
// - The transmitter is keyed at "Turn On"; a key-up changes the lines at its tick (see
//   keyingSample()), a release once the sound sent before its tick has been heard (see
//   releaseSample()), unless a key-up tick comes first.
//
// Positions. Stream position 0 is the first sample of dot 1 of the first cycle: the first
// sample of the first buffer filled after tick 1. Each cycle is dots 1 .. the cycle's last dot,
// then dot 0. A dot begins at the first sample of the first buffer filled after its tick, so
// dots begin on 64-sample boundaries; two ticks between two refills (dots shorter than a
// buffer) give two dots at one position. The sound before position 0 (the queue filled before
// tick 1) is silence and is not part of the stream.
//
// Marks. A pull hands on the marks at its position, then the samples up to the next mark:
// - the dots that begin there, in tick order, with the frequency and gain they sound at;
// - the keying change there: the transmitter's state from that sample on. Position 0 always
//   has one (the state the stream starts in); after it, only changes of state are marks.
// A dot 1 at a position where other dots end a cycle opens marks of its own: the dots before it
// come in a pull of their own that writes no samples, so that each cycle's marks come with it,
// and the keying change at that position comes with dot 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plan/tone_plan.h"
#include "tx/tone_synth.h"

namespace vt {

constexpr int kSampleRateHz = ToneSynth::kSampleRateHz;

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

// The transmitter's state from `sample` on.
struct KeyingChange {
  int64_t sample = 0;
  bool keyed = false;
};

// The marks at one stream position.
struct StreamMarks {
  std::vector<DotSound> dots;
  std::optional<KeyingChange> keying;
  bool startsCycle() const { return !dots.empty() && dots.front().dot == 1; }
};

// A stream handed on pull by pull, as Transmission hands it on (a copy of it computed ahead
// elsewhere behaves the same).
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual int64_t position() const = 0;  // samples pulled so far
  // The marks the next pull hands on (those at position() not yet handed on).
  virtual const StreamMarks& nextMarks() = 0;
  // Replaces `marks` with nextMarks(), then writes the samples that follow them into `out`, up
  // to its end or up to the next mark, whichever comes first, and returns their count: at
  // least 1, but 0 for the marks that end a cycle at the position where the next one begins
  // (see above). `out` must not be empty.
  virtual size_t pull(std::span<int16_t> out, StreamMarks& marks) = 0;
};

class Transmission final : public StreamSource {
 public:
  static constexpr int kQueuedBuffers = 148;
  static constexpr int kBufferSamples = ToneSynth::kSamplesPerBuffer;

  // The transmission of `plan` as "Turn On" starts it with the output level control at
  // `levelDb` (clamped to the control's range, as the control clamps it). Dot 0 of `plan`
  // sounds as the window program sounds it: a loaded tone file leaves it as start-up made it.
  Transmission(const TonePlan& plan, int levelDb);

  int64_t cycleDots() const;  // dots per cycle, dot 0 included
  int dotPeriodMs() const;    // the period the dot timer runs at
  // Samples of one cycle at the nominal dot period; a cycle's real length differs by less than
  // a buffer (64 samples). At most 2^62.
  int64_t nominalCycleSamples() const;

  int64_t position() const override { return position_; }
  const StreamMarks& nextMarks() override;
  size_t pull(std::span<int16_t> out, StreamMarks& marks) override;
  // Moves on from position() to `to` (both multiples of 64) as pulls would, without computing
  // the samples and handing on nothing: a copy made there goes on as this one would.
  void skipTo(int64_t to);

  // The rule for keying up: the lines change at tick n, and the transmitter's state applies from
  // the first sample of the device heard at or after that moment (a device sample, counted
  // from "Turn On"). The key-up is heard a queue (214.8 ms) ahead of the dot's sound.
  int64_t keyingSample(int64_t tick) const;
  // The rule for releasing: the lines drop at the device's hand-back of the last buffer filled
  // before tick n (the end of the pattern's last sound, a queue after the tick), that is at the
  // first sample of the buffer that carries tick n's dot. A key-up tick before that moment
  // cancels the release.
  int64_t releaseSample(int64_t tick) const;

 private:
  // The sequencer's state for one purpose: the sound takes the ticks as buffers are filled,
  // the keying as the device reaches their moments.
  struct Cursor {
    int32_t dot = 0;
    int64_t nextTick = 1;
  };
  int64_t tickUs(int64_t tick) const;
  // The device buffer that first carries tick n: the first one filled after it.
  int64_t bufferOfTick(int64_t tick) const;
  // The keying ticks and releases up to device sample `device`, in the transmitter's state.
  void takeKeyingTicks(int64_t device);
  void prepareMarks();  // the marks at position_, once
  void prepareNext();   // next_ from them
  void fillBuffer(int64_t buffer);
  int64_t nextKeyingSample() const;  // the next tick's keying sample, or a release before it

  TonePlan plan_;
  int32_t periodMs_;
  // A synthesizer that copies with its phase and settings (its published ones are of no use
  // here).
  struct Synth : ToneSynth {
    Synth() = default;
    Synth(const Synth& other) : ToneSynth() { *this = other; }
    Synth& operator=(const Synth& other) {
      phase = other.phase;
      toneFreqHz = other.toneFreqHz;
      gain = other.gain;
      outputLevel = other.outputLevel;
      amplitude = other.amplitude;
      return *this;
    }
  };
  Synth synth_;
  bool skipping_ = false;  // buffers advance the phase only
  int64_t origin_;         // device sample of stream position 0

  Cursor sound_;
  int64_t buffer_ = -1;  // device buffer in samples_
  std::array<int16_t, kBufferSamples> samples_{};

  Cursor keying_;
  bool keyed_ = true;                 // "Turn On" keys the transmitter
  std::optional<int64_t> releaseAt_;  // device sample of a release waiting for its sound
  std::optional<bool> keyedHandedOn_;

  int64_t position_ = 0;
  bool marksReady_ = false;
  std::vector<DotSound> dotsHere_;  // the dots at position_ not yet handed on
  std::optional<KeyingChange> keyingHere_;
  bool nextReady_ = false;
  StreamMarks next_;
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

// Hands the next whole cycle of `stream` to `sink` (its dots, keying changes and samples)
// and returns its length in samples. A dot shorter than the time between two buffer
// boundaries can come with no sample of its own.
int64_t readCycle(StreamSource& stream, SoundSink& sink);

}  // namespace vt
