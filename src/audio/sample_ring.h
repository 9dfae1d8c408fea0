#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace morvo::audio {

// Bounded, lock-free, single-producer single-consumer FIFO between two threads (for example a
// room task and the output device callback). SampleRing<T>::create(capacity) gives the two halves;
// each half is move-only and is used by one thread at a time. Where a half must be reachable from
// a record that several threads see, that record's own lock provides the single owner.
//
// Positions run over [0, 2 * capacity), so a full ring (distance == capacity) differs from an
// empty one (head == tail) without a spare slot. Each side writes only its own position with a
// release store after touching the slot, and reads the other side's with an acquire load only
// when its cached copy says full / empty / too few. Nothing allocates, locks or blocks after
// create(); elements still queued are destroyed with the last half.
//
// Elements: trivially copyable types (samples) are stored in place and support read_chunk();
// other types (mixer records) are stored in optional slots and are moved in and out.
// A default-constructed half holds no ring and may only be assigned to.
template <typename T>
class SampleRing {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  static constexpr bool kPlain = std::is_trivially_copyable_v<T>;
  using Slot = std::conditional_t<kPlain, T, std::optional<T>>;

  struct alignas(128) Block {
    explicit Block(std::size_t capacity_slots)
        : capacity(capacity_slots), slots(std::make_unique<Slot[]>(capacity_slots)) {}

    alignas(128) std::atomic<std::size_t> head{0};
    alignas(128) std::atomic<std::size_t> tail{0};
    alignas(128) const std::size_t capacity;
    const std::unique_ptr<Slot[]> slots;

    std::size_t distance(std::size_t from, std::size_t to) const {
      return from <= to ? to - from : 2 * capacity - from + to;
    }
    std::size_t advance(std::size_t pos, std::size_t n) const {
      return pos < 2 * capacity - n ? pos + n : pos + n - 2 * capacity;
    }
    std::size_t slot_index(std::size_t pos) const { return pos < capacity ? pos : pos - capacity; }
  };

 public:
  class Producer {
   public:
    Producer() = default;
    Producer(Producer&&) noexcept = default;
    Producer& operator=(Producer&&) noexcept = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    std::size_t capacity() const { return block_->capacity; }

    // Slots free right now (reads the consumer's position fresh).
    std::size_t free_slots() {
      cached_head_ = block_->head.load(std::memory_order_acquire);
      return block_->capacity - block_->distance(cached_head_, tail_);
    }

    // Appends one element; false when the ring is full. On false an rvalue argument is left
    // untouched, so the caller keeps the element.
    [[nodiscard]] bool push(const T& value) { return emplace_if_room(value); }
    [[nodiscard]] bool push(T&& value) { return emplace_if_room(std::move(value)); }

    // Room for the next n elements as two writable pieces in order (see Chunk); incomplete,
    // with both pieces empty, when fewer than n slots are free. Nothing becomes visible to the
    // consumer until publish().
    struct WriteChunk {
      std::span<T> first;
      std::span<T> second;
      bool complete = false;

      std::size_t size() const { return first.size() + second.size(); }
      T& operator[](std::size_t i) const {
        return i < first.size() ? first[i] : second[i - first.size()];
      }
    };
    WriteChunk write_chunk(std::size_t n) requires kPlain {
      Block& b = *block_;
      if (b.capacity - b.distance(cached_head_, tail_) < n) {
        cached_head_ = b.head.load(std::memory_order_acquire);
        if (b.capacity - b.distance(cached_head_, tail_) < n) return WriteChunk{};
      }
      const std::size_t start = b.slot_index(tail_);
      const std::size_t first_len = std::min(n, b.capacity - start);
      T* slots = b.slots.get();
      return WriteChunk{std::span<T>(slots + start, first_len), std::span<T>(slots, n - first_len),
                        true};
    }

    // Hands every element of a complete chunk from write_chunk() to the consumer at once.
    void publish(const WriteChunk& chunk) requires kPlain {
      assert(chunk.complete);
      tail_ = block_->advance(tail_, chunk.size());
      block_->tail.store(tail_, std::memory_order_release);
    }

   private:
    friend class SampleRing;
    explicit Producer(std::shared_ptr<Block> block) : block_(std::move(block)) {}

