/*
 * Pins the conversion between floats at full scale 1.0 and each PCM sample format, in both
 * directions, with tables of exact values. check_output runs from_f32 and check_input runs to_f32
 * on the codec picked by the template argument. The output side clips and turns NaN into silence,
 * while the input side only scales. The last two tests go through the formats at run time, for
 * round trips and for names, including the DSD formats that are not PCM.
 */
#include "audio/sample_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace morvo::audio {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Output side: a float at full scale 1.0 into the device's sample. Each row checks the extremes
// (clipping beyond them), silence, NaN and truncation toward zero.
template <SampleFormat F>
struct OutputCase {
  float in;
  // The type follows the codec, so braces reject a constant that does not fit the format's
  // storage. For the 24-bit formats the storage is wider than the range, and only the expected
  // values show the limit.
  typename SampleCodec<F>::Storage out;
};

template <SampleFormat F>
void check_output(std::initializer_list<OutputCase<F>> cases) {
  for (const auto& c : cases) {
    // Compared exactly, with no tolerance. This works for NaN rows because the expected output is
    // silence, not NaN, which would never compare equal.
    EXPECT_EQ(SampleCodec<F>::from_f32(c.in), c.out) << sample_format_name(F) << " from " << c.in;
  }
}

TEST(SampleFormatOutput, SignedFormatsSaturateAndTruncateTowardZero) {
  // The scale is 128, so 1.0 would give 128 and is clipped to 127, while -1.0 fits exactly.
  // -0.0079 gives -1.01 and becomes -1; 0.0077 and -0.0077 give about 0.99 in size and are cut to
  // 0, where rounding would give 1 and -1.
  check_output<SampleFormat::I8>({{0.0f, 0},
                                  {1.0f, 127},
                                  {-1.0f, -128},
                                  {2.0f, 127},
                                  {-5.0f, -128},
                                  {0.5f, 64},
                                  {-0.0079f, -1},
                                  {0.0077f, 0},
                                  {-0.0077f, 0},
                                  {kNaN, 0},
                                  {kInf, 127},
                                  {-kInf, -128}});
  // -0.99999 * 32768 is about -32767.67, which truncates to -32767; rounding would reach -32768.
  check_output<SampleFormat::I16>({{0.0f, 0},
                                   {1.0f, 32767},
                                   {-1.0f, -32768},
                                   {1.5f, 32767},
                                   {-1.5f, -32768},
                                   {0.5f, 16384},
                                   {-0.99999f, -32767},
                                   {kNaN, 0}});
  // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int.
  check_output<SampleFormat::I32>({{0.0f, 0},
                                   {1.0f, 2147483647},
                                   {-1.0f, -2147483647 - 1},
                                   {3.0f, 2147483647},
                                   {-0.5f, -1073741824},
                                   {kNaN, 0}});
  // 0.25 of 2^63 is 2^61. The maximum, 2^63 - 1, has no exact float or double, so 1.0 has to be
  // clipped to the integer limit rather than converted.
  check_output<SampleFormat::I64>({{0.0f, 0},
                                   {1.0f, std::numeric_limits<std::int64_t>::max()},
                                   {-1.0f, std::numeric_limits<std::int64_t>::min()},
                                   {0.25f, std::int64_t{1} << 61},
                                   {kNaN, 0}});
}

// A clipping mix at 24 bits must stay at full scale: saturating to the 32-bit range instead
// would leave 2^23 (and more) in a 24-bit container, which the device reads as full negative.
TEST(SampleFormatOutput, TwentyFourBitFormatsSaturateToTwentyFourBits) {
  check_output<SampleFormat::I24>({{0.0f, 0},
                                   {1.0f, 8388607},
                                   {-1.0f, -8388608},
                                   {1.0001f, 8388607},
                                   {4.0f, 8388607},
                                   {-4.0f, -8388608},
                                   {0.5f, 4194304},
                                   {kNaN, 0},
                                   {kInf, 8388607}});
  // Half scale is 2^23 = 8388608, so silence sits there and the top is 8388607 + 8388608 =
  // 16777215. Clipping has to respect the signed 24-bit limits, or 4.0 would pass the top.
  check_output<SampleFormat::U24>({{0.0f, 8388608},
                                   {1.0f, 16777215},
                                   {-1.0f, 0},
                                   {4.0f, 16777215},
                                   {-4.0f, 0},
                                   {kNaN, 8388608}});
}

