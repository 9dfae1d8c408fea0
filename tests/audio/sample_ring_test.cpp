/*
 * Checks a bounded queue whose producer and consumer halves can live on different threads. create
 * returns the two halves; push refuses when the ring is full, pop returns an empty optional when
 * there is nothing, and read_chunk shows queued samples in place until commit consumes them. The
 * single-threaded tests cover capacity, wrapping, chunk splits and the ownership of records. The
 * two stress tests then run one thread per half and check that each element arrives once and in
 * order.
 */
#include "audio/sample_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace morvo::audio {
namespace {

class RingCapacity : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RingCapacity, HoldsExactlyCapacityThenReportsFullAndKeepsTheElement) {
  const std::size_t c = GetParam();
  auto [producer, consumer] = SampleRing<int>::create(c);
  for (std::size_t i = 0; i < c; ++i) ASSERT_TRUE(producer.push(static_cast<int>(i)));
  EXPECT_EQ(producer.free_slots(), 0u);
  EXPECT_FALSE(producer.push(-1));
  EXPECT_EQ(consumer.available(), c);

  EXPECT_EQ(consumer.pop(), 0);
  // The pop freed one slot, so one push succeeds and the next is refused. The refused -1 and 1001
  // must not turn up in the pops below.
  EXPECT_TRUE(producer.push(1000));
  EXPECT_FALSE(producer.push(1001));
  for (std::size_t i = 1; i < c; ++i) EXPECT_EQ(consumer.pop(), static_cast<int>(i));
  EXPECT_EQ(consumer.pop(), 1000);
  EXPECT_EQ(consumer.pop(), std::nullopt);
}

TEST_P(RingCapacity, PositionsWrapAfterTwiceTheCapacityAndTheRingBehavesAsNew) {
  const std::size_t c = GetParam();
  auto [producer, consumer] = SampleRing<int>::create(c);
  EXPECT_EQ(consumer.pop(), std::nullopt);
  int next_in = 0;
  int next_out = 0;
  // Three full laps in uneven steps so every slot and both position halves are crossed.
  for (int lap = 0; lap < 6; ++lap) {
    // Each pass moves both ends by c, so passes alternate between the two halves of a position
    // range of 2c. Filling and emptying completely each time tests that full and empty stay
    // distinct in both halves.
    for (std::size_t i = 0; i < c; ++i) ASSERT_TRUE(producer.push(next_in++));
    ASSERT_FALSE(producer.push(-1));
    for (std::size_t i = 0; i < c; ++i) ASSERT_EQ(consumer.pop(), next_out++);
    ASSERT_EQ(consumer.pop(), std::nullopt);
    ASSERT_EQ(producer.free_slots(), c);
  }
}

// Capacity 1 makes a single element both the first and the last. The others are not powers of two,
// so slots cannot be found by masking a position.
INSTANTIATE_TEST_SUITE_P(Capacities, RingCapacity, ::testing::Values(1u, 3u, 480u, 19200u));

TEST(SampleRing, ExtremeSamplesComeOutUnchangedAndInOrder) {
  auto [producer, consumer] = Int16Ring::create(8);
  const std::vector<std::int16_t> values{-32768, 32767, 0, -1, 1, 12345};
  for (auto v : values) ASSERT_TRUE(producer.push(v));
  for (auto v : values) EXPECT_EQ(consumer.pop(), v);
}

// With the head at consumed_before % capacity, the first piece is the smaller of n and the slots
// left before the end of the storage, and the second is the rest. For {8, 13, 8, 8} the head is at
// 5, giving 3 and then 5.
struct ChunkCase {
  std::size_t capacity;
  std::size_t consumed_before;  // moves the head this far before the chunk
  std::size_t queued;           // elements queued when reading
  std::size_t n;
  std::size_t expect_first;
  std::size_t expect_second;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << "capacity " << c.capacity << ", consumed " << c.consumed_before << ", queued " << c.queued
      << ", chunk " << c.n;
}

class RingChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(RingChunk, ViewsTheNextElementsInTwoPiecesAndCommitConsumesThemAll) {
  const ChunkCase& tc = GetParam();
  auto [producer, consumer] = Int16Ring::create(tc.capacity);
  std::int16_t next_in = 0;
  // Each element is popped straight after its push, so the head can move past the capacity without
  // the ring filling up.
  for (std::size_t i = 0; i < tc.consumed_before; ++i) {
    ASSERT_TRUE(producer.push(next_in++));
    // This tests whether the optional holds a value, so a popped 0 passes.
    ASSERT_TRUE(consumer.pop());
  }
  const std::int16_t first_value = next_in;
  for (std::size_t i = 0; i < tc.queued; ++i) ASSERT_TRUE(producer.push(next_in++));

  const auto chunk = consumer.read_chunk(tc.n);
  ASSERT_TRUE(chunk.complete);
  EXPECT_EQ(chunk.first.size(), tc.expect_first);
  EXPECT_EQ(chunk.second.size(), tc.expect_second);
  for (std::size_t i = 0; i < tc.n; ++i) EXPECT_EQ(chunk[i], first_value + static_cast<int>(i));
  // Commit comes after the last read through the views, since it gives the slots back to the
  // producer, which may then overwrite them.
  consumer.commit(chunk);

  EXPECT_EQ(consumer.available(), tc.queued - tc.n);
  if (tc.queued > tc.n) {
    // The element right after the chunk comes next. In {8, 5, 7, 4} the values start at 5, so this
    // pop gives 9.
    EXPECT_EQ(consumer.pop(), first_value + static_cast<int>(tc.n));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingChunk,
    ::testing::Values(ChunkCase{8, 0, 8, 8, 8, 0},   // whole ring, no wrap
                      ChunkCase{8, 5, 6, 6, 3, 3},   // over the end of the storage
                      ChunkCase{8, 5, 7, 4, 3, 1},   // partial view, then pop the next
                      ChunkCase{8, 8, 5, 5, 5, 0},   // head in the second position lap
                      ChunkCase{8, 13, 8, 8, 3, 5},  // second lap and over the end
                      ChunkCase{8, 3, 2, 0, 0, 0},   // an empty view is complete
                      ChunkCase{480, 470, 480, 480, 10, 470}));

// A chunk is all or nothing: asking for 6 with 5 queued gives an empty view but still reports the
// 5. The pop of 0 then shows that the head has not moved.
TEST(SampleRing, ChunkLargerThanQueuedReportsTooFewAndConsumesNothing) {
  auto [producer, consumer] = Int16Ring::create(16);
  for (std::int16_t i = 0; i < 5; ++i) ASSERT_TRUE(producer.push(i));
  const auto chunk = consumer.read_chunk(6);
  EXPECT_FALSE(chunk.complete);
  EXPECT_EQ(chunk.available, 5u);
  EXPECT_EQ(chunk.size(), 0u);
  EXPECT_EQ(consumer.available(), 5u);
  EXPECT_EQ(consumer.pop(), 0);
}

// A record type that counts how many of its instances are alive, to see that the ring neither
// leaks nor double-destroys the mixer's records.
struct CountedRecord {
  explicit CountedRecord(int v, std::shared_ptr<int> live) : value(v), alive(std::move(live)) {
    ++*alive;
  }
  // alive is copied, not moved, because the moved-from record is still destroyed later and its
  // destructor decrements through the pointer.
  CountedRecord(CountedRecord&& other) noexcept : value(other.value), alive(other.alive) {
    ++*alive;
  }
  // Without assignment, a record can enter or leave a slot only by being constructed and destroyed
  // there, which keeps the count honest.
  CountedRecord& operator=(CountedRecord&&) = delete;
  ~CountedRecord() { --*alive; }
  int value;
  std::shared_ptr<int> alive;
};

TEST(CommandRing, MovesRecordsThroughAndReleasesWhatIsStillQueued) {
  auto live = std::make_shared<int>(0);
  {
    auto [producer, consumer] = CommandRing<std::unique_ptr<CountedRecord>>::create(2);
    ASSERT_TRUE(producer.push(std::make_unique<CountedRecord>(1, live)));
    ASSERT_TRUE(producer.push(std::make_unique<CountedRecord>(2, live)));
    auto refused = std::make_unique<CountedRecord>(3, live);
    // std::move is only a cast, so the pointer stays set as long as push checks for room before it
    // takes the element.
    EXPECT_FALSE(producer.push(std::move(refused)));
    ASSERT_NE(refused, nullptr) << "a refused record stays with the caller";
    EXPECT_EQ(refused->value, 3);

    auto first = consumer.pop();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->value, 1);
    EXPECT_TRUE(producer.push(std::move(refused)));
    // Three are alive: the one held by first, and records 2 and 3 in the ring.
    EXPECT_EQ(*live, 3);
  }
  EXPECT_EQ(*live, 0) << "records queued when the ring went away are released with it";
}

