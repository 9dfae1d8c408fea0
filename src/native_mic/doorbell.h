#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace morvo::native_mic {

// Wakes one waiting thread without a lock: the real-time side rings after publishing into a
// lock-free ring, the other side waits with a bound. ring() never blocks, allocates or takes a
// lock (one atomic add, plus a futex wake only when someone waits); wait_for() sleeps in the
// kernel until a ring after `seen` or the timeout. A ring between reading ticket() and waiting
// is never lost: the wait returns at once.
class Doorbell {
 public:
  // The current ring count; pass it to wait_for() after finding nothing to do.
  [[nodiscard]] std::uint32_t ticket() const { return rings_.load(std::memory_order_seq_cst); }

  void ring() noexcept;

  // Waits until the ring count differs from `seen` or `timeout` has passed (spurious returns are
  // possible; the caller looks again).
  void wait_for(std::uint32_t seen, std::chrono::nanoseconds timeout) noexcept;

 private:
  std::atomic<std::uint32_t> rings_{0};
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace morvo::native_mic
