#include "platform/room/livekit/webrtc/pull_audio_device.h"  // first: libwebrtc's headers

#include <modules/audio_device/include/audio_device_default.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "async/thread_name.h"
#include "audio/audio_constants.h"

namespace morvo::platform::room::livekit {

namespace {

constexpr std::size_t kSamplesPer10Ms = morvo::audio::kFrameSamples;  // mono
constexpr std::uint32_t kRateHz = morvo::audio::kMixRateHz;

class PullAudioDevice
    : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
 public:
  ~PullAudioDevice() override { stop(); }

  int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override {
    std::lock_guard lock(mutex_);
    transport_ = transport;
    return 0;
  }
  int32_t PlayoutIsAvailable(bool* available) override {
    *available = true;
    return 0;
  }
  int32_t RecordingIsAvailable(bool* available) override {
    *available = false;
    return 0;
  }
  int32_t StartPlayout() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return 0;
    stopping_ = false;
    thread_ = std::thread([this] {
      async::name_this_thread("lk-playout-pull");
      pull_loop();
    });
    return 0;
  }
  int32_t StopPlayout() override {
    stop();
    return 0;
  }
  bool Playing() const override {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
  }
  int32_t Terminate() override {
    stop();
    return 0;
  }

 private:
  void stop() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
  }

  void pull_loop() {
    std::array<std::int16_t, kSamplesPer10Ms> buffer{};
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      next += std::chrono::milliseconds(10);
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
      // Far behind (a suspended machine): start again from now rather than catch up in a burst.
      if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(200))
        next = std::chrono::steady_clock::now();
      webrtc::AudioTransport* transport = transport_;
      if (transport == nullptr) continue;
      size_t samples_out = 0;
      int64_t elapsed_ms = 0;
      int64_t ntp_ms = 0;
      // The transport is set before playout starts and cleared only after it stops; the pull
      // runs outside the lock so a registration never waits for a 10 ms mix.
      lock.unlock();
      transport->NeedMorePlayData(kSamplesPer10Ms, sizeof(std::int16_t), 1, kRateHz, buffer.data(),
                                  samples_out, &elapsed_ms, &ntp_ms);
      lock.lock();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  webrtc::AudioTransport* transport_ = nullptr;  // guarded by mutex_
  bool stopping_ = false;                        // guarded by mutex_
  std::thread thread_;                           // guarded by mutex_
};

}  // namespace

rtc::scoped_refptr<webrtc::AudioDeviceModule> create_pull_audio_device() {
  return rtc::make_ref_counted<PullAudioDevice>();
}

}  // namespace morvo::platform::room::livekit
