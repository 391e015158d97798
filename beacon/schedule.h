// Where the beacon's cycles go on the system clock. Every cycle's instant is worked out afresh
// from the clock as it reads when that cycle is placed, so that a clock that has been set (a
// board without a real-time clock stepped by its time service minutes after boot) moves the
// very next cycle onto the new time and no error is ever carried from one cycle to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::beacon {

// Cycles start on UTC instants lengthUs apart, counted from 1970-01-01 00:00 UTC, plus offsetUs
// (0 <= offsetUs < lengthUs).
struct Frame {
  int64_t lengthUs = 60000000;
  int64_t offsetUs = 0;
};

// The longest frame --align takes: one day.
constexpr int kLongestFrameMinutes = 1440;

// The first frame start at or after `earliestUtcUs` (which may be before 1970).
int64_t frameStartAtOrAfter(const Frame& frame, int64_t earliestUtcUs);

// The instant of the next cycle: the first frame start that leaves at least `leadUs` from
// `nowUtcUs` for the key-up ahead of dot 1. A frame that comes sooner is passed over, never
// started late or with a shortened lead.
int64_t nextCycleInstantUs(const Frame& frame, int64_t nowUtcUs, int64_t leadUs);

// Watches the system clock against the monotonic clock. A time service slews the system clock
// by at most 0.5 ms a second; a change of the two clocks' difference by more than kStepUs between
// two looks is the clock being set.
class ClockStepWatch {
 public:
  static constexpr int64_t kStepUs = 1000000;
  // The step since the previous look in microseconds (positive: the clock was set ahead), or
  // nothing. The first look only takes the difference.
  std::optional<int64_t> look(int64_t utcUs, int64_t monotonicUs);

 private:
  std::optional<int64_t> differenceUs_;
};

// "the system clock was set ahead by 300.000 s" / "... back by 1.500 s"
std::string clockStepText(int64_t stepUs);

}  // namespace vt::beacon
