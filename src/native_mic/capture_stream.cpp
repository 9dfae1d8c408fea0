#include "native_mic/capture_stream.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "audio/sample_format.h"

namespace morvo::native_mic {
namespace {


// The layer's format as a format the sample codecs know (the names are the same).
audio::SampleFormat codec_format(platform::audio::SampleFormat format) {
  switch (format) {
    case platform::audio::SampleFormat::I8: return audio::SampleFormat::I8;
    case platform::audio::SampleFormat::I16: return audio::SampleFormat::I16;
    case platform::audio::SampleFormat::I24: return audio::SampleFormat::I24;
    case platform::audio::SampleFormat::I32: return audio::SampleFormat::I32;
    case platform::audio::SampleFormat::I64: return audio::SampleFormat::I64;
    case platform::audio::SampleFormat::U8: return audio::SampleFormat::U8;
    case platform::audio::SampleFormat::U16: return audio::SampleFormat::U16;
    case platform::audio::SampleFormat::U24: return audio::SampleFormat::U24;
    case platform::audio::SampleFormat::U32: return audio::SampleFormat::U32;
    case platform::audio::SampleFormat::U64: return audio::SampleFormat::U64;
    case platform::audio::SampleFormat::F32: return audio::SampleFormat::F32;
    case platform::audio::SampleFormat::F64: return audio::SampleFormat::F64;
    case platform::audio::SampleFormat::DsdU8: return audio::SampleFormat::DsdU8;
    case platform::audio::SampleFormat::DsdU16: return audio::SampleFormat::DsdU16;
    case platform::audio::SampleFormat::DsdU32: return audio::SampleFormat::DsdU32;
  }
  return audio::SampleFormat::DsdU8;
}

// One block of interleaved samples to mono: each group of `channels` samples (the last one may
// be short) is converted, summed in order and divided by the channel count.
template <audio::SampleFormat F>
CaptureBlock downmix(std::span<const std::byte> bytes, std::size_t channels) {
  using Codec = audio::SampleCodec<F>;
  using Storage = typename Codec::Storage;
  const std::size_t n = bytes.size() / sizeof(Storage);
  CaptureBlock mono((n + channels - 1) / channels);
  const float divisor = static_cast<float>(channels);
  std::size_t i = 0;
  for (float& out : mono) {
    const std::size_t end = std::min(n, i + channels);
    float sum = 0.0f;
    for (; i < end; ++i) {
      Storage x;
      std::memcpy(&x, bytes.data() + i * sizeof(Storage), sizeof(Storage));
      sum += Codec::to_f32(x);
    }
    out = sum / divisor;
  }
  return mono;
}

void to_stderr(const std::string& line) {
  std::string text = line + "\n";
  std::fputs(text.c_str(), stderr);
}

}  // namespace

BlockSender::BlockSender(const BlockSender& other) : state_(other.state_) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

BlockSender::~BlockSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  state_->arrived.notify_all();
}

bool BlockSender::send(CaptureBlock block) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(block));
  }
  state_->arrived.notify_one();
  return true;
}

BlockReceiver::~BlockReceiver() {
  if (!state_) return;
  std::deque<CaptureBlock> dropped;  // freed outside the lock
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  dropped.swap(state_->queue);
}

BlockWait BlockReceiver::recv_for(std::chrono::milliseconds timeout, CaptureBlock& out) {
  std::unique_lock lock(state_->mutex);
  const bool ready = state_->arrived.wait_for(
      lock, timeout, [this] { return !state_->queue.empty() || state_->senders == 0; });
  if (!state_->queue.empty()) {
    out = std::move(state_->queue.front());
    state_->queue.pop_front();
    return BlockWait::Block;
  }
  return ready ? BlockWait::Closed : BlockWait::TimedOut;
}

std::pair<BlockSender, BlockReceiver> block_channel() {
  auto state = std::make_shared<detail::BlockChannelState>();
  return {BlockSender(state), BlockReceiver(state)};
}

platform::audio::Result<CaptureStream> open_input_stream(platform::audio::AudioHost& host, const platform::audio::Device& device, BlockSender blocks,
                                               audio::StreamErrorFlag error_flag, DiagnosticLines diagnostics) {
  if (!device.can_capture) return platform::audio::AudioError{std::string(platform::audio::kNoInputText)};
  auto config = host.default_input_config(device);
  if (!config.ok()) return config.error();
  std::string display_name = device.name.value_or(std::string(kUnnamedMicrophone));

  const std::size_t channels = std::max<std::size_t>(1, config.value().channels);
  platform::audio::InputDataCallback on_data;
  const bool pcm = audio::visit_pcm_format(codec_format(config.value().format), [&](auto tag) {
    constexpr audio::SampleFormat kFormat = decltype(tag)::value;
    on_data = [sender = std::move(blocks), channels](const platform::audio::InputBlock& block) mutable {
      // A failed send means the thread has dropped the receiver: the block is simply lost.
      (void)sender.send(downmix<kFormat>(block.bytes, channels));
    };
  });
  if (!pcm) {
    return platform::audio::AudioError{std::string(kUnsupportedFormatPrefix) +
                             std::string(platform::audio::sample_format_name(config.value().format))};
  }
  if (!diagnostics) diagnostics = to_stderr;
  platform::audio::StreamErrorCallback on_error = [flag = std::move(error_flag),
                                         print = std::move(diagnostics)](const platform::audio::StreamError& error) {
    // Route changes, refused real-time scheduling and buffer over- or underruns leave the stream
    // running; anything else means it must be reopened.
    if (error.kind != platform::audio::StreamErrorKind::Other) return;
    print(std::string(kMicErrorPrefix) + error.text);
    flag.set();
  };

  auto stream = host.build_input_stream(device, config.value(), std::move(on_data), std::move(on_error));
  if (!stream.ok()) return stream.error();
  auto started = stream.value()->play();
  if (!started.ok()) return started.error();  // the stream and its callbacks go with it
  return CaptureStream{std::move(stream.value()), std::move(display_name), config.value().sample_rate_hz};
}

}  // namespace morvo::native_mic