TEST(SampleFormatOutput, UnsignedFormatsAreTheSignedValuePlusHalfScale) {
  // For U8 the signed results -128, 0 and 127 become 0, 128 and 255. NaN therefore lands on 128,
  // the silent value, and not on 0, which is full negative.
  check_output<SampleFormat::U8>({{0.0f, 128}, {1.0f, 255}, {-1.0f, 0}, {9.0f, 255}, {kNaN, 128}});
  check_output<SampleFormat::U16>(
      {{0.0f, 32768}, {1.0f, 65535}, {-1.0f, 0}, {-2.0f, 0}, {kNaN, 32768}});
  check_output<SampleFormat::U32>(
      {{0.0f, 2147483648u}, {1.0f, 4294967295u}, {-1.0f, 0u}, {kNaN, 2147483648u}});
  check_output<SampleFormat::U64>({{0.0f, std::uint64_t{1} << 63},
                                   {1.0f, std::numeric_limits<std::uint64_t>::max()},
                                   {-1.0f, 0u}});
}

// Float devices take the value within full scale as it is, and are held to the same limits as
// the integer formats: beyond full scale saturates, NaN is silence.
TEST(SampleFormatOutput, FloatFormatsPassFullScaleAndSaturateBeyondIt) {
  // 0.1f must come back bit for bit, so no scaling may touch values in range. -kNaN is there
  // because a NaN with its sign bit set must be silence too.
  check_output<SampleFormat::F32>({{0.0f, 0.0f},
                                   {0.1f, 0.1f},
                                   {-0.75f, -0.75f},
                                   {1.0f, 1.0f},
                                   {-1.0f, -1.0f},
                                   {1.25f, 1.0f},
                                   {-1.25f, -1.0f},
                                   {1e30f, 1.0f},
                                   {kNaN, 0.0f},
                                   {-kNaN, 0.0f},
                                   {kInf, 1.0f},
                                   {-kInf, -1.0f}});
  // The expected value is the widened float, which differs from the double literal 0.1.
  check_output<SampleFormat::F64>({{0.1f, static_cast<double>(0.1f)},
                                   {-1.0f, -1.0},
                                   {2.0f, 1.0},
                                   {-3.0f, -1.0},
                                   {kNaN, 0.0},
                                   {kInf, 1.0},
                                   {-kInf, -1.0}});
}

// Input side: the device's sample into a float at full scale 1.0.
template <SampleFormat F>
struct InputCase {
  typename SampleCodec<F>::Storage in;
  float out;
};

template <SampleFormat F>
void check_input(std::initializer_list<InputCase<F>> cases) {
  for (const auto& c : cases) {
    // Exact comparison holds because the integer scales are powers of two, which a float divides
    // by without further rounding.
    EXPECT_EQ(SampleCodec<F>::to_f32(c.in), c.out) << sample_format_name(F);
  }
}

