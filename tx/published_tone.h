// The synthesizer's settings as the user-interface thread publishes them, for the thread that
// fills the sound device's buffers (the device's own audio thread while it streams).
//
// Each publication is stamped with the time it was made, on the device's clock, and the filler
// asks for the settings as they stood when the buffer it refills was heard. So a buffer is filled
// with the dot that was current when the buffer before it in the queue went out, however late the
// device's thread gets round to it (a host that takes its samples in bursts refills several
// buffers at once), exactly as when the user-interface thread refilled each buffer the moment it
// was heard. And when the user-interface thread is busy nothing new is published: every buffer
// heard meanwhile is filled with what it published last.
//
// One writer thread, one reader thread at a time, neither ever waits: the settings travel in a
// triple buffer (the writer composes the next snapshot in a slot of its own and swaps it with the
// middle one; the reader swaps the middle one with its own when a fresh one is there). A snapshot
// keeps the last kHistory publications, enough for every change between a buffer being heard and
// its refill; a buffer heard before all of them (more changes than that within one refill's lag)
// takes the oldest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace vt {

struct ToneSettings {
  float freqHz = 0.0f;
  float gain = 1.0f;  // linear
  int32_t amplitude = 0;
  bool operator==(const ToneSettings&) const = default;
};

class PublishedTone {
 public:
  static constexpr int kHistory = 16;

  explicit PublishedTone(const ToneSettings& initial);

  // Writer thread: `settings` hold from `atUs` on. Settings equal to the last ones publish
  // nothing; a stamp before the last one's counts as the last one's.
  void publish(const ToneSettings& settings, int64_t atUs) noexcept;

  // Reader thread: the settings last published at or before `heardAtUs`.
  ToneSettings settingsAt(int64_t heardAtUs) noexcept;

 private:
  struct Stamped {
    ToneSettings settings;
    int64_t atUs = std::numeric_limits<int64_t>::min();
  };
  struct Snapshot {
    std::array<Stamped, kHistory> newestFirst{};
    int count = 1;
  };
  static constexpr uint8_t kIndexMask = 3;
  static constexpr uint8_t kFresh = 4;

  std::array<Snapshot, 3> slots_{};
  Snapshot composed_;  // writer: the history as last published
  uint8_t back_ = 0;   // writer's slot
  alignas(64) std::atomic<uint8_t> middle_{1};
  alignas(64) uint8_t front_ = 2;  // reader's slot
};

}  // namespace vt
