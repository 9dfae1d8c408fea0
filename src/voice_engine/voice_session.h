#pragma once
// Everything one call owns. Shared by reference count between the engine, the room event loop,
// the statistics task and the command bodies while they run; threads get shared handles to
// single members instead.
//
// Release order: the room handle goes first and the call guard last (after the echo path), so
// that the call's process settings are handed back only once everything else of the call is
// gone; then the heap memory the call freed goes back to the system. C++ destroys members in the
// reverse of their declaration, so they are declared here from the last released to the first.
// Releasing neither sets the stop flag nor closes the room: every teardown path does both before it
// lets the session go (stop_session).

#include <memory>
#include <optional>
#include <string>

#include "async/async_mutex.h"
#include "audio/event_sink.h"
#include "audio/shared_cells.h"
#include "native_mic/echo_path.h"
#include "platform/room/room.h"
#include "voice_engine/call_guard.h"
#include "voice_engine/call_thread.h"
#include "voice_engine/heap_trim.h"
#include "voice_engine/mic_publication.h"
#include "voice_engine/mic_stats.h"
#include "voice_engine/playback_mixer.h"
#include "voice_engine/soundboard_queue.h"

namespace morvo::voice_engine {

struct VoiceSession {
  VoiceSession(std::shared_ptr<platform::room::Room> room_handle, audio::SharedEventSink event_sink,
               native_mic::EchoPath echo_path, std::optional<std::string> capture_device_name,
               std::optional<std::string> playback_device_name, CallGuard guard);
  VoiceSession(const VoiceSession&) = delete;
  VoiceSession& operator=(const VoiceSession&) = delete;

  HeapTrimOnRelease heap_trim;         // after everything else of the call is gone
  CallGuard call_guard;                // released last of the call's own parts
  native_mic::EchoPath echo;           // playback thread (reference writer), microphone thread
  audio::DeviceSlot playback_device;   // wanted output device; absent = system default
  audio::DeviceSlot capture_device;    // wanted input device; absent = system default
  audio::SharedEventSink events;       // the call's onEvent channel
  audio::SharedF32 gate_db{-100.0f};   // gate threshold, dB
  audio::SharedF32 input_gain{1.0f};   // linear, 0..2
  audio::SharedF32 output_gain{1.0f};  // linear, 0..1
  std::shared_ptr<MicStats> mic_stats = std::make_shared<MicStats>();
  std::shared_ptr<PlaybackMixer> mixer = std::make_shared<PlaybackMixer>();
  async::AsyncLocked<std::optional<SharedSoundboardQueue>>
      soundboard;                                         // empty until the first clip
  async::AsyncLocked<std::optional<MicPublication>> mic;  // empty until the microphone starts
  CallThreads threads;                                    // joined by stop_session
  audio::StopFlag stop;                                   // set by every teardown
  std::shared_ptr<platform::room::Room> room;             // released first
};

using SharedVoiceSession = std::shared_ptr<VoiceSession>;

}  // namespace morvo::voice_engine
