/*
 * Moves one subscription's frames from its channel into the mixer until the channel ends, pairing
 * each with the time it was received.
 */
#include "voice_engine/remote_track_reader.h"

#include <utility>

#include "async/time.h"

namespace morvo::voice_engine {

async::Task<void> remote_track_reader(async::Receiver<platform::room::AudioFrame> frames,
                                      std::shared_ptr<PlaybackMixer> mixer, std::string sid,
                                      std::optional<std::uint64_t> track_id) {
  while (auto frame = co_await frames.recv()) {
    if (!track_id) continue;
    // Read after the receive returns, so the wait for a late frame shows in its time.
    const async::TimePoint now = co_await async::current_time();
    (void)mixer->deliver_frame(sid, *track_id, frame->data, frame->sample_rate_hz, frame->channels,
                               now);
  }
  if (track_id) mixer->remove_playback_track(sid, *track_id);
}

}  // namespace morvo::voice_engine
