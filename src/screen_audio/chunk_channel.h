#pragma once

// The chunks of an audio share, from the capture thread to the pump. Each chunk is 10 ms of
// 48 kHz stereo (960 interleaved samples). At most `capacity` chunks wait (about half a second
// by default); a send beyond that drops the oldest, so a stalled pump cannot grow memory
// without bound while the capture runs on. The sender never waits.
//
// - send() returns false when the receiver is gone; the chunk is dropped.
// - recv() returns chunks in order and an empty optional once the sender is gone and the queue
//   is drained. Destroying the receiver releases the queued chunks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "async/detail/park.h"
#include "async/task.h"

namespace morvo::screen_audio {

using Chunk = std::vector<std::int16_t>;

inline constexpr std::size_t kChunkSamples = 960;    // 480 frames x 2 channels
inline constexpr std::size_t kMaxQueuedChunks = 50;  // 0.5 s

namespace detail {
struct ChunkChannelState : async::detail::Parking {
  std::deque<Chunk> queue;     // guarded by mutex
  std::size_t capacity = 0;    // fixed at creation
  std::size_t dropped = 0;     // guarded by mutex
  bool sender_alive = true;    // guarded by mutex
  bool receiver_alive = true;  // guarded by mutex
};
}  // namespace detail

class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<detail::ChunkChannelState> state)
      : state_(std::move(state)) {}
  ChunkSender(ChunkSender&&) noexcept = default;
  ChunkSender& operator=(ChunkSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChunkSender(const ChunkSender&) = delete;
  ChunkSender& operator=(const ChunkSender&) = delete;
  ~ChunkSender() { drop(); }

  // Queues the chunk, dropping the oldest one when `capacity` already wait; false (chunk
  // dropped) when the receiver is gone.
  bool send(Chunk chunk) {
    std::unique_ptr<async::detail::Completion> waiter;
    Chunk oldest;  // released outside the lock
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      if (state_->queue.size() >= state_->capacity) {
        oldest = std::move(state_->queue.front());
        state_->queue.pop_front();
        ++state_->dropped;
      }
      state_->queue.push_back(std::move(chunk));
      waiter = state_->waiters.pop_front();
    }
    if (waiter) waiter->complete({});
    return true;
  }

 private:
  void drop() {
    if (!state_) return;
    std::unique_ptr<async::detail::Completion> waiter;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      waiter = state_->waiters.pop_front();
    }
    if (waiter) waiter->complete({});
    state_.reset();
  }

  std::shared_ptr<detail::ChunkChannelState> state_;
};

class ChunkReceiver {
 public:
  explicit ChunkReceiver(std::shared_ptr<detail::ChunkChannelState> state)
      : state_(std::move(state)) {}
  ChunkReceiver(ChunkReceiver&&) noexcept = default;
  ChunkReceiver& operator=(ChunkReceiver&&) = delete;
  ChunkReceiver(const ChunkReceiver&) = delete;
  ChunkReceiver& operator=(const ChunkReceiver&) = delete;
  ~ChunkReceiver() { close(); }

  // The next chunk; empty once the sender is gone and nothing is queued. Cancellable.
  [[nodiscard]] async::Task<std::optional<Chunk>> recv() {
    auto& state = *state_;
    for (;;) {
      {
        std::lock_guard lock(state.mutex);
        if (!state.queue.empty()) {
          std::optional<Chunk> chunk(std::move(state.queue.front()));
          state.queue.pop_front();
          co_return chunk;
        }
        if (!state.sender_alive) co_return std::nullopt;
      }
      co_await async::detail::park(
          state_, [&state] { return !state.queue.empty() || !state.sender_alive; });
    }
  }

  // Chunks dropped so far because the queue was full.
  [[nodiscard]] std::size_t dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
  }
  [[nodiscard]] std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<Chunk> released;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      released.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChunkChannelState> state_;
};

inline std::pair<ChunkSender, ChunkReceiver> chunk_channel(
    std::size_t capacity = kMaxQueuedChunks) {
  auto state = std::make_shared<detail::ChunkChannelState>();
  state->capacity = capacity < 1 ? 1 : capacity;
  return {ChunkSender(state), ChunkReceiver(state)};
}

}  // namespace morvo::screen_audio
