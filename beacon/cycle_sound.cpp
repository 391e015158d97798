/*
 * Cuts a running transmission into cycles, and cycles into pieces of constant keying. beginCycle
 * opens a cycle, then next() peeks at the coming marks before each pull until it gives 0 samples.
 * restart and replace only set a flag, so the cycle in progress plays on unchanged.
 */
#include "beacon/cycle_sound.h"

#include "tx/dot_tick.h"

namespace vt::beacon {

CycleSource::CycleSource(const TonePlan& plan, int levelDb, bool sameEveryCycle)
    : plan_(plan),
      levelDb_(levelDb),
      sameEveryCycle_(sameEveryCycle),
      transmission_(std::make_unique<Transmission>(plan, levelDb)) {}

void CycleSource::beginCycle() {
  // The first cycle uses the constructor's transmission; back to back, later cycles keep pulling
  // from it.
  if (fresh_ || (sameEveryCycle_ && cyclesBegun_ > 0)) {
    transmission_ = std::make_unique<Transmission>(plan_, levelDb_);
  }
  fresh_ = false;
  ++cyclesBegun_;
  begun_ = false;
  dotsBegun_ = 0;
}

CyclePiece CycleSource::next(std::span<int16_t> out) {
  CyclePiece piece;
  StreamMarks marks;
  while (piece.samples < out.size()) {
    const StreamMarks& coming = transmission_->nextMarks();
    // Left unpulled, so further calls give 0 samples until beginCycle clears begun_.
    if (begun_ && coming.startsCycle()) break;      // the next cycle's
    if (piece.samples > 0 && coming.keying) break;  // a change ends the piece
    const size_t count = transmission_->pull(out.subspan(piece.samples), marks);
    if (marks.keying) keyed_ = marks.keying->keyed;
    // keyed_ outlives a cycle, so a first piece without a keying mark still reports the state.
    if (!begun_ || (marks.keying && piece.samples == 0)) piece.keyed = keyed_;
    begun_ = true;
    // Dots at the very end of a cycle come with no sample of their own and are not counted.
    if (count > 0) dotsBegun_ += static_cast<int64_t>(marks.dots.size());
    piece.samples += count;
  }
  piece.dotsBegun = dotsBegun_;
  return piece;
}

void CycleSource::restart() {
  fresh_ = true;
}

void CycleSource::replace(const TonePlan& plan) {
  plan_ = plan;
  fresh_ = true;
}

int64_t keyUpLeadSamples(const TonePlan& plan) {
  constexpr int64_t queueSamples =
      int64_t{Transmission::kQueuedBuffers} * Transmission::kBufferSamples;
  // With 100 ms dots: 2 * 100 * 44100 / 1000 = 8820, plus 148 * 64 = 9472, gives 18292.
  return 2 * int64_t{dotPeriodMs(plan.params)} * kSampleRateHz / 1000 + queueSamples;
}

}  // namespace vt::beacon
