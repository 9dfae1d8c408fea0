#include "platform/audio/linux/pulse_stream.h"

#include <cstring>
#include <utility>

namespace morvo::platform::audio::pulse {
namespace {

constexpr pa_usec_t kFragmentUs = 10'000;  // capture block size: 10 ms

// What a playback stream asks the server to buffer, and in what steps it refills.
struct PlaybackBuffer {
  pa_usec_t target_us;
  pa_usec_t request_us;
};
constexpr PlaybackBuffer kPulsePlayback{40'000, 10'000};
// PipeWire plays a graph cycle after the stream's buffer, and asks for data in whole cycles (a
// 10 ms step comes as two 5.33 ms cycles at once), so each of the mixer's 10 ms steps must be
// ready up to a request before it is due. One-cycle requests and a 10 ms smaller target bring its
// time to ear down to PulseAudio's. PulseAudio keeps the larger buffer: with this one it underran
// under a build's load.
constexpr PlaybackBuffer kPipeWirePlayback{30'000, 5'000};

// Whether the server knows a device of this kind by this id (a failed query reads as absent).
bool device_exists(PulseLoop& loop, const std::string& id, bool record) {
  struct Query {
    PulseLoop* loop;
    bool found = false;
    static void on_source(pa_context*, const pa_source_info* info, int eol, void* self) {
      auto* q = static_cast<Query*>(self);
      if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) q->found = true;
      q->loop->signal();
    }
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
      auto* q = static_cast<Query*>(self);
      if (eol == 0 && info != nullptr) q->found = true;
      q->loop->signal();
    }
  } q{&loop};
  pa_operation* op =
      record ? pa_context_get_source_info_by_name(loop.context(), id.c_str(), &Query::on_source, &q)
             : pa_context_get_sink_info_by_name(loop.context(), id.c_str(), &Query::on_sink, &q);
  return loop.finish(op) && q.found;
}

// Whether the server is PipeWire's PulseAudio server (its name says so); a failed query reads as
// PulseAudio.
bool server_is_pipewire(PulseLoop& loop) {
  const auto server = query_server_info(loop);
  return server && server->name.find("PipeWire") != std::string::npos;
}

}  // namespace

Result<std::unique_ptr<Stream>> PulseStream::open_record(const std::string& client_name,
                                                         const Device& device,
                                                         const StreamConfig& config,
                                                         InputDataCallback on_data,
                                                         StreamErrorCallback on_error) {
  std::unique_ptr<PulseStream> stream(new PulseStream(device, config));
  stream->on_input_ = std::move(on_data);
  stream->on_error_ = std::move(on_error);
  auto created = stream->create(client_name, true);
  if (!created.ok()) return created.error();  // releases the callbacks with the stream
  return std::unique_ptr<Stream>(std::move(stream));
}

Result<std::unique_ptr<Stream>> PulseStream::open_playback(const std::string& client_name,
                                                           const Device& device,
                                                           const StreamConfig& config,
                                                           OutputDataCallback on_data,
                                                           StreamErrorCallback on_error) {
  std::unique_ptr<PulseStream> stream(new PulseStream(device, config));
  stream->on_output_ = std::move(on_data);
  stream->on_error_ = std::move(on_error);
  auto created = stream->create(client_name, false);
  if (!created.ok()) return created.error();
  return std::unique_ptr<Stream>(std::move(stream));
}

Result<Done> PulseStream::create(const std::string& client_name, bool record) {
  record_ = record;
  if (config_.sample_rate_hz == 0 || config_.channels == 0) {
    return AudioError{
        unusable_config_text(device_.label(), config_.sample_rate_hz, config_.channels)};
  }
  const pa_sample_format_t format = to_pulse_format(config_.format);
  if (format == PA_SAMPLE_INVALID) {
    return AudioError{"the audio server cannot carry sample format " +
                      std::string(sample_format_name(config_.format))};
  }
  pa_sample_spec spec{format, config_.sample_rate_hz, static_cast<std::uint8_t>(config_.channels)};
  if (config_.channels > PA_CHANNELS_MAX || pa_sample_spec_valid(&spec) == 0) {
    return AudioError{"the audio server cannot carry " + std::to_string(config_.sample_rate_hz) +
                      " Hz with " + std::to_string(config_.channels) + " channels"};
  }
  auto loop = PulseLoop::connect(client_name);
  if (!loop.ok()) return loop.error();
  loop_ = std::move(loop.value());

  LoopLock lock(*loop_);
  if (!device_exists(*loop_, device_.id, record)) {
    return AudioError{"audio device " + device_.label() + " is not available"};
  }
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  stream_ = pa_stream_new(loop_->context(), record ? "capture" : "playback", &spec, &map);
  if (stream_ == nullptr)
    return AudioError{"audio stream could not be created: " + loop_->error_text()};
  pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
  pa_stream_set_moved_callback(stream_, &PulseStream::on_moved, this);
  if (record) {
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_stream_set_overflow_callback(stream_, &PulseStream::on_xrun, this);
  } else {
    pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
    pa_stream_set_underflow_callback(stream_, &PulseStream::on_xrun, this);
  }
  return Done{};
}

