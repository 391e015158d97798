// The settings the device's thread refills with: the ones published by the time a buffer was
// heard, whole, whatever the two threads do at once.
#include "tx/published_tone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vt {
namespace {

ToneSettings numbered(int n) {
  return {static_cast<float>(n), static_cast<float>(n), n};
}

TEST(PublishedToneTest, GivesTheSettingsPublishedByTheTimeABufferWasHeard) {
  PublishedTone tone(numbered(0));
  tone.publish(numbered(1), 100);
  tone.publish(numbered(1), 150);  // unchanged: no new entry, 1 still holds from 100
  tone.publish(numbered(2), 200);
  tone.publish(numbered(3), 180);  // stamped before the last one: holds from 200 too
  const struct {
    int64_t heardAtUs;
    int expected;
  } cases[] = {{-5, 0}, {99, 0}, {100, 1}, {160, 1}, {199, 1}, {200, 3}, {1'000'000, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(tone.settingsAt(c.heardAtUs), numbered(c.expected)) << "heard at " << c.heardAtUs;
  }
}

TEST(PublishedToneTest, ABufferHeardBeforeTheWholeHistoryTakesTheOldestKept) {
  PublishedTone tone(numbered(0));
  constexpr int kMany = PublishedTone::kHistory + 5;
  for (int n = 1; n <= kMany; ++n) tone.publish(numbered(n), 10 * n);
  EXPECT_EQ(tone.settingsAt(0), numbered(kMany - PublishedTone::kHistory + 1));
  EXPECT_EQ(tone.settingsAt(10 * kMany - 1), numbered(kMany - 1));
  EXPECT_EQ(tone.settingsAt(10 * kMany), numbered(kMany));
}

// One thread publishes as fast as it can, another reads as fast as it can: every read is one
// publication whole (never a frequency of one and a gain of another), and reads for a later
// time never go back.
TEST(PublishedToneTest, ReadsAreWholeAndInOrderWhileTheWriterRuns) {
  PublishedTone tone(numbered(0));
  constexpr int kPublications = 200'000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 1; n <= kPublications; ++n) tone.publish(numbered(n), n);
    done.store(true);
  });
  int last = 0;
  int torn = 0, backwards = 0;
  for (int64_t reads = 0; !done.load() || reads < 1000; ++reads) {
    const ToneSettings s = tone.settingsAt(kPublications);
    if (s.freqHz != static_cast<float>(s.amplitude) || s.gain != s.freqHz) ++torn;
    if (s.amplitude < last) ++backwards;
    last = s.amplitude;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(tone.settingsAt(kPublications), numbered(kPublications));
}

}  // namespace
}  // namespace vt