TEST(CommandRing, HalvesMayOutliveEachOther) {
  auto live = std::make_shared<int>(0);
  auto halves = CommandRing<CountedRecord>::create(4);
  // The temporary dies at the end of this statement, leaving one live record inside the ring. The
  // consumer must still reach it after the producer half is gone.
  ASSERT_TRUE(halves.producer.push(CountedRecord(7, live)));
  { auto gone = std::move(halves.producer); }
  auto record = halves.consumer.pop();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value, 7);
}

// Two threads hammer one small ring so that full, empty and wrapped positions all happen often;
// the consumer mixes pops and chunk reads. Run under TSan this also checks the memory ordering.
TEST(SampleRing, CrossThreadStressKeepsOrderAndLosesNothing) {
  constexpr std::uint32_t kTotal = 400000;
  auto [producer, consumer] = SampleRing<std::uint32_t>::create(61);

  std::thread writer([&producer] {
    std::uint32_t next = 0;
    while (next < kTotal) {
      if (producer.push(next)) {
        ++next;
      } else {
        std::this_thread::yield();
      }
    }
  });

  std::uint32_t expected = 0;
  bool in_order = true;
  while (expected < kTotal && in_order) {
    // A chunk of 17 and a pop take turns: 0 goes to 17, then 18, then 35, then 36. Together they
    // move 18 elements per round.
    if (expected % 3 == 0) {
      // Near the end fewer than 17 elements remain, and a full-size request would wait forever.
      // The rounds reach 399996, so the last chunk asks for 4.
      const std::size_t want = std::min<std::size_t>(17, kTotal - expected);
      const auto chunk = consumer.read_chunk(want);
      if (!chunk.complete) {
        std::this_thread::yield();
        // expected is unchanged, so the next turn asks for the same chunk again. It can be met,
        // because 17 fits in a ring of 61.
        continue;
      }
      for (std::size_t i = 0; i < want; ++i) in_order = in_order && chunk[i] == expected + i;
      consumer.commit(chunk);
      expected += static_cast<std::uint32_t>(want);
    } else if (auto v = consumer.pop()) {
      in_order = *v == expected;
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
  EXPECT_TRUE(in_order) << "first wrong element near " << expected;
  EXPECT_EQ(consumer.pop(), std::nullopt);
}

// The same under TSan for records that are moved in and out of their slots (the mixer's rings).
TEST(CommandRing, CrossThreadStressMovesEveryRecordOnceInOrder) {
  constexpr int kTotal = 100000;
  auto [producer, consumer] = CommandRing<std::unique_ptr<int>>::create(7);
  std::thread writer([&producer] {
    for (int next = 0; next < kTotal;) {
      // Made once per value, outside the retry loop: a refused push leaves the pointer with the
      // writer, so the same record is offered again.
      auto record = std::make_unique<int>(next);
      while (!producer.push(std::move(record))) std::this_thread::yield();
      ++next;
    }
  });
  int expected = 0;
  bool in_order = true;
  while (expected < kTotal) {
    if (auto record = consumer.pop()) {
      // The null check comes before the dereference, so a record lost in a slot shows up as a
      // failure and not a crash.
      in_order = in_order && *record && **record == expected;
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(consumer.pop(), std::nullopt);
}

}  // namespace
}  // namespace morvo::audio
