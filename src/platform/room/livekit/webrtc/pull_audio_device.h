#pragma once

// An audio device for libwebrtc with no sound card behind it: it records nothing (the room's
// tracks have their own sources) and pulls playout every 10 ms on a thread of its own while
// playout runs, which is what makes decoded remote audio reach the tracks' sinks. The pulled
// mix itself is dropped: the program plays each remote track from its sink.

#include "platform/room/livekit/webrtc/webrtc_headers.h"

namespace morvo::platform::room::livekit {

[[nodiscard]] rtc::scoped_refptr<webrtc::AudioDeviceModule> create_pull_audio_device();

}  // namespace morvo::platform::room::livekit
