#pragma once

// Audio between the room interface and libwebrtc: a local source fed with the program's PCM
// frames (room::AudioSource), and a tap on a remote audio track that hands its decoded audio
// out as 10 ms frames at the rate and channel count the reader asked for.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/room/room.h"

namespace webrtc {
class AudioTrackInterface;
class AudioSourceInterface;
}  // namespace webrtc

namespace morvo::platform::room::livekit {

class PcmSource;

// The room's local audio source. capture_frame hands the samples to the engine at once.
class WebRtcAudioSource final : public AudioSource {
 public:
  WebRtcAudioSource(std::uint32_t sample_rate_hz, std::uint32_t channels);
  ~WebRtcAudioSource() override;
  async::Task<RoomResult<Done>> capture_frame(AudioFrameView frame) override;
  std::uint32_t sample_rate_hz() const override { return sample_rate_hz_; }
  std::uint32_t channels() const override { return channels_; }

  // The libwebrtc source behind it (a reference-counted object; the caller adds a reference).
  [[nodiscard]] webrtc::AudioSourceInterface* engine_source() const;

 private:
  const std::uint32_t sample_rate_hz_;
  const std::uint32_t channels_;
  PcmSource* source_;  // one reference held
};

class RemoteAudioTap;

// Opens audio streams on one remote audio track; ends them all when the track goes.
//
// The track's AddSink and RemoveSink run on libwebrtc's signalling thread and wait for it,
// and end() is called on that thread (when the track goes): so no lock is held across them.
class RemoteAudio {
 public:
  explicit RemoteAudio(webrtc::AudioTrackInterface* track);
  ~RemoteAudio();
  RemoteAudio(const RemoteAudio&) = delete;
  RemoteAudio& operator=(const RemoteAudio&) = delete;

  [[nodiscard]] RoomResult<async::Receiver<AudioFrame>> open(std::uint32_t sample_rate_hz,
                                                             std::uint32_t channels);
  // Ends every stream (the track was unsubscribed or the room closed).
  void end();

 private:
  std::mutex mutex_;  // held only to read or change the members, never across a track call
  webrtc::AudioTrackInterface* track_;  // guarded by mutex_; one reference held; null once ended
  std::vector<std::shared_ptr<RemoteAudioTap>> taps_;  // guarded by mutex_
};

}  // namespace morvo::platform::room::livekit
