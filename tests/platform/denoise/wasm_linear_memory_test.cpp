// The translated modules' linear memory: its own mapping, grown in place of a heap block,
// faulting on any access the module makes out of bounds, and handed back to the system when
// freed.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wasm-rt.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kPageBytes = 65536;
constexpr uint32_t kRnnoisePages = 256;  // RNNoise's 16 MiB
constexpr uint32_t kMaxPages = 32768;

// Whether all of [data, data + bytes) is mapped in this process (mincore fails with ENOMEM
// when any of it is not).
bool mapped(const void* data, size_t bytes) {
  std::vector<unsigned char> resident(bytes / 4096 + 1);
  errno = 0;
  return mincore(const_cast<void*>(data), bytes, resident.data()) == 0 || errno != ENOMEM;
}

// Whether this process may read the byte at `at`: the kernel refuses to take a byte for a pipe
// from an address it may not read (EFAULT) instead of faulting the caller.
bool readable(const uint8_t* at) {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) return false;
  const bool ok = write(ends[1], at, 1) == 1;
  close(ends[0]);
  close(ends[1]);
  return ok;
}

// The translated code does not check its accesses: every address it can form (a 32-bit index
// plus a 32-bit offset) past the memory's size must fault, never reach another mapping.
TEST(WasmLinearMemoryTest, EveryAddressTheModuleCanFormPastTheSizeIsInaccessible) {
  constexpr uint64_t kReachable = 2ull << 32;
  wasm_rt_memory_t memory{};
  wasm_rt_allocate_memory(&memory, 2, 10);
  ASSERT_NE(memory.data, nullptr);
  const struct Probe {
    uint64_t at;
    bool inside;
  } before_growing[] = {
      {0, true},
      {2 * kPageBytes - 1, true},
      {2 * kPageBytes, false},
      {5 * kPageBytes - 1, false},
      {UINT32_MAX, false},
      {kReachable - 1, false},
  };
  for (const auto& probe : before_growing) {
    EXPECT_EQ(readable(memory.data + probe.at), probe.inside) << "byte " << probe.at;
  }
  // No hole in the reservation that another mapping could fill.
  EXPECT_TRUE(mapped(memory.data, kReachable));

  ASSERT_EQ(wasm_rt_grow_memory(&memory, 3), 2u);
  EXPECT_TRUE(readable(memory.data + 5 * kPageBytes - 1));
  EXPECT_FALSE(readable(memory.data + 5 * kPageBytes));
  wasm_rt_free_memory(&memory);
}

TEST(WasmLinearMemoryTest, GrowingKeepsTheContentsAndAddsZeroedPages) {
  wasm_rt_memory_t memory{};
  wasm_rt_allocate_memory(&memory, 2, 10);
  ASSERT_NE(memory.data, nullptr);
  ASSERT_EQ(memory.size, 2 * kPageBytes);
  for (uint32_t i = 0; i < memory.size; ++i) memory.data[i] = static_cast<uint8_t>(i * 7 + 1);

  EXPECT_EQ(wasm_rt_grow_memory(&memory, 3), 2u);
  EXPECT_EQ(memory.pages, 5u);
  ASSERT_EQ(memory.size, 5 * kPageBytes);
  for (uint32_t i = 0; i < 2 * kPageBytes; ++i) {
    ASSERT_EQ(memory.data[i], static_cast<uint8_t>(i * 7 + 1)) << "byte " << i;
  }
  for (uint32_t i = 2 * kPageBytes; i < memory.size; ++i)
    ASSERT_EQ(memory.data[i], 0) << "byte " << i;
  memory.data[memory.size - 1] = 9;  // the last new byte is writable

  EXPECT_EQ(wasm_rt_grow_memory(&memory, 0), 5u);
  EXPECT_EQ(memory.size, 5 * kPageBytes);
  wasm_rt_free_memory(&memory);
}

TEST(WasmLinearMemoryTest, GrowingPastTheMaximumFailsAndKeepsTheMemory) {
  wasm_rt_memory_t memory{};
  wasm_rt_allocate_memory(&memory, 2, 4);
  ASSERT_NE(memory.data, nullptr);
  memory.data[kPageBytes] = 42;
  uint8_t* const before = memory.data;

  EXPECT_EQ(wasm_rt_grow_memory(&memory, 3), UINT32_MAX);
  EXPECT_EQ(wasm_rt_grow_memory(&memory, UINT32_MAX), UINT32_MAX);  // no wrap-around
  EXPECT_EQ(memory.data, before);
  EXPECT_EQ(memory.pages, 2u);
  EXPECT_EQ(memory.size, 2 * kPageBytes);
  EXPECT_EQ(memory.data[kPageBytes], 42);

  EXPECT_EQ(wasm_rt_grow_memory(&memory, 2), 2u);  // up to the maximum is fine
  EXPECT_EQ(memory.data[kPageBytes], 42);
  wasm_rt_free_memory(&memory);
}

// The C allocator hands the first large block back on free but keeps later ones of that size
// in its heap: every instance after the first left its memory resident. Several rounds, so a
// memory that came from the heap would show.
TEST(WasmLinearMemoryTest, FreedMemoryIsGivenBackToTheSystemEveryTime) {
  for (int round = 0; round < 4; ++round) {
    wasm_rt_memory_t memory{};
    wasm_rt_allocate_memory(&memory, kRnnoisePages, kMaxPages);
    ASSERT_NE(memory.data, nullptr);
    memory.data[0] = 1;
    memory.data[memory.size - 1] = 1;
    if (round % 2 == 1) {
      ASSERT_EQ(wasm_rt_grow_memory(&memory, 16), kRnnoisePages);
    }
    uint8_t* const data = memory.data;
    const size_t bytes = memory.size;
    ASSERT_TRUE(mapped(data, bytes));

    wasm_rt_free_memory(&memory);
    EXPECT_FALSE(mapped(data, bytes)) << "round " << round;
    EXPECT_EQ(memory.data, nullptr);
    EXPECT_EQ(memory.size, 0u);
  }
}

// A partly set-up module frees a memory it never allocated (all zero).
TEST(WasmLinearMemoryTest, FreeingANeverAllocatedMemoryDoesNothing) {
  wasm_rt_memory_t memory{};
  wasm_rt_free_memory(&memory);
  EXPECT_EQ(memory.data, nullptr);
}

}  // namespace
