#pragma once

// Capture of the machine's output mix without the sound of one process tree: what viewers of a
// screen share hear, minus this program's own voices and tones.
//
// The capture is shaped as an event-driven packet source, so that the thread driving it (which
// chunks, stops and reports) is the same on every platform:
//   1. create_loopback_capture() starts the activation and returns at once;
//   2. wait_activated() waits for it, bounded by the caller;
//   3. start() gives the activation's result and starts the stream;
//   4. the caller loops: wait_packet() (bounded), then next_packet() / release_packet() until
//      next_packet() reports nothing pending;
//   5. stop(), then destruction.
// Samples are always 48 kHz, 16-bit, interleaved stereo, whatever the devices use.
//
// Threading: one thread owns a capture and makes every call on it. Destroying it stops
// everything it runs; no callback of it runs afterwards.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvo::platform::audio {

inline constexpr std::uint32_t kLoopbackRateHz = 48'000;
inline constexpr std::uint16_t kLoopbackChannels = 2;

// A system error of the capture: its code and the system's description (empty when the system
// has none). Shown to callers as "description (0xCODE)".
struct LoopbackError {
  std::uint32_t code = 0;
  std::string description;

  friend bool operator==(const LoopbackError&, const LoopbackError&) = default;
};

// An activation that did not complete in time. The code is the Win32 time-out as an HRESULT on
// every platform, so the text reads the same everywhere.
inline constexpr std::uint32_t kActivationTimeoutCode = 0x800705B4;
inline constexpr std::string_view kActivationTimeoutText =
    "the system did not hand over the capture device";

// Empty: success.
using LoopbackStatus = std::optional<LoopbackError>;

// One captured packet. frames == 0: nothing is pending. A null `samples` pointer with frames is
// a stretch the system has no data for; like a silent packet it stands for that many frames of
// silence.
struct LoopbackPacket {
  const std::int16_t* samples = nullptr;  // frames * 2 interleaved samples, valid until release
  std::size_t frames = 0;
  bool silent = false;
};

class LoopbackCapture {
 public:
  virtual ~LoopbackCapture() = default;

  // Waits up to `timeout` for the activation to complete (successfully or not); false when it
  // has not completed yet.
  [[nodiscard]] virtual bool wait_activated(std::chrono::milliseconds timeout) = 0;
  // After a completed activation: its result; on success the stream runs from now on.
  [[nodiscard]] virtual LoopbackStatus start() = 0;
  // Waits up to `timeout` for a packet (the result does not matter; the caller asks next_packet).
  virtual void wait_packet(std::chrono::milliseconds timeout) = 0;
  // The next pending packet (frames 0: none). Its samples stay valid until release_packet.
  [[nodiscard]] virtual LoopbackStatus next_packet(LoopbackPacket& packet) = 0;
  // Gives back the packet last returned by next_packet.
  [[nodiscard]] virtual LoopbackStatus release_packet(std::size_t frames) = 0;
  // Stops the stream; nothing arrives afterwards. Its failure is of no use to anyone.
  virtual void stop() = 0;
};

// The platform's capture (on Linux: every sink input of the PulseAudio server whose process is
// neither `excluded_pid` nor one of its descendants, each through its own monitor stream, mixed
// every 10 ms). Starts the activation and returns at once; never fails itself (failures come
// from wait_activated / start). `client_name` is shown by the sound server's tools.
[[nodiscard]] std::unique_ptr<LoopbackCapture> create_loopback_capture(std::string_view client_name,
                                                                       int excluded_pid);

}  // namespace morvo::platform::audio
