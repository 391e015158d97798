// The cycles of the transmission as the beacon queues them: pulled a piece at a time from the
// transmission core, a few seconds ahead of what is heard, so that memory does not depend on
// the length of a cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "plan/tone_plan.h"
#include "tx/transmission.h"

namespace vt::beacon {

// One piece of a cycle.
struct CyclePiece {
  size_t samples = 0;  // written; 0: the cycle has ended
  // The transmitter's state from the piece's first sample on, as the window program keys it:
  // given for a cycle's first piece and wherever it changes. A piece ends before a change.
  std::optional<bool> keyed;
  int64_t dotsBegun = 0;  // dots of the cycle that begin before the piece's end
};

class CycleSource {
 public:
  // `sameEveryCycle`: every cycle is the transmission's first one again (cycles on UTC
  // instants, with silence between them); otherwise the cycles follow one another as the
  // window program sends them, back to back.
  CycleSource(const TonePlan& plan, int levelDb, bool sameEveryCycle);

  void beginCycle();
  // The next piece of the cycle begun last: at most out.size() samples.
  CyclePiece next(std::span<int16_t> out);
  // The transmission starts afresh with the next cycle begun (dot 1 of its first cycle, as at
  // "Turn On"): after the sound has stopped, or with a pattern read again.
  void restart();
  void replace(const TonePlan& plan);

 private:
  TonePlan plan_;
  int levelDb_;
  bool sameEveryCycle_;
  std::unique_ptr<Transmission> transmission_;
  bool begun_ = false;  // the cycle has had its first piece
  bool keyed_ = true;   // the state from the end of the last piece on
  int64_t dotsBegun_ = 0;
  int64_t cyclesBegun_ = 0;
  bool fresh_ = false;  // the next cycle starts a fresh transmission
};

// How far ahead of dot 0 the window program keys the transmitter, in samples of sound: its
// key-up tick comes two dots before dot 0's tick, and each dot is heard a streamer's queue
// (148 buffers of 64 samples, 214.8 ms) after its tick.
int64_t keyUpLeadSamples(const TonePlan& plan);

}  // namespace vt::beacon
