#pragma once
// One remote audio track's reader: a task that takes the track's decoded 10 ms frames (opened
// as 48 kHz mono) and queues them for the playback mixer, measuring how late they arrive. It
// ends when the track's stream ends (unsubscription or room close) and then forgets the track,
// but only the registration it was started for: a newer subscription under the same sid is
// left alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "async/channel.h"
#include "async/task.h"
#include "platform/room/room.h"
#include "voice_engine/playback_mixer.h"

namespace morvo::voice_engine {

// `track_id` is what add_playback_track gave for this subscription; absent when the mixer
// refused the track, in which case every frame is dropped.
[[nodiscard]] async::Task<void> remote_track_reader(
    async::Receiver<platform::room::AudioFrame> frames, std::shared_ptr<PlaybackMixer> mixer,
    std::string sid, std::optional<std::uint64_t> track_id);

}  // namespace morvo::voice_engine