TEST(SampleFormatInput, ExtremesAndMidpointsOfEveryFormat) {
  // The divisor is 128 on both sides of zero, so the most negative sample gives exactly -1 and the
  // most positive stops at 127/128.
  check_input<SampleFormat::I8>({{-128, -1.0f}, {127, 127.0f / 128.0f}, {0, 0.0f}});
  check_input<SampleFormat::I16>({{-32768, -1.0f}, {32767, 32767.0f / 32768.0f}, {16384, 0.5f}});
  check_input<SampleFormat::I24>(
      {{-8388608, -1.0f}, {8388607, 8388607.0f / 8388608.0f}, {0, 0.0f}});
  // A float keeps 24 significant bits, so 2147483647 becomes 2^31 and the quotient is 1.0.
  check_input<SampleFormat::I32>({{std::numeric_limits<std::int32_t>::min(), -1.0f},
                                  {std::numeric_limits<std::int32_t>::max(), 1.0f},  // rounds up
                                  {1 << 30, 0.5f}});
  check_input<SampleFormat::I64>(
      {{std::numeric_limits<std::int64_t>::min(), -1.0f}, {std::int64_t{1} << 62, 0.5f}});
  check_input<SampleFormat::U8>({{0, -1.0f}, {128, 0.0f}, {255, 127.0f / 128.0f}});
  check_input<SampleFormat::U16>({{0, -1.0f}, {32768, 0.0f}, {65535, 32767.0f / 32768.0f}});
  check_input<SampleFormat::U24>(
      {{0, -1.0f}, {8388608, 0.0f}, {16777215, 8388607.0f / 8388608.0f}});
  // Half scale comes off before the division: 3221225472 - 2147483648 = 1073741824, and over 2^31
  // that is 0.5.
  check_input<SampleFormat::U32>({{0, -1.0f}, {2147483648u, 0.0f}, {3221225472u, 0.5f}});
  check_input<SampleFormat::U64>({{0, -1.0f},
                                  {std::uint64_t{1} << 63, 0.0f},
                                  {std::numeric_limits<std::uint64_t>::max(), 1.0f}});
  // Unlike the output side, input beyond full scale is kept: -1.5 stays -1.5.
  check_input<SampleFormat::F32>({{-1.5f, -1.5f}, {0.25f, 0.25f}});
  // The narrowing to float rounds: 1e-12 is far below the float spacing near 1, so it vanishes.
  check_input<SampleFormat::F64>({{0.1, 0.1f}, {1.0 + 1e-12, 1.0f}});
}

// Every integer format: full-scale values survive output then input, and silence is silence.
TEST(SampleFormat, RoundTripOfSilenceAndFullScaleNegative) {
  // Counts through the enum's numeric values, so it relies on every value from 0 to F64 being a
  // format that visit_pcm_format accepts.
  for (int f = 0; f <= static_cast<int>(SampleFormat::F64); ++f) {
    const auto format = static_cast<SampleFormat>(f);
    // The tag carries the format as a compile-time value, so the generic lambda is instantiated
    // once per format and can name its codec.
    ASSERT_TRUE(visit_pcm_format(format, [&](auto tag) {
      using Codec = SampleCodec<decltype(tag)::value>;
      EXPECT_EQ(Codec::from_f32(0.0f), Codec::kSilence) << sample_format_name(format);
      EXPECT_EQ(Codec::to_f32(Codec::kSilence), 0.0f) << sample_format_name(format);
      // -1.0 and 0.5 survive in every format because they are whole steps even at 8 bits: -128 and
      // 64. +1.0 would not, since I8 clips it to 127 and returns 127/128.
      EXPECT_EQ(Codec::to_f32(Codec::from_f32(-1.0f)), -1.0f) << sample_format_name(format);
      EXPECT_EQ(Codec::to_f32(Codec::from_f32(0.5f)), 0.5f) << sample_format_name(format);
    }));
  }
}

TEST(SampleFormat, NamesAndTheOneBitFormats) {
  struct Case {
    SampleFormat format;
    std::string name;
    bool pcm;
  };
  for (const Case& c :
       {Case{SampleFormat::I8, "I8", true}, Case{SampleFormat::U24, "U24", true},
        Case{SampleFormat::F64, "F64", true}, Case{SampleFormat::DsdU8, "DsdU8", false},
        Case{SampleFormat::DsdU16, "DsdU16", false}, Case{SampleFormat::DsdU32, "DsdU32", false}}) {
    EXPECT_EQ(sample_format_name(c.format), c.name);
    // Parsing has to undo naming for the DSD formats too, although they are not PCM.
    EXPECT_EQ(parse_sample_format(c.name), c.format);
    EXPECT_EQ(is_pcm_format(c.format), c.pcm) << c.name;
  }
  // Names match by case, so the lower-case form is refused.
  EXPECT_EQ(parse_sample_format("i16"), std::nullopt);
}

}  // namespace
}  // namespace morvo::audio
