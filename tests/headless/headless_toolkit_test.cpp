// The headless toolkit's event loop, held to toolkit.h: posted messages before timer ticks, a
// wake from another thread runs its function on the loop's thread, and ending a window returns
// its modal loop at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_toolkit.h"

namespace vt::headless {
namespace {

TEST(HeadlessToolkit, PostedMessagesComeBeforeATickAndTheLoopEndsWithItsWindow) {
  HeadlessToolkit toolkit;
  const plat::WindowId window = toolkit.createDialog({});
  std::vector<std::string> seen;
  toolkit.beginModal(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id == plat::kMsgTimer) {
      seen.push_back("tick");
      toolkit.endDialog(w, 7);
    } else if (m.id == plat::kMsgWaveDone) {
      seen.push_back("posted " + std::to_string(m.lParam));
      // Posted from a handler: waits for the next round, still before the tick.
      if (m.lParam == 1) toolkit.postMessage(w, {plat::kMsgWaveDone, 0, 3});
    }
    return true;
  });
  toolkit.setTimer(window, 1, 1);
  toolkit.postMessage(window, {plat::kMsgWaveDone, 0, 1});
  toolkit.postMessage(window, {plat::kMsgWaveDone, 0, 2});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the tick is due already
  EXPECT_EQ(toolkit.runModalLoop(window), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"posted 1", "posted 2", "posted 3", "tick"}));
  EXPECT_FALSE(toolkit.exists(window));
}

TEST(HeadlessToolkit, AWakeFromAnotherThreadRunsOnTheLoopsThread) {
  HeadlessToolkit toolkit;
  const plat::WindowId window = toolkit.createDialog({});
  toolkit.beginModal(window, [](plat::WindowId, const plat::Message&) { return false; });
  const std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  auto channel = toolkit.createWakeChannel([&] {
    ranOn = std::this_thread::get_id();
    toolkit.endDialog(window, 0);
  });
  ASSERT_NE(channel, nullptr);
  std::thread other([&] { channel->wake(); });
  toolkit.runModalLoop(window);  // sleeps without a timer until the wake
  other.join();
  EXPECT_EQ(ranOn, loopThread);
}

// The sound device sets its channel to the time the next buffer is heard and relies on the
// loop to wake for it with nothing else due; a due tick runs every channel first.
TEST(HeadlessToolkit, ATimedChannelRunsOnceItsTimeHasComeAndBeforeATick) {
  HeadlessToolkit toolkit;
  const plat::WindowId window = toolkit.createDialog({});
  std::vector<std::string> seen;
  toolkit.beginModal(window, [&](plat::WindowId w, const plat::Message& m) {
    if (m.id != plat::kMsgTimer) return false;
    seen.push_back("tick");
    toolkit.endDialog(w, 0);
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration ranAfter{};
  std::unique_ptr<plat::TimedWakeChannel> channel;
  channel = toolkit.createTimedWakeChannel([&] {
    seen.push_back("channel");
    if (seen.size() == 1) {
      ranAfter = std::chrono::steady_clock::now() - start;
      toolkit.setTimer(window, 1, 1);
    }
  });
  ASSERT_NE(channel, nullptr);
  channel->wakeAfter(std::chrono::milliseconds(20));
  toolkit.runModalLoop(window);  // no timer and no wake: only the channel's time ends the sleep
  EXPECT_GE(ranAfter, std::chrono::milliseconds(20));
  EXPECT_EQ(seen, (std::vector<std::string>{"channel", "channel", "tick"}));
}

}  // namespace
}  // namespace vt::headless
