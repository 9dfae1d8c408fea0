#pragma once
// The call's playback output thread: it plays the mixer's signal on the wanted output device
// (or the system default), feeds the echo canceller's reference ring, and keeps playing across
// device trouble: it reopens when the stream fails, when the user picks another device, or when
// the device the choice resolves to changes, and tells the front end (a "device" event of kind
// "output") when the sound moved to another device without being asked. voice_connect starts
// one per call and the call owns it (call_thread.h); it ends on the call's stop flag and
// releases its stream then, and stopping the call joins it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "audio/clock.h"
#include "audio/event_sink.h"
#include "audio/shared_cells.h"
#include "native_mic/echo_path.h"
#include "platform/audio/audio_host.h"
#include "voice_engine/call_thread.h"
#include "voice_engine/playback_mixer.h"

namespace morvo::voice_engine {

struct PlaybackOutputArgs {
  audio::SharedEventSink events;         // "device" events (kind "output")
  std::shared_ptr<PlaybackMixer> mixer;  // rendered on the device's callback thread
  audio::SharedF32 output_gain;          // linear 0..1, read per step
  audio::StopFlag stop;                  // the call's stop flag
  audio::DeviceSlot device;              // the wanted output device
  native_mic::EchoPath echo;             // reference writer when echo cancellation is on
};

// Where the thread's diagnostic lines go (without their line break); empty: standard error.
using PlaybackDiagnostics = std::function<void(const std::string& line)>;

inline constexpr std::string_view kPlaybackFailedPrefix = "voice playback failed: ";
inline constexpr std::string_view kPlaybackErrorPrefix = "voice playback error: ";
inline constexpr std::string_view kNoOutputDeviceText = "no output device";

// What the thread runs against: the device layer, time and where its lines go.
struct PlaybackEnvironment {
  platform::audio::AudioHost& host;
  audio::Clock& clock;
  audio::AudioDelays delays;
  PlaybackDiagnostics diagnostics;
};

// The thread's body: runs until the stop flag is seen.
void run_playback_output(const PlaybackOutputArgs& args, PlaybackEnvironment env);

// Starts the thread on `host` (the engine's, which outlives the call) and returns it at once.
// Throws (std::system_error) when the thread cannot be started; the caller then tears the call
// down.
using PlaybackStarter =
    std::function<CallThread(platform::audio::AudioHost& host, PlaybackOutputArgs)>;

// The program's playback thread, on `host` and the steady clock. The host is shared with the rest
// of the program: the thread only queries devices and opens its stream on it from its control
// loop, and the stream's data callback never calls it.
[[nodiscard]] CallThread start_playback_output(platform::audio::AudioHost& host,
                                               PlaybackOutputArgs args);

}  // namespace morvo::voice_engine
