#pragma once
// The voice engine: the managed state behind every voice_* command. It holds at most one call
// (VoiceSession) and a connect generation that tells a connect still under way whether a later
// connect, disconnect or shutdown began meanwhile.
//
// Lock discipline: the engine's async lock is held only to take, put or read the current
// session, or for the whole of a short setter; never while a room operation is awaited.
// Every teardown sets the session's stop flag and closes its room within kRoomCloseDeadline
// (a close error or a close that does not finish in time is ignored), then lets it go.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "async/async_mutex.h"
#include "async/task.h"
#include "audio/event_sink.h"
#include "native_mic/echo_path.h"
#include "platform/audio/audio_host.h"
#include "platform/room/room.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/playback_output.h"
#include "voice_engine/voice_session.h"

namespace morvo::voice_engine {

inline constexpr std::chrono::milliseconds kRoomCloseDeadline{1500};

// What the engine builds calls from; everything referenced must outlive the engine.
struct VoiceServices {
  // The program's one sound-server host: every call's playback and microphone threads use it,
  // so a call adds no connection of its own beside its streams'.
  platform::audio::AudioHost& audio;
  platform::room::RoomClient& rooms;
  CallPriority& priority;
  platform::apm::AudioProcessorFactory processing;  // the echo path's audio processing module
  PlaybackStarter start_playback = start_playback_output;
  async::Executor tasks;  // where the call's detached tasks run
};

class VoiceEngine {
 public:
  explicit VoiceEngine(VoiceServices services) : services_(std::move(services)) {}
  VoiceEngine(const VoiceEngine&) = delete;
  VoiceEngine& operator=(const VoiceEngine&) = delete;

  [[nodiscard]] VoiceServices& services() { return services_; }

  // The current call; empty when idle.
  [[nodiscard]] async::AsyncLocked<SharedVoiceSession>& current() { return current_; }

  // Adds 1 to the connect generation and returns the new value.
  std::uint64_t next_generation() { return generation_.fetch_add(1) + 1; }
  [[nodiscard]] std::uint64_t generation() const { return generation_.load(); }

 private:
  VoiceServices services_;
  async::AsyncLocked<SharedVoiceSession> current_;
  std::atomic<std::uint64_t> generation_{0};
};

// voice_connect's arguments, decoded.
struct ConnectRequest {
  std::string url;
  std::string token;
  std::optional<std::string> device;       // absent: system default
  std::optional<std::string> speaker;      // absent: system default
  std::optional<std::string> suppression;  // parse_suppression_mode
  bool echo_cancellation = true;
  audio::SharedEventSink events;
};

// Joins the room and makes the call current. Empty on success (also when a later connect,
// disconnect or shutdown overtook it: its session is then stopped and released), else the error
// text (the room client's own text for a failed connect).
[[nodiscard]] async::Task<std::optional<std::string>> voice_connect(VoiceEngine& engine,
                                                                    ConnectRequest request);

// Leaves the current call, if any.
[[nodiscard]] async::Task<void> voice_disconnect(VoiceEngine& engine);

// The exit path's teardown: like voice_disconnect; completes within kRoomCloseDeadline plus
// kCallThreadJoinBound per call thread (the threads normally end within 100 ms).
[[nodiscard]] async::Task<void> voice_shutdown(VoiceEngine& engine);

// A shared handle on the current session (null when idle); the lock is held only to copy it.
[[nodiscard]] async::Task<SharedVoiceSession> current_session(VoiceEngine& engine);

// Sets the session's stop flag, closes its room (waiting at most kRoomCloseDeadline; close
// failures are ignored) and joins the call's threads (each within kCallThreadJoinBound). The
// caller lets the session go afterwards.
[[nodiscard]] async::Task<void> stop_session(SharedVoiceSession session);

}  // namespace morvo::voice_engine
