/*
 * Carries audio both ways between the room code and libwebrtc's sink interfaces. Outgoing samples
 * pass capture_frame's format check and go straight to the sinks registered on the engine-side
 * source. Incoming audio reaches one tap per open stream, which mixes, resamples and cuts it into
 * 10 ms frames sent through a channel to the reader. Track and tap list are shared by open() and
 * end() under a mutex that is released before sinks are added or removed, so open() has to check
 * afterwards whether end() ran in between.
 */
#include "platform/room/livekit/webrtc/webrtc_headers.h"  // first: see the file

#include "platform/room/livekit/webrtc/audio_bridge.h"

#include <api/notifier.h>

#include <algorithm>
#include <utility>

namespace morvo::platform::room::livekit {

constexpr std::string_view kBadFrameText =
    "the audio frame does not match the source's rate and channels";
constexpr std::string_view kEndedText = "the track has ended";

// A live, local source that hands every frame to the sinks the engine attached.
class PcmSource : public webrtc::Notifier<webrtc::AudioSourceInterface> {
 public:
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  void AddSink(webrtc::AudioTrackSinkInterface* sink) override {
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
  }
  void RemoveSink(webrtc::AudioTrackSinkInterface* sink) override {
    std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
  }
  // Asks the engine to leave the samples as they are, without voice processing.
  const cricket::AudioOptions options() const override {
    cricket::AudioOptions options;
    options.echo_cancellation = false;
    options.noise_suppression = false;
    options.auto_gain_control = false;
    options.highpass_filter = false;
    return options;
  }
  // The lock stays held during delivery, so RemoveSink returns only when no frame is on its way to
  // that sink. A sink must not call AddSink or RemoveSink from OnData, because the mutex is not
  // recursive.
  void push(const std::int16_t* data, int rate_hz, std::size_t channels, std::size_t frames) {
    std::lock_guard lock(mutex_);
    for (auto* sink : sinks_) sink->OnData(data, 16, rate_hz, channels, frames);
  }

 private:
  std::mutex mutex_;
  std::vector<webrtc::AudioTrackSinkInterface*> sinks_;  // guarded by mutex_
};

WebRtcAudioSource::WebRtcAudioSource(std::uint32_t sample_rate_hz, std::uint32_t channels)
    : sample_rate_hz_(sample_rate_hz),
      channels_(channels),
      source_(new rtc::RefCountedObject<PcmSource>()) {
  // A new RefCountedObject starts at a count of zero; this takes the reference that the destructor
  // gives back.
  source_->AddRef();
}

WebRtcAudioSource::~WebRtcAudioSource() { source_->Release(); }

webrtc::AudioSourceInterface* WebRtcAudioSource::engine_source() const { return source_; }

async::Task<RoomResult<Done>> WebRtcAudioSource::capture_frame(AudioFrameView frame) {
  // Accepts exactly 10 ms of interleaved samples: at 48000 Hz with two channels that is 480 per
  // channel and 960 values in data.
  if (frame.sample_rate_hz != sample_rate_hz_ || frame.channels != channels_ ||
      frame.data.size() != static_cast<std::size_t>(frame.samples_per_channel) * frame.channels ||
      frame.samples_per_channel != sample_rate_hz_ / 100) {
    co_return RoomError{RoomErrorKind::Internal, std::string(kBadFrameText)};
  }
  source_->push(frame.data.data(), static_cast<int>(frame.sample_rate_hz), frame.channels,
                frame.samples_per_channel);
  co_return Done{};
}

// One reader's stream: converts what the track's sink receives into 10 ms frames.
class RemoteAudioTap : public webrtc::AudioTrackSinkInterface {
 public:
  RemoteAudioTap(async::Sender<AudioFrame> out, std::uint32_t rate_hz, std::uint32_t channels)
      : out_(std::move(out)), rate_hz_(rate_hz), channels_(channels) {}

