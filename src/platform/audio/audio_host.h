#pragma once

// The audio device layer: capture and playback devices by display name, their default
// configurations, and running streams in any of the layer's sample formats.
//
// Threading contract
// - Every AudioHost method may be called from any thread, concurrently.
// - A stream's data and error callbacks run on a thread owned by the layer (one per stream),
//   never concurrently with each other for one stream, and never on the caller's thread.
// - Destroying a Stream stops it; when the destructor returns no callback of that stream is
//   running and none will run again, and both callbacks have been released. A Stream must not be
//   destroyed from inside its own callbacks.
// - After a fatal stream failure (for example the device was removed) the layer delivers one
//   error of kind Other and then releases both callbacks, so anything they own (a channel
//   sender) is dropped and the reader sees the channel close.
// - Device-change listeners run on a layer thread and may query the host; destroying the
//   DeviceWatch guarantees the listener is not running and will not run again. A listener must
//   not take or drop watches itself, and every watch and stream goes before its host.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audio/sample_format.h"

namespace morvo::platform::audio {

// Sample formats are the building blocks' own (audio/sample_format.h, with their names). Buffers
// are interleaved, native byte order; the 24-bit formats are stored in the low 24 bits of a
// 32-bit container (sign-extended for I24). The layer can report the 1-bit Dsd formats, which the
// program does not handle.
using morvo::audio::SampleFormat;

// Bytes one sample of the format takes in a buffer (the container size for 24-bit formats).
[[nodiscard]] std::size_t sample_format_bytes(SampleFormat format);

// A device as listed by the layer. `name` is the display name (for PulseAudio: the description),
// absent when it cannot be read. `id` is the layer's own stable identifier, used to open it.
struct Device {
  std::string id;
  std::optional<std::string> name;
  bool can_capture = false;
  bool can_play = false;

  // What error texts call the device: its name, or its id when it has none.
  [[nodiscard]] std::string label() const { return name ? *name : id; }

  friend bool operator==(const Device&, const Device&) = default;
};

// A stream configuration: sample_rate_hz > 0 and channels > 0 whenever the layer hands one out.
struct StreamConfig {
  std::uint32_t sample_rate_hz = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;

  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// Failure of a layer call; `text` is its display text, shown to users and callers verbatim.
struct AudioError {
  std::string text;
};

// Either a value or an AudioError. A failure never reads as success: check ok() first.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}           // NOLINT: implicit by design
  Result(AudioError error) : v_(std::move(error)) {}  // NOLINT: implicit by design
  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  [[nodiscard]] T& value() { return std::get<0>(v_); }
  [[nodiscard]] const T& value() const { return std::get<0>(v_); }
  [[nodiscard]] const AudioError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AudioError> v_;
};

// Success without a value.
struct Done {};

// Kinds of running-stream errors. The first three are recoverable by the layer itself (the
// stream goes on); Other means the stream is broken.
enum class StreamErrorKind {
  RouteChanged,    // the layer moved the stream to another device after a route change
  RealtimeDenied,  // real-time scheduling was refused for the stream's thread
  Xrun,            // buffer underrun (playback) or overrun (capture)
  Other,
};

struct StreamError {
  StreamErrorKind kind = StreamErrorKind::Other;
  std::string text;
};

// One block of captured, interleaved samples in `format`; `bytes` holds whole samples only
// (sample_count() of them), not necessarily whole frames.
struct InputBlock {
  std::span<const std::byte> bytes;
  SampleFormat format = SampleFormat::F32;
  std::uint16_t channels = 1;
  [[nodiscard]] std::size_t sample_count() const {
    return bytes.size() / sample_format_bytes(format);
  }
};

// A playback buffer to fill completely: whole frames of interleaved samples in `format`.
struct OutputBlock {
  std::span<std::byte> bytes;
  SampleFormat format = SampleFormat::F32;
  std::uint16_t channels = 1;
  [[nodiscard]] std::size_t sample_count() const {
    return bytes.size() / sample_format_bytes(format);
  }
};

using InputDataCallback = std::function<void(const InputBlock&)>;
using OutputDataCallback = std::function<void(OutputBlock&)>;
using StreamErrorCallback = std::function<void(const StreamError&)>;

// A built stream. It does nothing until play(); destroying it stops it (see the contract above).
class Stream {
 public:
  virtual ~Stream() = default;
  [[nodiscard]] virtual Result<Done> play() = 0;
  // How long what a playback stream's callback writes now waits until the device plays it (or
  // how long ago a capture stream's device took what its callback gets now), from the stream's
  // own timing; nothing while the layer does not know it yet (or at all). Not for the callbacks'
  // thread: it may wait for the server's event thread.
  [[nodiscard]] virtual std::optional<std::chrono::microseconds> latency() { return std::nullopt; }
};

// Keeps a device-change listener registered while it lives.
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // Active capture endpoints (for PulseAudio: sources that are not monitors) and playback
  // endpoints (sinks), in the layer's order. The list as a whole can fail.
  [[nodiscard]] virtual Result<std::vector<Device>> input_devices() = 0;
  [[nodiscard]] virtual Result<std::vector<Device>> output_devices() = 0;

  // The system's default devices; absent when there is none (or the layer is unreachable).
  [[nodiscard]] virtual std::optional<Device> default_input_device() = 0;
  [[nodiscard]] virtual std::optional<Device> default_output_device() = 0;

  // The device's preferred configuration. Fails with kNoInputText / kNoOutputText when the device
  // cannot capture / play, and with an "unusable configuration" text for a rate or channel
  // count of 0.
  [[nodiscard]] virtual Result<StreamConfig> default_input_config(const Device& device) = 0;
  [[nodiscard]] virtual Result<StreamConfig> default_output_config(const Device& device) = 0;

  // Builds a stopped stream on the device with the given configuration and the layer's default
  // buffer size. On failure both callbacks are released before this returns.
  [[nodiscard]] virtual Result<std::unique_ptr<Stream>> build_input_stream(
      const Device& device, const StreamConfig& config, InputDataCallback on_data,
      StreamErrorCallback on_error) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<Stream>> build_output_stream(
      const Device& device, const StreamConfig& config, OutputDataCallback on_data,
      StreamErrorCallback on_error) = 0;

  // Calls `on_change` whenever a device appears or goes away, or a default device changes.
  [[nodiscard]] virtual std::unique_ptr<DeviceWatch> watch_devices(
      std::function<void()> on_change) = 0;
};

inline constexpr std::string_view kNoInputText = "Device does not support input";
inline constexpr std::string_view kNoOutputText = "Device does not support output";

// Text of a refused configuration: "audio device <name> reports an unusable configuration: 0 Hz,
// 2 channels".
[[nodiscard]] std::string unusable_config_text(std::string_view device_label,
                                               std::uint32_t sample_rate_hz,
                                               std::uint16_t channels);

// The platform's real audio host (PulseAudio on Linux). `client_name` is shown by the sound
// server's tools. Never fails: an unreachable server shows up as failing calls.
[[nodiscard]] std::unique_ptr<AudioHost> create_audio_host(std::string_view client_name = "Morvo");

}  // namespace morvo::platform::audio
