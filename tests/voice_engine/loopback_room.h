#pragma once
// A room client for end-to-end call tests that stands in for a media server echoing the local
// microphone back: it joins fake rooms (platform/room/fake), and every local audio source it
// makes forwards the frames it is given to a remote track of that room, once the test names
// one with loop_into(). The call then hears its own microphone as a remote participant.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/room/fake/fake_room.h"
#include "platform/room/room.h"

namespace morvo::voice_engine::testing {

// A local audio source whose frames come out of a remote track (when one is set).
class LoopbackAudioSource final : public platform::room::AudioSource {
 public:
  LoopbackAudioSource(std::uint32_t sample_rate_hz, std::uint32_t channels)
      : sample_rate_hz_(sample_rate_hz), channels_(channels) {}

  async::Task<platform::room::RoomResult<platform::room::Done>> capture_frame(
      platform::room::AudioFrameView frame) override {
    std::shared_ptr<platform::room::FakeRemoteTrack> target;
    {
      std::lock_guard lock(mutex_);
      ++frames_;
      target = target_;
    }
    if (target) {
      target->push_frame(
          platform::room::AudioFrame{.data = {frame.data.begin(), frame.data.end()},
                                     .sample_rate_hz = frame.sample_rate_hz,
                                     .channels = frame.channels,
                                     .samples_per_channel = frame.samples_per_channel});
    }
    co_return platform::room::Done{};
  }
  std::uint32_t sample_rate_hz() const override { return sample_rate_hz_; }
  std::uint32_t channels() const override { return channels_; }

  void loop_into(std::shared_ptr<platform::room::FakeRemoteTrack> track) {
    std::lock_guard lock(mutex_);
    target_ = std::move(track);
  }
  [[nodiscard]] std::uint64_t frame_count() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  const std::uint32_t sample_rate_hz_;
  const std::uint32_t channels_;
  mutable std::mutex mutex_;
  std::shared_ptr<platform::room::FakeRemoteTrack> target_;  // guarded by mutex_
  std::uint64_t frames_ = 0;                                 // guarded by mutex_
};

class LoopbackRoomClient final : public platform::room::RoomClient {
 public:
  async::Task<platform::room::RoomResult<platform::room::Connection>> connect(
      std::string url, std::string token, platform::room::RoomOptions options) override {
    return rooms_.connect(std::move(url), std::move(token), std::move(options));
  }
  std::shared_ptr<platform::room::AudioSource> create_audio_source(
      platform::room::AudioSourceOptions, std::uint32_t sample_rate_hz, std::uint32_t channels,
      std::uint32_t) override {
    auto source = std::make_shared<LoopbackAudioSource>(sample_rate_hz, channels);
    std::lock_guard lock(mutex_);
    sources_.push_back(source);
    return source;
  }
  std::shared_ptr<platform::room::VideoSource> create_video_source(
      platform::room::VideoResolution resolution, bool is_screencast) override {
    return rooms_.create_video_source(resolution, is_screencast);
  }

  [[nodiscard]] platform::room::FakeRoomClient& rooms() { return rooms_; }
  [[nodiscard]] std::vector<std::shared_ptr<LoopbackAudioSource>> sources() const {
    std::lock_guard lock(mutex_);
    return sources_;
  }

 private:
  platform::room::FakeRoomClient rooms_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<LoopbackAudioSource>> sources_;  // guarded by mutex_
};

}  // namespace morvo::voice_engine::testing
