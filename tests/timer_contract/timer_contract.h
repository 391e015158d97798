// The timer rules of toolkit.h, held against every backend: a tick yields to posted messages
// (those its own handler posted too) and comes after every wake channel's function; a tick late by
// a stall starts a whole period; stopping a timer drops a tick that still waits; timers due
// together each tick.
//
// A backend's test file defines a Backend type and instantiates the suite with it:
//   struct Backend {
//     plat::Toolkit& toolkit();
//     int64_t nowUs();                       // the backend's clock
//     void stallMs(int ms);                  // the user-interface thread busy for that long
//     void run(plat::WindowId, plat::WindowCallback);  // a modal show until the window ends
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, TimerContract, Backend);
//
// Real clocks run on a loaded machine: the checks bound only what the rules make certain (an
// order, a lower bound on a restarted period) and never how soon something comes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace vt::contract {

constexpr uint32_t kFirstOwn = 100;  // the tests' own posted messages count up from here

template <typename Backend>
class TimerContract : public ::testing::Test {
 protected:
  plat::WindowId newWindow() {
    plat::DialogSpec spec;
    spec.caption = "timer contract";
    spec.clientSize = {120, 60};
    return backend.toolkit().createDialog(spec);
  }
  Backend backend;
};

TYPED_TEST_SUITE_P(TimerContract);

TYPED_TEST_P(TimerContract, ATickYieldsToEveryPostedMessageAndComesAfterTheWakeChannels) {
  plat::Toolkit& tk = this->backend.toolkit();
  const plat::WindowId window = this->newWindow();
  std::vector<std::string> seen;
  int ticks = 0;
  bool channelPosted = false;
  std::unique_ptr<plat::WakeChannel> channel = tk.createWakeChannel([&] {
    // Never woken: it runs before every tick all the same, and what it posts comes first.
    if (ticks == 1 && !channelPosted) {
      channelPosted = true;
      seen.push_back("channel");
      tk.postMessage(window, {kFirstOwn + 9, 0, 0});
    }
  });
  ASSERT_NE(channel, nullptr);
  this->backend.run(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) {
      tk.setTimer(w, 0, 20);
    } else if (m.id == plat::kMsgTimer) {
      seen.push_back("tick " + std::to_string(++ticks));
      if (ticks == 1) {
        tk.postMessage(w, {kFirstOwn, 0, 0});
        tk.postMessage(w, {kFirstOwn + 1, 0, 0});
        this->backend.stallMs(60);  // the next tick falls due while these wait
      }
      if (ticks == 2) tk.endDialog(w, 0);
    } else if (m.id >= kFirstOwn) {
      seen.push_back("posted " + std::to_string(m.id - kFirstOwn));
      // Posted by a posted message's handler: still before the tick.
      if (m.id == kFirstOwn + 1) tk.postMessage(w, {kFirstOwn + 2, 0, 0});
    }
    return true;
  });
  // When the channel runs among the posted messages depends on when the backend sees the timer
  // fall due; what it posts still comes before the tick, and so do the posted messages, in order.
  std::vector<std::string> inOrder;
  for (const std::string& s : seen) {
    if (s != "channel" && s != "posted 9") inOrder.push_back(s);
  }
  EXPECT_EQ(inOrder,
            (std::vector<std::string>{"tick 1", "posted 0", "posted 1", "posted 2", "tick 2"}));
  const auto at = [&](const std::string& s) { return std::find(seen.begin(), seen.end(), s); };
  EXPECT_LT(at("channel"), at("posted 9"));
  EXPECT_LT(at("posted 9"), at("tick 2"));
}

TYPED_TEST_P(TimerContract, ATickLateByAStallStartsAWholePeriod) {
  plat::Toolkit& tk = this->backend.toolkit();
  const plat::WindowId window = this->newWindow();
  constexpr int kPeriodMs = 40;
  std::vector<int64_t> ticksUs;
  this->backend.run(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) tk.setTimer(w, 0, kPeriodMs);
    if (m.id != plat::kMsgTimer) return true;
    ticksUs.push_back(this->backend.nowUs());
    // Busy for one and a half periods: the next tick comes half a period late, a stall, and the
    // one after it must not come early to make up for it (on the old schedule: 20 ms later).
    if (ticksUs.size() == 1) this->backend.stallMs(kPeriodMs * 3 / 2);
    if (ticksUs.size() == 3) tk.endDialog(w, 0);
    return true;
  });
  ASSERT_EQ(ticksUs.size(), 3u);
  // Ticks merged while busy are lost: one late tick, then a whole period (less the system
  // timer's rounding to a millisecond).
  EXPECT_GE(ticksUs[1] - ticksUs[0], kPeriodMs * 3 / 2 * 1000);
  EXPECT_GE(ticksUs[2] - ticksUs[1], (kPeriodMs - 1) * 1000);
}

TYPED_TEST_P(TimerContract, StoppingATimerDropsItsWaitingTick) {
  plat::Toolkit& tk = this->backend.toolkit();
  const plat::WindowId window = this->newWindow();
  std::vector<std::string> seen;
  this->backend.run(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) {
      tk.setTimer(w, 0, 20);
    } else if (m.id == plat::kMsgTimer && m.wParam == 0) {
      seen.push_back("tick");
      tk.postMessage(w, {kFirstOwn, 0, 0});
      this->backend.stallMs(50);  // the next tick waits behind the posted message
    } else if (m.id == kFirstOwn) {
      seen.push_back("stop");
      tk.killTimer(w, 0);
      tk.setTimer(w, 1, 100);  // ends the test after five of the stopped timer's periods
    } else if (m.id == plat::kMsgTimer && m.wParam == 1) {
      seen.push_back("end");
      tk.endDialog(w, 0);
    }
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"tick", "stop", "end"}));
}

TYPED_TEST_P(TimerContract, TimersDueTogetherEachTick) {
  plat::Toolkit& tk = this->backend.toolkit();
  const plat::WindowId window = this->newWindow();
  std::vector<uint64_t> ticked;
  this->backend.run(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgInitDialog) {
      tk.setTimer(w, 0, 20);
      tk.setTimer(w, 1, 20);
      this->backend.stallMs(30);  // both fall due before the window runs
    } else if (m.id == plat::kMsgTimer) {
      // A timer whose tick waits is no posted message: the other one's tick must not wait for it.
      ticked.push_back(m.wParam);
      tk.killTimer(w, static_cast<int>(m.wParam));
      if (ticked.size() == 2) tk.endDialog(w, 0);
    }
    return true;
  });
  std::sort(ticked.begin(), ticked.end());
  EXPECT_EQ(ticked, (std::vector<uint64_t>{0, 1}));
}

REGISTER_TYPED_TEST_SUITE_P(TimerContract,
                            ATickYieldsToEveryPostedMessageAndComesAfterTheWakeChannels,
                            ATickLateByAStallStartsAWholePeriod, StoppingATimerDropsItsWaitingTick,
                            TimersDueTogetherEachTick);

}  // namespace vt::contract
