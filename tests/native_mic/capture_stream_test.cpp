// Capture streams on the fake audio host (standing in for the sound server): every sample format
// converted to mono float at the device rate, down-mixing with a short last group, the refused
// 1-bit formats, open failures with the layer's texts, and running errors routed to the stream's
// own flag and to the diagnostic line, or ignored.

#include "native_mic/capture_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/fake/fake_audio_host.h"

namespace morvo::native_mic {
namespace {

using platform::audio::fake::FakeAudioHost;
using platform::audio::fake::FakeDevice;
using namespace std::chrono_literals;

// Copies the values as they lie in memory, in the machine's own byte order. T must therefore match
// the container of the sample format under test: the 24-bit cases use 32-bit integers.
template <class T>
std::vector<std::byte> bytes_of(std::initializer_list<T> values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// Passing std::nullopt as the name models a device whose name cannot be read. The configuration is
// stored in the fake device, where a test can still change it before adding the device to a host.
FakeDevice capture_device(std::string id, platform::audio::StreamConfig config,
                          std::optional<std::string> name = "Desk Mic") {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_capture = true;
  d.config = config;
  return d;
}

// Only the identity and the capabilities are passed on. The configuration and the injected errors
// stay behind in the FakeDevice, so the code under test can meet them only through the host.
platform::audio::Device as_device(const FakeDevice& d) {
  return {d.id, d.name, d.can_capture, d.can_play};
}

// Everything one opened stream hands back to its thread.
struct Opened {
  platform::audio::Result<CaptureStream> stream;
  audio::StreamErrorFlag flag;
  // Call this only after stream.ok() has been checked. The reference points into this object, so
  // it must not be kept longer than the Opened itself.
  BlockReceiver& blocks() { return stream.value().blocks; }
};

// The flag is returned as a copy of the one given to the stream, and the tests rely on copies
// sharing their state: an error raised after this function returns must still show in
// Opened::flag. When lines is given, the callback keeps the bare pointer, so the vector must
// outlive the stream.
Opened open(FakeAudioHost& host, const FakeDevice& device,
            std::vector<std::string>* lines = nullptr) {
  audio::StreamErrorFlag flag;
  DiagnosticLines print;
  if (lines != nullptr) print = [lines](const std::string& line) { lines->push_back(line); };
  auto stream = open_input_stream(host, as_device(device), flag, print);
  return {std::move(stream), flag};
}

// Waits zero time because the fake host has queued the block by the time a push returns. If
// nothing is queued, the expectation fails but the test goes on with an empty block.
std::vector<float> next_block(BlockReceiver& blocks) {
  CaptureBlock block;
  EXPECT_EQ(blocks.recv_for(0ms, block), BlockWait::Block);
  return block;
}

// Five samples on two channels form two full pairs and one short group. For I8, 64 and -64 cancel
// to 0, two samples of 127 average to 127/128, and a lone -128 scales to -1 and is halved to -0.5.
// Unsigned formats are first centred on their midpoint: in U8, 128 becomes 0, 255 becomes 127/128
// and 0 becomes -1. The 24-bit values sit in 32-bit containers but are scaled by 2^23.
TEST(CaptureStreamTest, ConvertsEveryFormatToMonoAtTheDeviceRate) {
  constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
  struct Case {
    platform::audio::SampleFormat format;
    std::vector<std::byte> block;  // five samples on two channels
    std::vector<float> mono;       // three samples: the last is the fifth sample divided by 2
  };
  // Per format: a pair that cancels, a pair at positive full scale, and the negative extreme.
  const Case cases[] = {
      {platform::audio::SampleFormat::I8,
       bytes_of<std::int8_t>({64, -64, 127, 127, -128}),
       {0.0f, 127 * 0x1p-7f, -0.5f}},
      {platform::audio::SampleFormat::I16,
       bytes_of<std::int16_t>({16384, -16384, 32767, 32767, -32768}),
       {0.0f, 32767 * 0x1p-15f, -0.5f}},
      {platform::audio::SampleFormat::I24,
       bytes_of<std::int32_t>({1 << 22, -(1 << 22), (1 << 23) - 1, (1 << 23) - 1, -(1 << 23)}),
       {0.0f, ((1 << 23) - 1) * 0x1p-23f, -0.5f}},
      {platform::audio::SampleFormat::I32,
       bytes_of<std::int32_t>({1 << 30, -(1 << 30), kI32Max, kI32Max, kI32Min}),
       {0.0f, float(kI32Max) * 0x1p-31f, -0.5f}},
      {platform::audio::SampleFormat::I64,
       bytes_of<std::int64_t>(
           {std::int64_t{1} << 62, -(std::int64_t{1} << 62), kI64Max, kI64Max, kI64Min}),
       {0.0f, float(kI64Max) * 0x1p-63f, -0.5f}},
      {platform::audio::SampleFormat::U8,
       bytes_of<std::uint8_t>({128, 128, 255, 255, 0}),
       {0.0f, 127 * 0x1p-7f, -0.5f}},
      {platform::audio::SampleFormat::U16,
       bytes_of<std::uint16_t>({32768, 32768, 65535, 65535, 0}),
       {0.0f, 32767 * 0x1p-15f, -0.5f}},
      {platform::audio::SampleFormat::U24,
       bytes_of<std::uint32_t>({1u << 23, 1u << 23, (1u << 24) - 1, (1u << 24) - 1, 0}),
       {0.0f, ((1 << 23) - 1) * 0x1p-23f, -0.5f}},
      {platform::audio::SampleFormat::U32,
       bytes_of<std::uint32_t>({1u << 31, 1u << 31, 0xFFFF'FFFFu, 0xFFFF'FFFFu, 0}),
       {0.0f, float(kI32Max) * 0x1p-31f, -0.5f}},
      {platform::audio::SampleFormat::U64,
       bytes_of<std::uint64_t>({std::uint64_t{1} << 63, std::uint64_t{1} << 63, ~std::uint64_t{0},
                                ~std::uint64_t{0}, 0}),
       {0.0f, float(kI64Max) * 0x1p-63f, -0.5f}},
      {platform::audio::SampleFormat::F32,
       bytes_of<float>({0.25f, -0.25f, 1.0f, 0.5f, 0.5f}),
       {0.0f, 0.75f, 0.25f}},
      // Each value is rounded to float before the sum: 1 + 2^-24 + 2^-40 rounds up to 1 + 2^-23,
      // so the pair gives 2^-24 (summing first would give about 2^-25).
      {platform::audio::SampleFormat::F64,
       bytes_of<double>({1.0 + 0x1p-24 + 0x1p-40, -1.0, 0.5, 0.5, -1.0}),
       {0x1p-24f, 0.5f, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(audio::sample_format_name(c.format)));
    // A fresh host for each format keeps streams and recorded configurations of one case out of
    // the next.
    FakeAudioHost host;
    const auto device = capture_device("mic", {44'100, 2, c.format});
    host.add_device(device);
    auto opened = open(host, device);
    ASSERT_TRUE(opened.stream.ok()) << opened.stream.error().text;
    EXPECT_EQ(opened.stream.value().sample_rate_hz, 44'100u);
    EXPECT_EQ(opened.stream.value().display_name, "Desk Mic");
    EXPECT_EQ(host.last_stream_config("mic"), (platform::audio::StreamConfig{44'100, 2, c.format}))
        << "the stream runs in the device's own configuration";

    // The push returns how many streams took the block, so 1 shows that the opened stream is
    // really running.
    ASSERT_EQ(host.push_input("mic", c.block), 1u);
    // Compared without a tolerance, since the integer scales are powers of two. The largest I32
    // and I64 values round up when converted to float, for example 2147483647 to 2^31, so their
    // full scale comes out as exactly 1.0.
    EXPECT_EQ(next_block(opened.blocks()), c.mono);
  }
}

// A short last group is still divided by the full channel count. With three channels, the samples
// 0.3, 0.3, 0.3, 0.9 give 0.3 for the full group and 0.9 / 3 = 0.3 for the single sample left
// over.
TEST(CaptureStreamTest, DownMixesAnyChannelCount) {
  struct Case {
    std::uint16_t channels;
    std::vector<float> interleaved;
    std::vector<float> mono;
  } cases[] = {
      {1, {0.5f, -0.25f}, {0.5f, -0.25f}},
      {3, {0.3f, 0.3f, 0.3f, 0.9f}, {(0.3f + 0.3f + 0.3f) / 3.0f, 0.9f / 3.0f}},
      {6, {0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.1f}},
      {2, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    FakeAudioHost host;
    const auto device =
        capture_device("mic", {48'000, c.channels, platform::audio::SampleFormat::F32});
    host.add_device(device);
    auto opened = open(host, device);
    ASSERT_TRUE(opened.stream.ok());
    host.push_samples<float>("mic", c.interleaved);
    // The empty case has to leave the loop body here, because next_block would record a failure
    // when no block is queued.
    if (c.mono.empty()) {
      EXPECT_EQ(opened.blocks().available(), 0u) << "an empty block queues nothing";
      continue;
    }
    auto mono = next_block(opened.blocks());
    // A size mismatch must stop the test, as the loop below indexes both vectors with the same
    // counter.
    ASSERT_EQ(mono.size(), c.mono.size());
    // Dividing by 3 or 6 is not exact in binary, so these values are compared with gtest's float
    // tolerance and not bit for bit.
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.mono[i]) << i;
  }
}

TEST(CaptureStreamTest, OpenFailuresGiveTheirTextAndLeaveNoStream) {
  // Takes the device by value, so each case changes its own copy and differs from the valid base
  // device only in the property it names.
  auto with = [](FakeDevice d, auto change) {
    change(d);
    return d;
  };
  const FakeDevice base = capture_device("mic", {48'000, 2, platform::audio::SampleFormat::I16});
  struct Case {
    const char* what;
    FakeDevice device;
    std::string text;
  } cases[] = {
      {"1-bit format DsdU8",
       with(base, [](FakeDevice& d) { d.config.format = platform::audio::SampleFormat::DsdU8; }),
       "unsupported audio format DsdU8"},
      {"1-bit format DsdU16",
       with(base, [](FakeDevice& d) { d.config.format = platform::audio::SampleFormat::DsdU16; }),
       "unsupported audio format DsdU16"},
      {"1-bit format DsdU32",
       with(base, [](FakeDevice& d) { d.config.format = platform::audio::SampleFormat::DsdU32; }),
       "unsupported audio format DsdU32"},
      {"not a capture device",
       with(base,
            [](FakeDevice& d) {
              // Turning playback on makes this a working output device, so the refusal has to come
              // from the missing capture ability.
              d.can_capture = false;
              d.can_play = true;
            }),
       "Device does not support input"},
      {"rate 0", with(base, [](FakeDevice& d) { d.config.sample_rate_hz = 0; }),
       "audio device Desk Mic reports an unusable configuration: 0 Hz, 2 channels"},
      {"configuration error",
       with(base, [](FakeDevice& d) { d.config_error = "device invalidated"; }),
       "device invalidated"},
      {"build error", with(base, [](FakeDevice& d) { d.build_error = "device in exclusive use"; }),
       "device in exclusive use"},
      {"start error", with(base, [](FakeDevice& d) { d.play_error = "device busy"; }),
       "device busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAudioHost host;
    host.add_device(c.device);
    auto opened = open(host, c.device);
    // Fatal on purpose, because the next line reads the error, which exists only when opening has
    // failed.
    ASSERT_FALSE(opened.stream.ok());
    EXPECT_EQ(opened.stream.error().text, c.text);
    // A failed open must not leave a stream behind in the host. This matters most for the start
    // error, where no build error is set and the failure comes only once the stream is to be
    // started.
    EXPECT_EQ(host.live_streams("mic"), 0u);
  }
}

// The name is only for display, so a missing one falls back to a fixed word and does not stop the
// open. The 16,000 Hz mono configuration also shows that a low device rate is reported unchanged.
TEST(CaptureStreamTest, UnreadableNameIsShownAsMicrophone) {
  FakeAudioHost host;
  const auto device =
      capture_device("usb-1", {16'000, 1, platform::audio::SampleFormat::I16}, std::nullopt);
  host.add_device(device);
  auto opened = open(host, device);
  ASSERT_TRUE(opened.stream.ok());
  EXPECT_EQ(opened.stream.value().display_name, "microphone");
  EXPECT_EQ(opened.stream.value().sample_rate_hz, 16'000u);
}

// Opens two streams on one host and raises an error on the first only. The message is the same in
// every case, so the kind alone decides the outcome: the first three kinds leave no trace, while
// Other sets the flag and prints a line.
TEST(CaptureStreamTest, RunningErrorsAreIgnoredOrRoutedToTheirStreamsFlag) {
  struct Case {
    platform::audio::StreamErrorKind kind;
    bool reopen;
  } cases[] = {
      {platform::audio::StreamErrorKind::RouteChanged, false},
      {platform::audio::StreamErrorKind::RealtimeDenied, false},
      {platform::audio::StreamErrorKind::Xrun, false},
      {platform::audio::StreamErrorKind::Other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    FakeAudioHost host;
    const auto a = capture_device("a", {48'000, 1, platform::audio::SampleFormat::F32});
    const auto b =
        capture_device("b", {48'000, 1, platform::audio::SampleFormat::F32}, "Other Mic");
    host.add_device(a);
    host.add_device(b);
    // Both streams write to this one vector, so a line printed by the wrong stream would show up
    // as well. It is declared before them because their callbacks point to it.
    std::vector<std::string> lines;
    auto first = open(host, a, &lines);
    auto second = open(host, b, &lines);
    ASSERT_TRUE(first.stream.ok() && second.stream.ok());

    host.raise_error("a", {c.kind, "The requested device is no longer available."}, false);
    EXPECT_EQ(first.flag.is_set(), c.reopen);
    EXPECT_FALSE(second.flag.is_set()) << "another stream's flag was set";
    if (c.reopen) {
      EXPECT_EQ(lines,
                std::vector<std::string>{
                    "native microphone error: The requested device is no longer available."});
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // Either way the stream still delivers until the thread releases it.
    ASSERT_EQ(host.push_samples<float>("a", std::vector<float>{0.5f}), 1u);
    EXPECT_EQ(next_block(first.blocks()), std::vector<float>{0.5f});
  }
}

// Unlike an error of kind Other, after which the stream goes on delivering, removing the device
// also closes the block channel. The test never releases the stream itself, so the closing can
// only come from the removal.
TEST(CaptureStreamTest, AnUnpluggedDevicePrintsSetsTheFlagAndClosesTheChannelAfterItsBlocks) {
  FakeAudioHost host;
  const auto device = capture_device("mic", {48'000, 1, platform::audio::SampleFormat::F32});
  host.add_device(device);
  std::vector<std::string> lines;
  auto opened = open(host, device, &lines);
  ASSERT_TRUE(opened.stream.ok());
  host.push_samples<float>("mic", std::vector<float>{0.25f});

  host.remove_device("mic");
  // Checked without waiting: the fake host reports the removal before remove_device returns.
  EXPECT_TRUE(opened.flag.is_set());
  EXPECT_EQ(lines,
            std::vector<std::string>{"native microphone error: the audio device was removed"});
  EXPECT_EQ(next_block(opened.blocks()), std::vector<float>{0.25f})
      << "a block in flight is still readable";
  CaptureBlock block;
  // Closed with a zero wait means the end was already known. TimedOut here would mean that the
  // channel was still open and a reader would keep waiting.
  EXPECT_EQ(opened.blocks().recv_for(0ms, block), BlockWait::Closed);
}

// Only the stream member is reset. The receiver beside it in CaptureStream stays usable, which
// lets the reading thread see Closed after the release. The push returning 0 shows that the host
// no longer has a stream to deliver to.
TEST(CaptureStreamTest, ReleasingTheStreamStopsCaptureAndClosesTheChannel) {
  FakeAudioHost host;
  const auto device = capture_device("mic", {48'000, 1, platform::audio::SampleFormat::I16});
  host.add_device(device);
  auto opened = open(host, device);
  ASSERT_TRUE(opened.stream.ok());
  opened.stream.value().stream.reset();
  EXPECT_EQ(host.push_samples<std::int16_t>("mic", std::vector<std::int16_t>{1}), 0u);
  CaptureBlock block;
  EXPECT_EQ(opened.blocks().recv_for(0ms, block), BlockWait::Closed);
}

// Follows one channel through its life: empty, woken by a send, drained after the sender is gone,
// then closed. A second channel covers the opposite order, where the receiver goes first.
TEST(BlockChannelTest, WaitsTimesOutClosesAndDropsAfterTheReceiverIsGone) {
  auto [sender, receiver] = block_channel(64);
  CaptureBlock block;
  EXPECT_EQ(receiver.recv_for(5ms, block), BlockWait::TimedOut);

  // The short sleep makes it likely that the reader is already waiting when the block is sent. The
  // thread only borrows the sender, so it must be joined before the sender is moved away below.
  std::thread producer([&s = sender] {
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(s.send(std::vector<float>{1.0f, 2.0f}), BlockSender::Sent::Queued);
  });
  EXPECT_EQ(receiver.recv_for(5s, block), BlockWait::Block) << "a waiting reader wakes on a send";
  EXPECT_EQ(block, (CaptureBlock{1.0f, 2.0f}));
  producer.join();

  // The block is queued before the sender is destroyed. Moving the sender into an inner scope ends
  // its life there, and the reader must still get the 3.0 before it sees Closed.
  EXPECT_EQ(sender.send(std::vector<float>{3.0f}), BlockSender::Sent::Queued);
  { BlockSender gone = std::move(sender); }
  EXPECT_EQ(receiver.recv_for(5s, block), BlockWait::Block) << "queued samples outlive the sender";
  EXPECT_EQ(block, CaptureBlock{3.0f});
  // The five-second wait is never meant to run out: with no sender left and nothing queued, the
  // call must report Closed and not TimedOut.
  EXPECT_EQ(receiver.recv_for(5s, block), BlockWait::Closed);

  auto [late_sender, late_receiver] = block_channel(64);
  { BlockReceiver dropped = std::move(late_receiver); }
  // The sender learns from the result that nobody will read the block, which is distinct from
  // Dropped, the answer when the ring is too full.
  EXPECT_EQ(late_sender.send(std::vector<float>{4.0f}), BlockSender::Sent::ReceiverGone);
}

// Overflow: a block that does not fit whole is dropped (the newest audio goes, never part of a
// block); the reader trims its backlog from the oldest end. Both are counted.
TEST(BlockChannelTest, AFullRingDropsTheNewestBlockWholeAndTheReaderTrimsTheOldest) {
  // The capacity counts samples, not blocks. After five samples three places are free, so the
  // block of four is refused and adds 4 to the count, while the block of three then fills the ring
  // exactly.
  auto [sender, receiver] = block_channel(8);
  EXPECT_EQ(sender.send(std::vector<float>{1, 2, 3, 4, 5}), BlockSender::Sent::Queued);
  EXPECT_EQ(sender.send(std::vector<float>{6, 7, 8, 9}), BlockSender::Sent::Dropped);
  EXPECT_EQ(sender.send(std::vector<float>{6, 7, 8}), BlockSender::Sent::Queued)
      << "a block that fits still goes";
  EXPECT_EQ(receiver.dropped_samples(), 4u);

  // Eight samples are queued, 1 to 8. Keeping two discards the oldest six, which brings the count
  // to 10, and cuts through the second block: block borders do not survive in the ring.
  receiver.keep_newest(2);
  EXPECT_EQ(receiver.dropped_samples(), 4u + 6u);
  CaptureBlock block;
  ASSERT_EQ(receiver.recv_for(0ms, block), BlockWait::Block);
  EXPECT_EQ(block, (CaptureBlock{7, 8}));

  // Across the end of the ring's storage, in order.
  EXPECT_EQ(sender.send(std::vector<float>{0, 0, 0}), BlockSender::Sent::Queued);
  ASSERT_EQ(receiver.recv_for(0ms, block), BlockWait::Block);
  // So far 8 + 3 = 11 samples have gone in, and all have been read or trimmed. Counted modulo the
  // capacity of 8, the next one lands at position 3, so these six take positions 3 to 7 and then
  // 0.
  EXPECT_EQ(sender.send(std::vector<float>{10, 11, 12, 13, 14, 15}), BlockSender::Sent::Queued);
  std::array<float, 4> part{};
  // read fills the given span and leaves the rest queued. The remaining 14 and 15 lie on either
  // side of the wrap, so the last recv_for has to join them in order.
  EXPECT_EQ(receiver.read(part), 4u);
  EXPECT_EQ(part, (std::array<float, 4>{10, 11, 12, 13}));
  ASSERT_EQ(receiver.recv_for(0ms, block), BlockWait::Block);
  EXPECT_EQ(block, (CaptureBlock{14, 15}));
}

}  // namespace
}  // namespace morvo::native_mic
