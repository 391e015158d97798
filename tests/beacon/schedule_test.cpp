// Frame arithmetic and the clock-step watch, as plain values.
#include "beacon/schedule.h"

#include <gtest/gtest.h>

namespace vt::beacon {
namespace {

constexpr int64_t kMinuteUs = 60000000;

// A frame start qualifies when it is no earlier than nowUs plus leadUs, so the bound is inclusive.
// With a lead of 400000 us, minute 120 is still chosen exactly 400000 us ahead of it, and 1 us
// later the answer is minute 121.
TEST(BeaconSchedule, NextCycleIsTheFirstFrameThatLeavesItsLead) {
  const Frame minute{.lengthUs = kMinuteUs, .offsetUs = 0};
  const Frame tenWithOffset{.lengthUs = 10 * kMinuteUs, .offsetUs = 30000000};
  const Frame day{.lengthUs = 1440 * kMinuteUs, .offsetUs = 0};
  struct Case {
    const char* name;
    Frame frame;
    int64_t nowUs, leadUs, expectedUs;
  };
  // Times below zero must also round up to the later frame: with the offset, -1 lies between the
  // starts -570000000 and 30000000 and gives the second.
  const Case cases[] = {
      {"on a frame start, no lead", minute, 120 * kMinuteUs, 0, 120 * kMinuteUs},
      {"on a frame start, lead: the next one", minute, 120 * kMinuteUs, 1, 121 * kMinuteUs},
      {"lead ends on the frame", minute, 120 * kMinuteUs - 400000, 400000, 120 * kMinuteUs},
      {"lead 1 us short: the frame after", minute, 120 * kMinuteUs - 399999, 400000,
       121 * kMinuteUs},
      {"offset", tenWithOffset, 0, 0, 30000000},
      {"offset, just past", tenWithOffset, 30000001, 0, 10 * kMinuteUs + 30000000},
      {"a day", day, 1797854455000000, 2000000, 1797897600000000},
      {"before 1970", minute, -kMinuteUs - 5, 0, -kMinuteUs},
      {"before 1970, with offset", tenWithOffset, -1, 0, 30000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextCycleInstantUs(c.frame, c.nowUs, c.leadUs), c.expectedUs) << c.name;
  }
}

TEST(BeaconSchedule, AStepIsAChangeOfTheClocksDifferenceBeyondOneSecond) {
  ClockStepWatch watch;
  EXPECT_FALSE(watch.look(1000000000, 5));  // the first look only takes the difference
  // A time service slewing 500 ppm over 10 s moves it 5 ms: no step.
  EXPECT_FALSE(watch.look(1000000000 + 10005000, 10000005));
  EXPECT_FALSE(watch.look(1000000000 + 11005000 + 1000000, 11000005));  // exactly 1 s: slewed
  // The change is measured from the previous look, even though that one reported no step: the
  // difference goes from 1001004995 to 1302004995, hence 301000000.
  EXPECT_EQ(watch.look(1000000000 + 11205000 + 2000000 + 300000000, 11200005), 301000000);
  // The difference is the same as at the last look, so a step is reported only once.
  EXPECT_FALSE(watch.look(1000000000 + 11305000 + 2000000 + 300000000, 11300005));
  EXPECT_EQ(watch.look(1000000000 + 11405000 + 2000000 + 300000000 - 1500000, 11400005), -1500000);
  EXPECT_EQ(clockStepText(300000000), "the system clock was set ahead by 300.000 s");
  EXPECT_EQ(clockStepText(-1500000), "the system clock was set back by 1.500 s");
}

}  // namespace
}  // namespace vt::beacon
