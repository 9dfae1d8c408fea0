/*
 * Builds the state of one call by moving each argument into its member; members not listed keep
 * their header defaults.
 */
#include "voice_engine/voice_session.h"

#include <utility>

namespace morvo::voice_engine {

// The two device names share a type: capture comes first here, though playback_device is declared
// first.
VoiceSession::VoiceSession(std::shared_ptr<platform::room::Room> room_handle,
                           audio::SharedEventSink event_sink, native_mic::EchoPath echo_path,
                           std::optional<std::string> capture_device_name,
                           std::optional<std::string> playback_device_name, CallGuard guard)
    : call_guard(std::move(guard)),
      echo(std::move(echo_path)),
      playback_device(std::move(playback_device_name)),
      capture_device(std::move(capture_device_name)),
      events(std::move(event_sink)),
      room(std::move(room_handle)) {}

}  // namespace morvo::voice_engine
