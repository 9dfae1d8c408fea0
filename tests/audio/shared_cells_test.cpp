/*
 * Checks that copies of a shared cell all refer to one value, that the float cell returns exactly
 * the bits stored, and that float-to-integer conversion clamps instead of overflowing. The thread
 * test builds on the first property: its writer works on copies of the cells, and the reader ends
 * when the copied flag is set.
 */
#include "audio/shared_cells.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/saturate.h"

namespace morvo::audio {
namespace {

TEST(SharedCells, CopiesShareOneCell) {
  StopFlag stop;
  const StopFlag held_by_thread = stop;
  EXPECT_FALSE(held_by_thread.is_set());
  stop.set();
  EXPECT_TRUE(held_by_thread.is_set());

  SharedF32 gain(1.0f);
  const SharedF32 reader = gain;
  gain.store(0.5f);
  EXPECT_EQ(reader.load(), 0.5f);

  DeviceSlot slot;
  const DeviceSlot thread_copy = slot;
  EXPECT_EQ(selected_device_name(thread_copy), std::nullopt);
  slot.set("USB Headset");
  EXPECT_EQ(selected_device_name(thread_copy), "USB Headset");
  slot.set(std::nullopt);
  EXPECT_EQ(selected_device_name(thread_copy), std::nullopt);
}

TEST(SharedCells, FloatCellKeepsEveryBitPattern) {
  SharedF32 cell;
  for (float v :
       {-100.0f, -0.0f, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()}) {
    cell.store(v);
    // Compared as bits because == would not do: NaN is unequal to itself, and -0.0f equals 0.0f,
    // so a lost sign would pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cell.load()), std::bit_cast<std::uint32_t>(v));
  }
}

TEST(SharedCells, ConcurrentWritersAndReadersSeeWholeValues) {
  SharedF32 gain(1.0f);
  StopFlag stop;
  std::thread writer([gain, stop] {
    for (int i = 0; i < 20000; ++i) gain.store(i % 2 ? 0.25f : 2.0f);
    stop.set();
  });
  bool only_written_values = true;
  while (!stop.is_set()) {
    const float v = gain.load();
    // 1.0f is accepted because the reader may load before the writer's first store.
    only_written_values = only_written_values && (v == 0.25f || v == 2.0f || v == 1.0f);
  }
  writer.join();
  EXPECT_TRUE(only_written_values);
}

// The one float-to-integer conversion of the audio path: NaN is 0, out-of-range values saturate,
// everything else truncates toward zero.
TEST(SaturateTowardZero, HandlesNaNRangeAndTruncation) {
  constexpr float kQuietNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    std::int16_t out;
  };
  for (const Case& c : {Case{kQuietNaN, 0}, Case{kInfinity, 32767}, Case{-kInfinity, -32768},
                        Case{32767.9f, 32767}, Case{32768.0f, 32767}, Case{-32768.5f, -32768},
                        Case{-32769.0f, -32768}, Case{1.9f, 1}, Case{-1.9f, -1}, Case{-0.5f, 0}}) {
    EXPECT_EQ(to_int16_toward_zero(c.in), c.out) << c.in;
  }
  EXPECT_EQ(saturate_toward_zero<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturate_toward_zero<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
  // 2147483520 is 2^31 - 128, the largest float below 2^31, so it must come through unclamped.
  EXPECT_EQ(saturate_toward_zero<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(saturate_toward_zero<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
  // Explicit bounds replace the type's own: 9000000 fits in 32 bits but exceeds 8388607, so it
  // clamps there.
  EXPECT_EQ(saturate_toward_zero<std::int32_t>(9e6f, -(1 << 23), (1 << 23) - 1), (1 << 23) - 1);
}

}  // namespace
}  // namespace morvo::audio
