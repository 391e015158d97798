/*
 * Rounds times up to a frame start in whole microseconds, and finds clock steps by comparing
 * successive differences between two clocks.
 */
#include "beacon/schedule.h"

#include <cinttypes>
#include <cstdio>

namespace vt::beacon {

int64_t frameStartAtOrAfter(const Frame& frame, int64_t earliestUtcUs) {
  const int64_t since = earliestUtcUs - frame.offsetUs;
  // Rounded up, for times before the epoch as well as after it.
  int64_t frames = since / frame.lengthUs;
  // Division truncates toward zero, so only a positive remainder needs the increment: with 60 s
  // frames, 61 s gives 1, then 2, while -61 s stays at -1.
  if (frames * frame.lengthUs < since) ++frames;
  return frames * frame.lengthUs + frame.offsetUs;
}

int64_t nextCycleInstantUs(const Frame& frame, int64_t nowUtcUs, int64_t leadUs) {
  return frameStartAtOrAfter(frame, nowUtcUs + leadUs);
}

std::optional<int64_t> ClockStepWatch::look(int64_t utcUs, int64_t monotonicUs) {
  const int64_t difference = utcUs - monotonicUs;
  const std::optional<int64_t> previous = differenceUs_;
  // Stored before the comparison, so one step is reported once.
  differenceUs_ = difference;
  if (!previous) return std::nullopt;
  const int64_t step = difference - *previous;
  if (step > kStepUs || step < -kStepUs) return step;
  return std::nullopt;
}

std::string clockStepText(int64_t stepUs) {
  const int64_t size = stepUs < 0 ? -stepUs : stepUs;
  char text[96];
  // Cut to whole milliseconds: 1500999 us prints as 1.500 s.
  std::snprintf(text, sizeof text, "the system clock was set %s by %" PRId64 ".%03" PRId64 " s",
                stepUs < 0 ? "back" : "ahead", size / 1000000, size / 1000 % 1000);
  return text;
}

}  // namespace vt::beacon
