// The dot timer's rule: what one tick of a transmission sets up for the dot that begins, as
// values. The window program's sequencer and the transmission core both step through a cycle
// with it; the one draws and keys the port from the result, the other times samples and keying.
#pragma once

#include <cstdint>
#include <optional>

#include "plan/tone_plan.h"
#include "tx/tone_synth.h"

namespace vt {

// What a tick asks of the transmitter's lines.
enum class PttRequest {
  None,
  Release,  // a dot past the pattern (not one of the cycle's last two)
  Key,      // one of the cycle's last two dots: keyed again ahead of dot 0
};

struct DotTick {
  int32_t dot = 0;  // the dot that begins: 0 .. the cycle's last dot
  // The synthesizer's frequency and gain from this dot on; empty: as they were (a dot past the
  // last one the plan holds, in a cycle longer than 600 dots).
  std::optional<float> toneFreqHz;
  std::optional<float> gain;
  PttRequest ptt = PttRequest::None;
  bool inPattern = false;  // the dot is one of the pattern's (0 .. dotCount - 1, at most 600)
};

// repeatDots as the cycle uses it, the cycle's last dot: at least 1. A cycle has this many
// dots plus one (dot 0).
int64_t cycleRepeatDots(const PlanParams& params);
// The dot timer's period: dotLengthMs, at least 1 ms.
int32_t dotPeriodMs(const PlanParams& params);

// The tick after dot `dotIndex` (0 .. the cycle's last dot) of `plan`.
DotTick nextDotTick(const TonePlan& plan, int32_t dotIndex);

// The synthesizer takes the tick's frequency and gain.
void applyDotTick(const DotTick& tick, ToneSynth& synth);

}  // namespace vt
