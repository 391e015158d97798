/*
 * Hands stamped tone settings from a writer thread to a reader thread without locks. back_,
 * middle_ and front_ hold three different slot numbers at all times, so the slot being written is
 * not the one being read. A snapshot the reader never took may be overwritten, because the next
 * one carries the history too.
 */
#include "tx/published_tone.h"

#include <algorithm>

namespace vt {

static_assert(std::atomic<uint8_t>::is_always_lock_free);

PublishedTone::PublishedTone(const ToneSettings& initial) {
  composed_.newestFirst[0].settings = initial;
  // Every slot is filled, since the reader may ask before the first publication.
  for (Snapshot& slot : slots_) slot.newestFirst[0].settings = initial;
}

void PublishedTone::publish(const ToneSettings& settings, int64_t atUs) noexcept {
  const Stamped& last = composed_.newestFirst[0];
  if (settings == last.settings) return;
  // Shifts from the back because the ranges overlap; with 16 entries held, 15 move and the oldest
  // drops out.
  std::copy_backward(composed_.newestFirst.begin(),
                     composed_.newestFirst.begin() + std::min(composed_.count, kHistory - 1),
                     composed_.newestFirst.begin() + std::min(composed_.count + 1, kHistory));
  composed_.count = std::min(composed_.count + 1, kHistory);
  // Stamps never decrease, which the newest-first search in settingsAt relies on.
  composed_.newestFirst[0] = {settings, std::max(atUs, last.atUs)};
  slots_[back_] = composed_;
  // Release: the slot is complete before the reader can take it; acquire: the slot coming back
  // is no longer read.
  back_ = middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel) &
          kIndexMask;
}

ToneSettings PublishedTone::settingsAt(int64_t heardAtUs) noexcept {
  // Swapping without a fresh mark would fetch back an older slot.
  if ((middle_.load(std::memory_order_relaxed) & kFresh) != 0) {
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
  }
  const Snapshot& s = slots_[front_];
  // With stamps 300, 200 and 100, a buffer heard at 250 gets the settings of 200.
  for (int i = 0; i < s.count; ++i) {
    if (s.newestFirst[static_cast<size_t>(i)].atUs <= heardAtUs) {
      return s.newestFirst[static_cast<size_t>(i)].settings;
    }
  }
  return s.newestFirst[static_cast<size_t>(s.count - 1)].settings;
}

}  // namespace vt