Result<Done> PulseStream::play() {
  LoopLock lock(*loop_);
  if (connected_) return Done{};
  if (failed_) return AudioError{"audio stream has failed"};
  const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Playback never waits to buffer up again after an underrun: the server plays on, and what
  // the callback writes for the time that has passed is dropped. Re-buffering would instead keep
  // the whole stall queued in the mixer as delay for the rest of the call.
  attr.prebuf = 0;
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUs, spec));
  const PlaybackBuffer buffer =
      !record_ && server_is_pipewire(*loop_) ? kPipeWirePlayback : kPulsePlayback;
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer.target_us, spec));
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer.request_us, spec));
  // The stream belongs to its device: when the device goes away the stream fails, and the
  // caller decides where to go next, instead of the server moving it silently. Timing updates,
  // interpolated between them, keep latency() current (the updates come ever further apart, up to
  // 1.5 s, and an old one overstates the latency by its age): PipeWire's PulseAudio server lists
  // every stream's latency as 0, and only the stream's own timing info says what it is there.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                     PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  const int rc = record_ ? pa_stream_connect_record(stream_, device_.id.c_str(), &attr, flags)
                         : pa_stream_connect_playback(stream_, device_.id.c_str(), &attr, flags,
                                                      nullptr, nullptr);
  if (rc < 0) return AudioError{"audio stream could not start: " + loop_->error_text()};
  if (record_ && config_.format == SampleFormat::I24)
    widened_.reserve(config_.sample_rate_hz * config_.channels);
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      failed_ = true;
      return AudioError{"audio stream could not start: " + loop_->error_text()};
    }
    loop_->wait();
  }
  connected_ = true;
  return Done{};
}

std::optional<std::chrono::microseconds> PulseStream::latency() {
  LoopLock lock(*loop_);
  if (!connected_ || failed_) return std::nullopt;
  pa_usec_t usec = 0;
  int negative = 0;
  // No timing info yet (PA_ERR_NODATA) until the first update came.
  if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return std::nullopt;
  return std::chrono::microseconds(negative != 0 ? 0 : static_cast<std::int64_t>(usec));
}

PulseStream::~PulseStream() {
  if (loop_ != nullptr) {
    {
      LoopLock lock(*loop_);
      if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        if (connected_) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
    }
    loop_.reset();  // joins the event thread: nothing of this stream runs any more
  }
  on_input_ = nullptr;
  on_output_ = nullptr;
  on_error_ = nullptr;
}

void PulseStream::on_state(pa_stream* stream, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && s->connected_) s->fail_locked();
  s->loop_->signal();
}

void PulseStream::fail_locked() {
  if (failed_) return;
  failed_ = true;
  const int error = pa_context_errno(loop_->context());
  std::string text = error == PA_ERR_KILLED
                         ? "the audio device was removed"
                         : "audio stream failed: " + std::string(pa_strerror(error));
  if (on_error_) on_error_(StreamError{StreamErrorKind::Other, std::move(text)});
  // Release what the callbacks own (a channel sender, say) so the reader sees the end.
  InputDataCallback input = std::move(on_input_);
  OutputDataCallback output = std::move(on_output_);
  StreamErrorCallback errors = std::move(on_error_);
  on_input_ = nullptr;
  on_output_ = nullptr;
  on_error_ = nullptr;
}

void PulseStream::on_read(pa_stream* stream, std::size_t, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  const std::size_t sample_bytes = sample_format_bytes(s->config_.format);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A null pointer with a length is a hole in the recording: nothing to deliver.
    if (data != nullptr && s->on_input_) {
      InputBlock block{{static_cast<const std::byte*>(data), bytes - bytes % sample_bytes},
                       s->config_.format,
                       s->config_.channels};
      if (s->config_.format == SampleFormat::I24) block.bytes = s->sign_extend_24(block.bytes);
      if (!block.bytes.empty()) s->on_input_(block);
    }
    pa_stream_drop(stream);
  }
}

std::span<const std::byte> PulseStream::sign_extend_24(std::span<const std::byte> bytes) {
  const std::size_t count = bytes.size() / 4;
  widened_.resize(count);  // within the reserve for any block up to a second long
  std::memcpy(widened_.data(), bytes.data(), count * 4);
  for (auto& x : widened_) x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << 8) >> 8;
  return std::as_bytes(std::span(widened_));
}

void PulseStream::on_write(pa_stream* stream, std::size_t nbytes, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  const std::size_t frame_bytes = sample_format_bytes(s->config_.format) * s->config_.channels;
  while (nbytes >= frame_bytes) {
    void* data = nullptr;
    std::size_t bytes = nbytes;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr) return;
    bytes -= bytes % frame_bytes;
    if (bytes == 0 || !s->on_output_) {
      pa_stream_cancel_write(stream);
      return;
    }
    OutputBlock block{
        {static_cast<std::byte*>(data), bytes}, s->config_.format, s->config_.channels};
    s->on_output_(block);
    if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    nbytes -= bytes;
  }
}

void PulseStream::on_xrun(pa_stream*, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  if (s->on_error_) {
    s->on_error_(
        StreamError{StreamErrorKind::Xrun, s->record_ ? "buffer overrun" : "buffer underrun"});
  }
}

void PulseStream::on_moved(pa_stream*, void* self) {
  auto* s = static_cast<PulseStream*>(self);
  if (s->on_error_)
    s->on_error_(
        StreamError{StreamErrorKind::RouteChanged, "audio stream moved to another device"});
}

}  // namespace morvo::platform::audio::pulse
