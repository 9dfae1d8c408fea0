#include "native_mic/capture_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "audio/sample_format.h"

namespace morvo::native_mic {
namespace {

// One block of interleaved samples to mono, written into `out` (room for mono_samples()): each
// group of `channels` samples (the last one may be short) is converted, summed in order and
// divided by the channel count.
std::size_t mono_samples(std::size_t samples, std::size_t channels) {
  return (samples + channels - 1) / channels;
}

template <audio::SampleFormat F, typename Out>
void downmix(std::span<const std::byte> bytes, std::size_t channels, const Out& out) {
  using Codec = audio::SampleCodec<F>;
  using Storage = typename Codec::Storage;
  const std::size_t n = bytes.size() / sizeof(Storage);
  const std::size_t frames = mono_samples(n, channels);
  const float divisor = static_cast<float>(channels);
  std::size_t i = 0;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const std::size_t end = std::min(n, i + channels);
    float sum = 0.0f;
    for (; i < end; ++i) {
      Storage x;
      std::memcpy(&x, bytes.data() + i * sizeof(Storage), sizeof(Storage));
      sum += Codec::to_f32(x);
    }
    out[frame] = sum / divisor;
  }
}

void to_stderr(const std::string& line) {
  std::string text = line + "\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace

BlockSender& BlockSender::operator=(BlockSender&& other) noexcept {
  if (this != &other) {
    close();
    ring_ = std::move(other.ring_);
    state_ = std::move(other.state_);
  }
  return *this;
}

BlockSender::~BlockSender() { close(); }

void BlockSender::close() {
  if (!state_) return;
  state_->sender_gone.store(true, std::memory_order_release);
  state_->doorbell.ring();
  state_.reset();
}

BlockReceiver::~BlockReceiver() {
  if (state_) state_->receiver_gone.store(true, std::memory_order_release);
}

BlockWait BlockReceiver::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::uint32_t ticket = state_->doorbell.ticket();
    // The sender's flag is read before the ring, so samples it sent before going are seen.
    const bool closed = state_->sender_gone.load(std::memory_order_acquire);
    if (ring_.available() > 0) return BlockWait::Block;
    if (closed) return BlockWait::Closed;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return BlockWait::TimedOut;
    state_->doorbell.wait_for(ticket, left);
  }
}

std::size_t BlockReceiver::read(std::span<float> out) {
  const auto chunk = ring_.read_chunk(std::min(out.size(), ring_.available()));
  std::copy(chunk.first.begin(), chunk.first.end(), out.begin());
  std::copy(chunk.second.begin(), chunk.second.end(),
            out.begin() + static_cast<std::ptrdiff_t>(chunk.first.size()));
  ring_.commit(chunk);
  return chunk.size();
}

void BlockReceiver::keep_newest(std::size_t max_samples) {
  const std::size_t queued = ring_.available();
  if (queued <= max_samples) return;
  ring_.skip(queued - max_samples);
  state_->dropped_samples.fetch_add(queued - max_samples, std::memory_order_relaxed);
}

BlockWait BlockReceiver::recv_for(std::chrono::milliseconds timeout, CaptureBlock& out) {
  const BlockWait waited = wait_for(timeout);
  if (waited != BlockWait::Block) return waited;
  out.resize(ring_.available());
  out.resize(read(out));
  return waited;
}

std::pair<BlockSender, BlockReceiver> block_channel(std::size_t capacity_samples) {
  auto state = std::make_shared<detail::BlockChannelState>();
  auto [producer, consumer] = FloatRing::create(capacity_samples);
  return {BlockSender(std::move(producer), state), BlockReceiver(std::move(consumer), state)};
}

platform::audio::Result<CaptureStream> open_input_stream(platform::audio::AudioHost& host,
                                                         const platform::audio::Device& device,
                                                         audio::StreamErrorFlag error_flag,
                                                         DiagnosticLines diagnostics) {
  if (!device.can_capture)
    return platform::audio::AudioError{std::string(platform::audio::kNoInputText)};
  auto config = host.default_input_config(device);
  if (!config.ok()) return config.error();
  std::string display_name = device.name.value_or(std::string(kUnnamedMicrophone));

  const std::size_t channels = std::max<std::size_t>(1, config.value().channels);
  auto [sender, receiver] = block_channel(capture_ring_samples(config.value().sample_rate_hz));
  // The device layer keeps a copyable callback: the one sender sits behind a shared handle that
  // only the stream's own callback uses.
  auto shared_sender = std::make_shared<BlockSender>(std::move(sender));
  platform::audio::InputDataCallback on_data;
  const bool pcm = audio::visit_pcm_format(config.value().format, [&](auto tag) {
    constexpr audio::SampleFormat kFormat = decltype(tag)::value;
    on_data = [shared_sender, channels](const platform::audio::InputBlock& block) {
      // A dropped block (ring full) is counted; a gone receiver means the block is simply lost.
      const std::size_t n = mono_samples(
          block.bytes.size() / sizeof(typename audio::SampleCodec<kFormat>::Storage), channels);
      (void)shared_sender->send_with(n, [&](const FloatRing::Producer::WriteChunk& out) {
        downmix<kFormat>(block.bytes, channels, out);
      });
    };
  });
  shared_sender.reset();
  if (!pcm) {
    return platform::audio::AudioError{
        std::string(kUnsupportedFormatPrefix) +
        std::string(audio::sample_format_name(config.value().format))};
  }
  if (!diagnostics) diagnostics = to_stderr;
  platform::audio::StreamErrorCallback on_error =
      [flag = std::move(error_flag),
       print = std::move(diagnostics)](const platform::audio::StreamError& error) {
        // Route changes, refused real-time scheduling and buffer over- or underruns leave the
        // stream running; anything else means it must be reopened.
        if (error.kind != platform::audio::StreamErrorKind::Other) return;
        print(std::string(kMicErrorPrefix) + error.text);
        flag.set();
      };

  auto stream =
      host.build_input_stream(device, config.value(), std::move(on_data), std::move(on_error));
  if (!stream.ok()) return stream.error();
  auto started = stream.value()->play();
  if (!started.ok()) return started.error();  // the stream and its callbacks go with it
  return CaptureStream{std::move(receiver), std::move(stream.value()), std::move(display_name),
                       config.value().sample_rate_hz};
}

}  // namespace morvo::native_mic
