#pragma once
// Taps on a real room client for the room-path latency report: a client that wraps the
// program's own (create_room_client) and notes when each tone burst's first loud frame passed
// two points: the speaker's microphone source (with how many frames then waited in the sender's
// cushion behind it) and the listener's track reader. Everything else goes through unchanged;
// the published track carries the client's own source, so the media path is the program's.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/this_coro.hpp>

#include "async/channel.h"
#include "async/spawn.h"
#include "platform/room/room.h"
#include "voice_engine/mic_stats.h"
#include "voice_engine/sound_probe.h"

namespace morvo::bench {

namespace room = platform::room;

// Where a burst's first loud frame (after at least 100 ms of quiet) passed, and how many frames
// waited behind it in the sender's cushion (0 where there is no cushion).
class OnsetTap {
 public:
  struct Onset {
    ProbeClock::time_point at;
    std::uint32_t behind_frames = 0;
  };

  void note(std::span<const std::int16_t> data) {
    const auto now = ProbeClock::now();
    int peak = 0;
    for (const std::int16_t s : data) peak = std::max(peak, std::abs(int{s}));
    std::lock_guard lock(mutex_);
    if (peak > kLoud) {
      if (quiet_frames_ >= 10) {
        const std::uint32_t behind =
            stats_ ? stats_->cushion_frames.load(std::memory_order_relaxed) : 0;
        onsets_.push_back(Onset{now, behind});
      }
      quiet_frames_ = 0;
    } else {
      ++quiet_frames_;
    }
  }
  void watch_cushion(std::shared_ptr<voice_engine::MicStats> stats) {
    std::lock_guard lock(mutex_);
    stats_ = std::move(stats);
  }
  std::vector<Onset> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(onsets_, {});
  }

 private:
  static constexpr int kLoud = 1000;
  std::mutex mutex_;
  std::shared_ptr<voice_engine::MicStats> stats_;  // guarded by mutex_
  std::vector<Onset> onsets_;                      // guarded by mutex_
  int quiet_frames_ = 100;                         // guarded by mutex_
};

// The microphone's source as the engine sees it: notes each frame, then hands it to the
// client's own source.
class TappedSource final : public room::AudioSource {
 public:
  TappedSource(std::shared_ptr<room::AudioSource> inner, OnsetTap& tap)
      : inner_(std::move(inner)), tap_(tap) {}
  async::Task<room::RoomResult<room::Done>> capture_frame(room::AudioFrameView frame) override {
    tap_.note(frame.data);
    co_return co_await inner_->capture_frame(frame);
  }
  std::uint32_t sample_rate_hz() const override { return inner_->sample_rate_hz(); }
  std::uint32_t channels() const override { return inner_->channels(); }
  [[nodiscard]] const std::shared_ptr<room::AudioSource>& inner() const { return inner_; }

 private:
  std::shared_ptr<room::AudioSource> inner_;
  OnsetTap& tap_;
};

// Publishes the client's own source behind a TappedSource (the client sends only its own).
class TappedParticipant final : public room::LocalParticipant {
 public:
  explicit TappedParticipant(std::shared_ptr<room::Room> room) : room_(std::move(room)) {}
  std::string identity() const override { return inner().identity(); }
  std::string name() const override { return inner().name(); }
  bool is_speaking() const override { return inner().is_speaking(); }
  room::Attributes attributes() const override { return inner().attributes(); }
  async::Task<room::RoomResult<std::shared_ptr<room::LocalTrackPublication>>> publish_track(
      room::LocalTrack track, room::TrackPublishOptions options) override {
    if (auto* audio = std::get_if<std::shared_ptr<room::AudioSource>>(&track.source)) {
      if (auto* tapped = dynamic_cast<TappedSource*>(audio->get())) *audio = tapped->inner();
    }
    co_return co_await inner().publish_track(std::move(track), std::move(options));
  }
  async::Task<room::RoomResult<room::Done>> set_attributes(room::Attributes attributes) override {
    co_return co_await inner().set_attributes(std::move(attributes));
  }

 private:
  room::LocalParticipant& inner() const { return room_->local_participant(); }
  std::shared_ptr<room::Room> room_;
};

