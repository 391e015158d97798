// The one schedule of every backend's timers: what a late tick does to the next one, in virtual
// microseconds.
#include "platform/timer_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vt::plat {
namespace {

constexpr TimerTable::Key kTimer{1, 0};

TEST(TimerTable, ALateTickRestartsThePeriodOnlyWhenLateByAStall) {
  struct Case {
    const char* name;
    int64_t periodUs;
    int64_t lateUs;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"on time", 100000, 0, false},
      {"a loaded machine's jitter at 100 ms", 100000, 2500, false},
      {"a quarter of the period is still jitter", 100000, 25000, false},
      {"past a quarter of the period", 100000, 25001, true},
      {"10-ms dots: 2.5 ms is jitter", 10000, 2500, false},
      {"10-ms dots: 2.999 ms is still jitter, below 3 ms", 10000, 2999, false},
      {"10-ms dots: 3 ms", 10000, 3000, true},
      {"1-ms timers: two periods late is below 3 ms", 1000, 2000, false},
      {"merged ticks: 1.5 periods", 40000, 60000, true},
  };
  for (const Case& c : cases) {
    TimerTable table;
    table.start(kTimer, c.periodUs, 0);
    const int64_t deliveredUs = c.periodUs + c.lateUs;
    table.collectDue(deliveredUs);
    const std::optional<TimerTable::Tick> tick = table.takeWaiting(deliveredUs);
    ASSERT_TRUE(tick) << c.name;
    EXPECT_EQ(tick->restarted, c.restarts) << c.name;
    // Restarted: a whole period from the delivery; otherwise the first time of the schedule
    // still ahead.
    int64_t expectUs = deliveredUs + c.periodUs;
    if (!c.restarts) {
      expectUs = 2 * c.periodUs;
      while (expectUs <= deliveredUs) expectUs += c.periodUs;
    }
    EXPECT_EQ(table.dueUs(kTimer), expectUs) << c.name;
  }
}

TEST(TimerTable, JitterNeverStretchesTheClockAndAStallLengthensOneDot) {
  TimerTable table;
  constexpr int64_t kPeriodUs = 10000;
  table.start(kTimer, kPeriodUs, 0);
  // 1000 ticks of 10-ms dots, each delivered up to 2.9 ms late in a repeating pattern.
  int64_t lastUs = 0;
  for (int i = 0; i < 1000; ++i) {
    lastUs = *table.dueUs(kTimer) + (i * 7919) % 2900;
    table.collectDue(lastUs);
    ASSERT_TRUE(table.takeWaiting(lastUs));
  }
  // The thousandth tick is due at 10 s: within 0.1 % (here exactly, less its own lateness).
  EXPECT_LE(*table.dueUs(kTimer), 1001 * kPeriodUs);
  EXPECT_GE(*table.dueUs(kTimer), 1001 * kPeriodUs);
  // A 35-ms stall: the late tick lengthens the dot it ends, and the next dot is whole.
  const int64_t stalledUs = *table.dueUs(kTimer) + 35000;
  table.collectDue(stalledUs);
  EXPECT_TRUE(table.takeWaiting(stalledUs)->restarted);
  EXPECT_EQ(*table.dueUs(kTimer), stalledUs + kPeriodUs);
}

TEST(TimerTable, WaitingTicksMergeComeInDueOrderAndDieWithTheirTimer) {
  TimerTable table;
  const TimerTable::Key a{1, 0}, b{1, 1}, other{2, 0};
  table.start(a, 30000, 0);
  table.start(b, 20000, 0);
  table.start(other, 20000, 0);
  table.collectDue(25000);  // b and other are due; a not yet
  table.collectDue(65000);  // a too; b's second and third ticks merge into its waiting one
  table.stopAll(2);         // other's waiting tick goes with its window
  EXPECT_EQ(table.takeWaiting(65000)->key, b);
  EXPECT_EQ(table.takeWaiting(65000)->key, a);
  EXPECT_FALSE(table.takeWaiting(65000));
  EXPECT_FALSE(table.anyWaiting());
  // A restart drops a tick that still waits and counts a whole period from then.
  table.collectDue(200000);
  table.start(a, 30000, 200000);
  EXPECT_EQ(table.takeWaiting(200000)->key, b);
  EXPECT_FALSE(table.takeWaiting(200000));
  EXPECT_EQ(table.dueUs(a), 230000);
}

}  // namespace
}  // namespace vt::plat
