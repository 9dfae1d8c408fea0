#pragma once
// A mutex for tasks: lock() suspends the task instead of blocking its thread, so the lock may
// be held across awaits. Waiters get the lock in the order they asked for it (FIFO): unlock
// hands it straight to the first waiter. A lock() cancelled while waiting (with_timeout)
// leaves the queue without taking the lock.

#include <memory>
#include <optional>
#include <utility>

#include "async/detail/park.h"
#include "async/task.h"

namespace morvo::async {

class AsyncMutex {
 public:
  // Holds the lock until destroyed (or moved from). Can be released on any thread.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    void release() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }
    AsyncMutex* mutex_;
  };

  AsyncMutex() : state_(std::make_shared<State>()) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Suspends until the lock is this task's. Cancellable while waiting.
  [[nodiscard]] Task<Guard> lock();

  // The lock when it is free now and nobody waits; no waiting.
  [[nodiscard]] std::optional<Guard> try_lock();

 private:
  struct State : detail::Parking {
    bool locked = false;  // guarded by mutex
  };
  void unlock();

  std::shared_ptr<State> state_;
};

// A value that tasks reach only through an AsyncMutex.
template <class T>
class AsyncLocked {
 public:
  class [[nodiscard]] Access {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    friend class AsyncLocked;
    Access(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    AsyncMutex::Guard guard_;
    T* value_;
  };

  AsyncLocked() = default;
  explicit AsyncLocked(T value) : value_(std::move(value)) {}

  [[nodiscard]] Task<Access> lock() { co_return Access(co_await mutex_.lock(), &value_); }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace morvo::async