    template <typename U>
    bool emplace_if_room(U&& value) {
      Block& b = *block_;
      if (b.distance(cached_head_, tail_) == b.capacity) {
        cached_head_ = b.head.load(std::memory_order_acquire);
        if (b.distance(cached_head_, tail_) == b.capacity) return false;
      }
      if constexpr (kPlain) {
        b.slots[b.slot_index(tail_)] = std::forward<U>(value);
      } else {
        b.slots[b.slot_index(tail_)].emplace(std::forward<U>(value));
      }
      tail_ = b.advance(tail_, 1);
      b.tail.store(tail_, std::memory_order_release);
      return true;
    }

    std::shared_ptr<Block> block_;
    std::size_t cached_head_ = 0;
    std::size_t tail_ = 0;
  };

  // A view of the next elements of the ring as two contiguous pieces, in order: the first from
  // the head's slot towards the end of the storage, the second from the start. When fewer than
  // the asked count are queued ("too few"), complete is false, both pieces are empty and
  // `available` says how many are. Valid until the consumer commits or reads again.
  struct Chunk {
    std::span<const T> first;
    std::span<const T> second;
    std::size_t available = 0;
    bool complete = false;

    std::size_t size() const { return first.size() + second.size(); }
    const T& operator[](std::size_t i) const {
      return i < first.size() ? first[i] : second[i - first.size()];
    }
  };

  class Consumer {
   public:
    Consumer() = default;
    Consumer(Consumer&&) noexcept = default;
    Consumer& operator=(Consumer&&) noexcept = default;
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    std::size_t capacity() const { return block_->capacity; }

    // Elements queued right now (reads the producer's position fresh).
    std::size_t available() {
      cached_tail_ = block_->tail.load(std::memory_order_acquire);
      return block_->distance(head_, cached_tail_);
    }

    // Removes and returns the oldest element; empty when none is queued.
    std::optional<T> pop() {
      Block& b = *block_;
      if (head_ == cached_tail_) {
        cached_tail_ = b.tail.load(std::memory_order_acquire);
        if (head_ == cached_tail_) return std::nullopt;
      }
      Slot& slot = b.slots[b.slot_index(head_)];
      std::optional<T> out;
      if constexpr (kPlain) {
        out.emplace(slot);
      } else {
        out.emplace(std::move(*slot));
        slot.reset();
      }
      head_ = b.advance(head_, 1);
      b.head.store(head_, std::memory_order_release);
      return out;
    }

    // Views the next n elements without copying; see Chunk. Consumes nothing until commit().
    Chunk read_chunk(std::size_t n) requires kPlain {
      Block& b = *block_;
      std::size_t queued = b.distance(head_, cached_tail_);
      if (queued < n) {
        cached_tail_ = b.tail.load(std::memory_order_acquire);
        queued = b.distance(head_, cached_tail_);
        if (queued < n) return Chunk{{}, {}, queued, false};
      }
      const std::size_t start = b.slot_index(head_);
      const std::size_t first_len = std::min(n, b.capacity - start);
      const T* slots = b.slots.get();
      return Chunk{std::span<const T>(slots + start, first_len),
                   std::span<const T>(slots, n - first_len), queued, true};
    }

    // Consumes every element of a complete chunk from read_chunk() at once.
    void commit(const Chunk& chunk) requires kPlain {
      assert(chunk.complete && chunk.size() <= block_->distance(head_, cached_tail_));
      head_ = block_->advance(head_, chunk.size());
      block_->head.store(head_, std::memory_order_release);
    }

    // Consumes the oldest n elements unread; n at most what available() last said.
    void skip(std::size_t n) requires kPlain {
      assert(n <= block_->distance(head_, cached_tail_));
      head_ = block_->advance(head_, n);
      block_->head.store(head_, std::memory_order_release);
    }

   private:
    friend class SampleRing;
    explicit Consumer(std::shared_ptr<Block> block) : block_(std::move(block)) {}

    std::shared_ptr<Block> block_;
    std::size_t head_ = 0;
    std::size_t cached_tail_ = 0;
  };

  struct Halves {
    Producer producer;
    Consumer consumer;
  };

  // Allocates the ring; the only allocation it ever makes. capacity must be at least 1.
  static Halves create(std::size_t capacity) {
    assert(capacity >= 1);
    auto block = std::make_shared<Block>(capacity);
    return Halves{Producer(block), Consumer(block)};
  }
};

// The ring of 16-bit samples: remote-track queues and the echo canceller's reverse ring.
using Int16Ring = SampleRing<std::int16_t>;

// The same design carrying the playback mixer's command and garbage records.
template <typename Record>
using CommandRing = SampleRing<Record>;

}  // namespace morvo::audio
