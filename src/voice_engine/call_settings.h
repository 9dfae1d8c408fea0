#pragma once
// The settings the front end changes while a call runs. With no call every one of them does
// nothing and stores nothing: the front end sends its settings again after each connect.
//
// All but set_attributes hold the engine lock until they are done, so they are ordered with
// connect, disconnect and each other; none awaits a room operation. set_attributes takes a
// shared handle on the session and talks to the server without the engine lock.

#include <optional>
#include <string>

#include "async/task.h"
#include "platform/room/room.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine {

// min(max(value, lower), upper).
[[nodiscard]] float clamp_setting(float value, float lower, float upper);

// Both slots are replaced; absent means the system default.
[[nodiscard]] async::Task<void> set_devices(VoiceEngine& engine, std::optional<std::string> device,
                                            std::optional<std::string> speaker);
// The participant's playback volume, clamped to 0..1; kept for the rest of the call.
[[nodiscard]] async::Task<void> set_volume(VoiceEngine& engine, std::string identity, float volume);
// Input gain clamped to 0..2; the gate threshold (dB) as given.
[[nodiscard]] async::Task<void> set_input(VoiceEngine& engine, float gain, float gate_db);
// Output gain clamped to 0..1.
[[nodiscard]] async::Task<void> set_output(VoiceEngine& engine, float gain);
[[nodiscard]] async::Task<void> set_trim(VoiceEngine& engine, bool enabled);
// The factor on other participants' soundboard tracks, clamped to 0..1.
[[nodiscard]] async::Task<void> set_sound_volume(VoiceEngine& engine, float volume);

// Replaces the local participant's attributes; on success sends a "state" event. Empty on
// success (or with no call), else the room client's error text.
[[nodiscard]] async::Task<std::optional<std::string>> set_attributes(
    VoiceEngine& engine, platform::room::Attributes attributes);

}  // namespace morvo::voice_engine
