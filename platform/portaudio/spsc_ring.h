// A fixed-capacity single-producer single-consumer queue without locks or allocation after
// construction. One thread pushes, one other thread pops; each index is written by one side only
// and published with release/acquire, so an element is complete before the other side sees it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace vt::pa {

template <typename T, size_t Capacity>
class SpscRing {
  static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of 2");

 public:
  // Producer side. False when full (nothing is stored).
  bool push(const T& value) noexcept {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail & (Capacity - 1)] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer side. The oldest element without removing it, or nullptr when empty.
  const T* front() const noexcept {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head & (Capacity - 1)];
  }

  // Consumer side. Removes and returns the oldest element.
  std::optional<T> pop() noexcept {
    const T* first = front();
    if (first == nullptr) return std::nullopt;
    T value = *first;
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return value;
  }

 private:
  // Producer and consumer indexes on separate cache lines so the two threads do not share one.
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
  std::array<T, Capacity> slots_{};
};

}  // namespace vt::pa
