#pragma once

// A scriptable audio host for tests: it stands in for the sound server and its devices.
// Tests plug and unplug devices, move the defaults, make names unreadable, give each device its
// own default configuration, inject failures when a configuration is read, when a stream is
// built, when it starts and while it runs, and pump the stream callbacks themselves from the
// test's thread (which plays the layer's stream thread). The real layer's rules hold: the same
// error texts, devices looked up by id at every call, and no callback after a stream is
// destroyed (destruction waits for a callback that is running on another thread).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_host.h"

namespace morvo::platform::audio::fake {

struct FakeDevice {
  std::string id;
  std::optional<std::string> name;  // absent: the name cannot be read
  bool can_capture = false;
  bool can_play = false;
  StreamConfig config{48'000, 1, SampleFormat::F32};  // the default configuration
  std::optional<std::string> config_error;  // reading the default configuration fails with this
  std::optional<std::string> build_error;   // building a stream fails with this
  std::optional<std::string> play_error;    // starting a stream fails with this
};

struct FakeStreamState;

class FakeAudioHost final : public AudioHost {
 public:
  FakeAudioHost();
  ~FakeAudioHost() override;

  // --- scripting; any thread. Device-change listeners run on the calling thread.
  // Plugs a device in, or replaces the one with the same id (its streams keep running).
  void add_device(FakeDevice device);
  // Unplugs a device: its running streams fail with kind Other and text kDeviceRemovedText and
  // their callbacks are released, as when a real device goes away.
  void remove_device(const std::string& id);
  void set_default_input(std::optional<std::string> id);
  void set_default_output(std::optional<std::string> id);
  // Listing devices fails with this text until cleared.
  void set_list_error(std::optional<std::string> text);

  // --- pumping; any thread, standing in for the layer's stream thread.
  // Delivers one block to every playing capture stream on the device; returns how many got it.
  std::size_t push_input(const std::string& id, std::span<const std::byte> bytes);
  template <class T>
  std::size_t push_samples(const std::string& id, std::span<const T> samples) {
    return push_input(id, std::as_bytes(samples));
  }
  // Asks every playing output stream on the device to fill `buffer` (each overwrites it in
  // turn); returns how many were asked.
  std::size_t pull_output(const std::string& id, std::span<std::byte> buffer);
  // Reports a running-stream error to every playing stream on the device. With `fatal` the
  // streams then end: their callbacks are released and they receive nothing more.
  std::size_t raise_error(const std::string& id, const StreamError& error, bool fatal);

  // --- observation
  // Streams built on the device and not yet destroyed (ended ones included).
  [[nodiscard]] std::size_t live_streams(const std::string& id) const;
  // Streams on the device that are playing and have not ended.
  [[nodiscard]] std::size_t playing_streams(const std::string& id) const;
  // The configuration the last stream on the device was built with.
  [[nodiscard]] std::optional<StreamConfig> last_stream_config(const std::string& id) const;

  // --- AudioHost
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

  static constexpr std::string_view kDeviceRemovedText = "the audio device was removed";

  struct Watchers;

 private:
  Result<std::unique_ptr<Stream>> build(const Device& device, const StreamConfig& config,
                                        bool input, InputDataCallback on_input,
                                        OutputDataCallback on_output, StreamErrorCallback on_error);
  Result<StreamConfig> default_config(const Device& device, bool input);
  std::optional<Device> default_device(const std::optional<std::string>& id);
  std::vector<std::shared_ptr<FakeStreamState>> streams_on(const std::string& id) const;
  void notify();

  mutable std::mutex mutex_;  // guards everything below
  std::vector<FakeDevice> devices_;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::optional<std::string> list_error_;
  std::vector<std::weak_ptr<FakeStreamState>> streams_;
  std::vector<std::pair<std::string, StreamConfig>> last_configs_;
  const std::shared_ptr<Watchers> watchers_;
};

}  // namespace morvo::platform::audio::fake
