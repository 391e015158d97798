#include "tx/dot_tick.h"

#include <algorithm>

namespace vt {

namespace {

// Cycle and timer limits for values the parameter fields or a tone file can give. A repeat
// length below 1 runs as 1 (a cycle of dots 0 and 1, keyed at every tick): the tick's modulo
// and the progress scale then always have a divisor. A dot length below 1 ms runs at 1 ms.
constexpr int64_t kShortestRepeatDots = 1;
constexpr int32_t kShortestDotLengthMs = 1;

}  // namespace

int64_t cycleRepeatDots(const PlanParams& params) {
  return std::max<int64_t>(params.repeatDots, kShortestRepeatDots);
}

int32_t dotPeriodMs(const PlanParams& params) {
  return std::max(params.dotLengthMs, kShortestDotLengthMs);
}

DotTick nextDotTick(const TonePlan& plan, int32_t dotIndex) {
  // 64-bit arithmetic: the parameters are any 32-bit values the fields or a file gave.
  const int64_t repeatDots = cycleRepeatDots(plan.params);
  const int64_t dotCount = plan.params.dotCount;
  DotTick tick;
  tick.dot = static_cast<int32_t>((dotIndex + int64_t{1}) % (repeatDots + 1));
  // The last two dots of the cycle key the transmitter again ahead of dot 0.
  const bool keyUp = tick.dot >= repeatDots - 1;

  if (tick.dot <= kMaxDot) {
    const auto at = static_cast<size_t>(tick.dot);
    const float tone = plan.tones[at];
    if (tone != 0) {
      tick.toneFreqHz = toSingle(plan.rowFrequency(tone));
      tick.gain = toSingle(levelGain(plan.levels[at]));
    } else {
      // No tone: the synthesizer holds the phase and so a constant sample value.
      tick.toneFreqHz = 0;
      tick.gain = 1;
    }
    if (tick.dot > dotCount - 1) {
      // Past the pattern: silence and release, at every tick until the cycle turns. A key-up
      // tick keys the transmitter instead: releasing it first would drop the lines a moment.
      tick.gain = 0;
      if (!keyUp) tick.ptt = PttRequest::Release;
    } else {
      tick.inPattern = true;
    }
  }
  // Dots past the last one the plan holds (a cycle longer than 600 dots) change nothing above.

  if (keyUp) {
    tick.ptt = PttRequest::Key;
    tick.gain = 1;
  }
  return tick;
}

void applyDotTick(const DotTick& tick, ToneSynth& synth) {
  if (tick.toneFreqHz) synth.toneFreqHz = *tick.toneFreqHz;
  if (tick.gain) synth.gain = *tick.gain;
}

}  // namespace vt