class TappedRoom final : public room::Room {
 public:
  explicit TappedRoom(std::shared_ptr<room::Room> inner)
      : inner_(std::move(inner)), participant_(inner_) {}
  std::string name() const override { return inner_->name(); }
  room::LocalParticipant& local_participant() override { return participant_; }
  std::vector<room::RemoteParticipantInfo> remote_participants() const override {
    return inner_->remote_participants();
  }
  async::Task<room::RoomResult<room::SessionStats>> get_stats() override {
    co_return co_await inner_->get_stats();
  }
  async::Task<room::RoomResult<room::Done>> close() override { co_return co_await inner_->close(); }

 private:
  std::shared_ptr<room::Room> inner_;
  TappedParticipant participant_;
};

// Hands a track's frames on, noting each one on the way.
inline async::Task<void> forward_frames(async::Receiver<room::AudioFrame> in,
                                        async::Sender<room::AudioFrame> out, OnsetTap* tap) {
  while (auto frame = co_await in.recv()) {
    tap->note(frame->data);
    if (!out.send(std::move(*frame))) co_return;
  }
}

class TappedTrack final : public room::RemoteTrack {
 public:
  TappedTrack(std::shared_ptr<room::RemoteTrack> inner, async::Executor executor, OnsetTap& tap)
      : inner_(std::move(inner)), executor_(std::move(executor)), tap_(tap) {}
  std::string sid() const override { return inner_->sid(); }
  std::string name() const override { return inner_->name(); }
  room::TrackKind kind() const override { return inner_->kind(); }
  std::string participant_identity() const override { return inner_->participant_identity(); }
  room::RoomResult<async::Receiver<room::AudioFrame>> open_audio_stream(
      std::uint32_t sample_rate_hz, std::uint32_t channels) override {
    auto opened = inner_->open_audio_stream(sample_rate_hz, channels);
    if (!opened.ok()) return opened.error();
    auto [tx, rx] = async::unbounded_channel<room::AudioFrame>();
    async::spawn(executor_, forward_frames(std::move(opened.value()), std::move(tx), &tap_));
    return std::move(rx);
  }

 private:
  std::shared_ptr<room::RemoteTrack> inner_;
  async::Executor executor_;
  OnsetTap& tap_;
};

// Hands the room's events on, with subscribed audio tracks behind a tap.
inline async::Task<void> forward_events(async::Receiver<room::RoomEvent> in,
                                        async::Sender<room::RoomEvent> out,
                                        async::Executor executor, OnsetTap* tap) {
  while (auto event = co_await in.recv()) {
    if (auto* subscribed = std::get_if<room::TrackSubscribed>(&*event)) {
      if (subscribed->track && subscribed->track->kind() == room::TrackKind::Audio)
        subscribed->track = std::make_shared<TappedTrack>(subscribed->track, executor, *tap);
    }
    if (!out.send(std::move(*event))) co_return;
  }
}

// The program's room client with both taps; the taps must outlive every room it made.
class TappedRoomClient final : public room::RoomClient {
 public:
  TappedRoomClient() : inner_(room::create_room_client()) {}

  async::Task<room::RoomResult<room::Connection>> connect(std::string url, std::string token,
                                                          room::RoomOptions options) override {
    const async::Executor executor = co_await asio::this_coro::executor;
    auto joined = co_await inner_->connect(std::move(url), std::move(token), options);
    if (!joined.ok()) co_return joined.error();
    auto [tx, rx] = async::unbounded_channel<room::RoomEvent>();
    async::spawn(executor,
                 forward_events(std::move(joined.value().events), std::move(tx), executor, &heard));
    std::shared_ptr<room::Room> tapped = std::make_shared<TappedRoom>(joined.value().room);
    co_return room::Connection{std::move(tapped), std::move(rx)};
  }
  std::shared_ptr<room::AudioSource> create_audio_source(room::AudioSourceOptions options,
                                                         std::uint32_t sample_rate_hz,
                                                         std::uint32_t channels,
                                                         std::uint32_t queue_size_ms) override {
    return std::make_shared<TappedSource>(
        inner_->create_audio_source(options, sample_rate_hz, channels, queue_size_ms), sent);
  }
  std::shared_ptr<room::VideoSource> create_video_source(room::VideoResolution resolution,
                                                         bool is_screencast) override {
    return inner_->create_video_source(resolution, is_screencast);
  }

  OnsetTap sent;   // the microphone's frames on their way into the room
  OnsetTap heard;  // remote frames on their way to the track readers

 private:
  std::unique_ptr<room::RoomClient> inner_;
};

}  // namespace morvo::bench
