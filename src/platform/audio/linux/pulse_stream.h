#pragma once

// A PulseAudio record or playback stream on a connection of its own: its callbacks run on that
// connection's event thread, and destroying the stream stops that thread before the callbacks
// are released. The stream is created when built and connected to its device by play().

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_host.h"
#include "platform/audio/linux/pulse_loop.h"

namespace morvo::platform::audio::pulse {

class PulseStream final : public Stream {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Stream>> open_record(const std::string& client_name,
                                                                   const Device& device,
                                                                   const StreamConfig& config,
                                                                   InputDataCallback on_data,
                                                                   StreamErrorCallback on_error);
  [[nodiscard]] static Result<std::unique_ptr<Stream>> open_playback(const std::string& client_name,
                                                                     const Device& device,
                                                                     const StreamConfig& config,
                                                                     OutputDataCallback on_data,
                                                                     StreamErrorCallback on_error);
  ~PulseStream() override;

  Result<Done> play() override;
  std::optional<std::chrono::microseconds> latency() override;

 private:
  PulseStream(const Device& device, const StreamConfig& config)
      : device_(device), config_(config) {}
  Result<Done> create(const std::string& client_name, bool record);

  // Event-thread callbacks.
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t nbytes, void* self);
  static void on_write(pa_stream* stream, std::size_t nbytes, void* self);
  static void on_xrun(pa_stream* stream, void* self);
  static void on_moved(pa_stream* stream, void* self);
  // Event thread: the block's 24-bit values sign-extended into widened_.
  std::span<const std::byte> sign_extend_24(std::span<const std::byte> bytes);
  // The stream broke for good: report once, then release both callbacks.
  void fail_locked();

  const Device device_;
  const StreamConfig config_;
  bool record_ = true;
  std::unique_ptr<PulseLoop> loop_;
  pa_stream* stream_ = nullptr;
  bool connected_ = false;  // set by play() once the stream ran; guarded by the loop lock
  bool failed_ = false;     // guarded by the loop lock
  // I24 blocks as the layer promises them: the server leaves the container's top byte zero, so
  // negative values are sign-extended here before delivery. Reserved at play().
  std::vector<std::int32_t> widened_;
  InputDataCallback on_input_;
  OutputDataCallback on_output_;
  StreamErrorCallback on_error_;
};

}  // namespace morvo::platform::audio::pulse
