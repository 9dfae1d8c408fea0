#pragma once

// The PulseAudio audio host. Devices: capture = sources that are not monitors, playback = sinks;
// a device's display name is its description and its id the server's name for it.

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_host.h"
#include "platform/audio/linux/pulse_loop.h"

namespace morvo::platform::audio::pulse {

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::string client_name);
  ~PulseHost() override;

  Result<std::vector<Device>> input_devices() override;
  Result<std::vector<Device>> output_devices() override;
  std::optional<Device> default_input_device() override;
  std::optional<Device> default_output_device() override;
  Result<StreamConfig> default_input_config(const Device& device) override;
  Result<StreamConfig> default_output_config(const Device& device) override;
  Result<std::unique_ptr<Stream>> build_input_stream(const Device& device,
                                                     const StreamConfig& config,
                                                     InputDataCallback on_data,
                                                     StreamErrorCallback on_error) override;
  Result<std::unique_ptr<Stream>> build_output_stream(const Device& device,
                                                      const StreamConfig& config,
                                                      OutputDataCallback on_data,
                                                      StreamErrorCallback on_error) override;
  std::unique_ptr<DeviceWatch> watch_devices(std::function<void()> on_change) override;

  struct Watcher {
    std::function<void()> on_change;
  };
  void remove_watcher(std::list<Watcher>::iterator it);

 private:
  enum class Kind { Source, Sink };
  struct DeviceInfo {
    Device device;
    pa_sample_spec spec{};
    bool monitor = false;
  };

  // Runs `query` on a connected loop under its lock; reconnects once when the old connection is
  // gone. `query` returns false when the server call itself did not complete.
  Result<Done> with_loop(const std::function<bool(PulseLoop&)>& query);
  Result<std::vector<DeviceInfo>> list(Kind kind);
  Result<DeviceInfo> lookup(Kind kind, const std::string& id);
  std::optional<Device> default_device(Kind kind);
  Result<StreamConfig> default_config(Kind kind, const Device& device);
  void subscribe_locked(PulseLoop& loop);
  static void on_subscribe(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                           void* self);
  // Body of the notifier thread: calls the listeners, outside every server lock, so that they
  // may query this host.
  void notify_loop();

  const std::string client_name_;
  std::mutex loop_mutex_;  // guards loop_ (replacement on reconnect); held across a query
  std::unique_ptr<PulseLoop> loop_;
  std::mutex watchers_mutex_;  // held while listeners run and while one is removed
  std::list<Watcher> watchers_;
  std::mutex notify_mutex_;
  std::condition_variable notify_cv_;
  bool change_pending_ = false;  // guarded by notify_mutex_
  bool stopping_ = false;        // guarded by notify_mutex_
  std::thread notifier_;         // last member: started after everything it uses exists
};

}  // namespace morvo::platform::audio::pulse