  void OnData(const void* audio_data, int bits_per_sample, int sample_rate,
              size_t number_of_channels, size_t number_of_frames) override {
    // Blocks in another format are dropped silently. A rate of zero would also make step zero, and
    // the loop below would never finish.
    if (bits_per_sample != 16 || sample_rate <= 0 || number_of_channels == 0) return;
    const auto* in = static_cast<const std::int16_t*>(audio_data);
    // Mix to the wanted channels and resample (linear) into the pending buffer.
    const double step = static_cast<double>(sample_rate) / rate_hz_;
    for (; position_ < static_cast<double>(number_of_frames); position_ += step) {
      const auto i = static_cast<std::size_t>(position_);
      const double frac = position_ - static_cast<double>(i);
      for (std::uint32_t c = 0; c < channels_; ++c) {
        auto sample_at = [&](std::size_t index) -> double {
          // Interpolating past the block's last frame repeats that frame, as the next block is not
          // here yet. From 24000 to 48000 Hz, step is 0.5, and position 239.5 of a 240-frame block
          // uses frame 239 twice.
          if (index >= number_of_frames) index = number_of_frames - 1;
          if (number_of_channels == channels_) return in[index * number_of_channels + c];
          // When the counts differ, each output channel gets the average of all input channels, so
          // mono is simply copied to both sides of a stereo stream.
          double sum = 0;
          for (std::size_t k = 0; k < number_of_channels; ++k)
            sum += in[index * number_of_channels + k];
          return sum / static_cast<double>(number_of_channels);
        };
        const double value = sample_at(i) * (1.0 - frac) + sample_at(i + 1) * frac;
        pending_.push_back(static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0)));
      }
    }
    // Carries the overshoot into the next block: with step 3 and 100 frames, reading stops at 102
    // and resumes at frame 2.
    position_ -= static_cast<double>(number_of_frames);
    const std::size_t frame_samples = static_cast<std::size_t>(rate_hz_ / 100) * channels_;
    // One call may send no frame or several; the remainder, shorter than a frame, waits in
    // pending_.
    while (pending_.size() >= frame_samples) {
      AudioFrame frame;
      frame.sample_rate_hz = rate_hz_;
      frame.channels = channels_;
      frame.samples_per_channel = rate_hz_ / 100;
      frame.data.assign(pending_.begin(),
                        pending_.begin() + static_cast<std::ptrdiff_t>(frame_samples));
      pending_.erase(pending_.begin(),
                     pending_.begin() + static_cast<std::ptrdiff_t>(frame_samples));
      out_.send(std::move(frame));
    }
  }

  [[nodiscard]] bool reader_gone() const { return out_.is_closed(); }

 private:
  async::Sender<AudioFrame> out_;
  const std::uint32_t rate_hz_;
  const std::uint32_t channels_;
  double position_ = 0.0;  // read position in the next input block, in input frames
  std::vector<std::int16_t> pending_;
};

RemoteAudio::RemoteAudio(webrtc::AudioTrackInterface* track) : track_(track) { track_->AddRef(); }

RemoteAudio::~RemoteAudio() { end(); }

RoomResult<async::Receiver<AudioFrame>> RemoteAudio::open(std::uint32_t sample_rate_hz,
                                                          std::uint32_t channels) {
  // The rate must divide by 100 so that 10 ms is a whole number of samples: 44100 gives 441, while
  // 11025 is refused.
  if (sample_rate_hz < 8000 || sample_rate_hz > 192000 || sample_rate_hz % 100 != 0 ||
      channels == 0 || channels > 2) {
    return RoomError{RoomErrorKind::Internal, "unsupported audio format"};
  }
  auto [sender, receiver] = async::unbounded_channel<AudioFrame>();
  auto tap = std::make_shared<RemoteAudioTap>(std::move(sender), sample_rate_hz, channels);
  webrtc::AudioTrackInterface* track = nullptr;
  std::vector<std::shared_ptr<RemoteAudioTap>> gone;  // taps whose readers are gone stop converting
  {
    std::lock_guard lock(mutex_);
    if (track_ == nullptr) return RoomError{RoomErrorKind::Closed, std::string(kEndedText)};
    track = track_;
    // This extra reference keeps the track alive for the calls below, even if end() releases the
    // member's reference meanwhile.
    track->AddRef();
    for (auto it = taps_.begin(); it != taps_.end();) {
      if ((*it)->reader_gone()) {
        gone.push_back(std::move(*it));
        it = taps_.erase(it);
      } else {
        ++it;
      }
    }
    taps_.push_back(tap);
  }
  for (auto& old : gone) track->RemoveSink(old.get());
  track->AddSink(tap.get());
  // An end() meanwhile took the tap before it was added: take it off again, which ends the
  // stream as end() meant to.
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    ended = track_ == nullptr;
  }
  if (ended) track->RemoveSink(tap.get());
  track->Release();
  return std::move(receiver);
}

void RemoteAudio::end() {
  webrtc::AudioTrackInterface* track = nullptr;
  std::vector<std::shared_ptr<RemoteAudioTap>> taps;
  {
    std::lock_guard lock(mutex_);
    if (track_ == nullptr) return;
    // Nulling the pointer under the lock lets just one call do the teardown; later ones, such as
    // the destructor's, return early, and open() reports Closed.
    track = std::exchange(track_, nullptr);
    taps.swap(taps_);
  }
  // RemoveSink waits for a running OnData; after it the tap (and its sender) can go.
  for (auto& tap : taps) track->RemoveSink(tap.get());
  taps.clear();
  track->Release();
}

}  // namespace morvo::platform::room::livekit
