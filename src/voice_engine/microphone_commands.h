#pragma once

// The call's microphone and soundboard: voice_set_mic starts the microphone thread on the first
// enable of a call (waiting for its device), publishes the track "microphone" and starts the
// sender task; later calls mute or unmute that track. voice_play_sound publishes the track
// "soundboard" on the first clip of a call, starts its pump and queues the clip, whose samples
// follow as its body arrives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.h"
#include "audio/audio_constants.h"
#include "audio/shared_cells.h"
#include "bridge/dispatcher.h"
#include "native_mic/mic_capture_thread.h"
#include "platform/audio/audio_host.h"
#include "platform/room/room.h"
#include "voice_engine/call_thread.h"
#include "voice_engine/soundboard_queue.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine {

// How the microphone thread is started, on the engine's audio host (which outlives the call);
// the program's starts a thread with the real processing modules, which the call owns and joins
// when it stops. The thread queries devices and opens its stream on the host between frames,
// never from the stream's data callback. May throw when no thread can be made.
using MicThreadStarter =
    std::function<CallThread(platform::audio::AudioHost& host, native_mic::MicThreadArgs)>;
[[nodiscard]] CallThread start_mic_capture_thread(platform::audio::AudioHost& host,
                                                  native_mic::MicThreadArgs args);

inline constexpr std::chrono::milliseconds kMicStartWait{5000};

// Null reply: empty; else the error text. A "state" event follows every call made during a call.
[[nodiscard]] async::Task<std::optional<std::string>> voice_set_mic(
    VoiceEngine& engine, bool enabled, MicThreadStarter starter = start_mic_capture_thread,
    std::chrono::milliseconds start_wait = kMicStartWait);

inline constexpr std::string_view kExpectedRawClip = "expected the clip as raw samples";
inline constexpr std::string_view kClipTooLong = "the clip is too long";
inline constexpr std::string_view kSoundboardStopped = "the soundboard can no longer play";
inline constexpr std::string_view kSoundboardFull =
    "the soundboard queue is full (three minutes of clips wait to play)";
// Longest clip accepted: one minute at 48 kHz.
inline constexpr std::size_t kMaxClipSamples = std::size_t{audio::kMixRateHz} * 60;

// `body` is the raw request body's pieces, whole or still arriving, or null when the arguments
// came as JSON. The clip plays from its first piece on; the reply comes once its last piece is
// queued, or once the clip is dropped (no call: the rest of the body is not needed).
[[nodiscard]] async::Task<std::optional<std::string>> voice_play_sound(VoiceEngine& engine,
                                                                       bridge::BodyPieces* body);

// Feeds the queue into the source, 480 samples every 10 ms, then 20 frames of silence after the
// last samples, then nothing until the next clip. Ends on the stop flag or a refused frame, and
// marks the queue as no longer played.
[[nodiscard]] async::Task<void> soundboard_pump(
    SharedSoundboardQueue queue, audio::StopFlag stop,
    std::shared_ptr<platform::room::AudioSource> source);

// Registers voice_set_mic and voice_play_sound.
void register_microphone_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::voice_engine
