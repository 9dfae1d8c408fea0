#include "native_mic/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace morvo::native_mic {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

long futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, timeout, nullptr,
                 0);
}

}  // namespace

void Doorbell::ring() noexcept {
  // Sequentially consistent on both sides: either the waiter sees the new count before it
  // sleeps, or this sees the waiter and wakes it.
  rings_.fetch_add(1, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) != 0) futex(rings_, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void Doorbell::wait_for(std::uint32_t seen, std::chrono::nanoseconds timeout) noexcept {
  if (timeout <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec relative{.tv_sec = static_cast<time_t>(seconds.count()),
                          .tv_nsec = static_cast<long>((timeout - seconds).count())};
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  // The kernel sleeps only while the count still equals `seen`.
  if (rings_.load(std::memory_order_seq_cst) == seen)
    futex(rings_, FUTEX_WAIT_PRIVATE, seen, &relative);
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace morvo::native_mic
