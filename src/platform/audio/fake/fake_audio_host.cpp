/*
 * Simulates the audio layer in memory: devices are scripted, streams are built on them, and the
 * pumps then run the stream callbacks on whichever thread calls them. Each stream object owns its
 * state while the host keeps only weak references, so a dropped stream leaves the host by itself.
 * Separate mutexes guard the host's tables, each stream's state and the listener list. Stream
 * callbacks and listeners run without the host's own mutex held, so they may ask it for devices.
 */
#include "platform/audio/fake/fake_audio_host.h"

#include <algorithm>
#include <functional>
#include <list>
#include <utility>

namespace morvo::platform::audio::fake {

// One stream's life, shared by the stream object and the host's pumps. `mutex` is held while a
// callback runs and while the stream is destroyed, so destruction waits for a running callback.
struct FakeStreamState {
  std::mutex mutex;
  std::string device_id;
  bool input = true;
  StreamConfig config;
  bool playing = false;
  bool ended = false;  // destroyed, or failed for good
  // Kept apart from `ended` so that live_streams() still counts a stream that has failed but whose
  // object still exists.
  bool destroyed = false;
  InputDataCallback on_input;
  OutputDataCallback on_output;
  StreamErrorCallback on_error;

  // The caller holds `mutex`. Clearing the callbacks drops whatever they own, such as a channel
  // sender, and the pumps check for an empty callback before calling.
  void release_callbacks() {
    on_input = nullptr;
    on_output = nullptr;
    on_error = nullptr;
  }
};

struct FakeAudioHost::Watchers {
  std::mutex mutex;  // held while listeners run and while one is removed
  // A list, because each FakeWatch keeps an iterator to its own entry, which must stay valid while
  // other listeners come and go.
  std::list<std::function<void()>> listeners;
};

namespace {

Device as_device(const FakeDevice& d) { return Device{d.id, d.name, d.can_capture, d.can_play}; }

class FakeStream final : public Stream {
 public:
  FakeStream(std::shared_ptr<FakeStreamState> state, std::optional<std::string> play_error)
      : state_(std::move(state)), play_error_(std::move(play_error)) {}
  // Taking the mutex waits for a running callback. The flags are still needed afterwards: a pump
  // may already hold this state from streams_on() and must find it ended when it gets the lock.
  ~FakeStream() override {
    std::lock_guard lock(state_->mutex);
    state_->destroyed = true;
    state_->ended = true;
    state_->playing = false;
    state_->release_callbacks();
  }
  Result<Done> play() override {
    std::lock_guard lock(state_->mutex);
    // The scripted error wins over the ended check and leaves the stream stopped, so every call to
    // play() on this stream fails the same way.
    if (play_error_) return AudioError{*play_error_};
    if (state_->ended) return AudioError{"audio stream has failed"};
    state_->playing = true;
    return Done{};
  }

 private:
  const std::shared_ptr<FakeStreamState> state_;
  const std::optional<std::string> play_error_;
};

class FakeWatch final : public DeviceWatch {
 public:
  FakeWatch(std::shared_ptr<FakeAudioHost::Watchers> watchers,
            std::list<std::function<void()>>::iterator it)
      : watchers_(std::move(watchers)), it_(it) {}
  // Blocks until a running notify() is done, so the listener cannot run after this returns. A
  // listener that dropped a watch would lock a mutex its own thread already holds.
  ~FakeWatch() override {
    std::lock_guard lock(watchers_->mutex);
    watchers_->listeners.erase(it_);
  }

 private:
  const std::shared_ptr<FakeAudioHost::Watchers> watchers_;
  std::list<std::function<void()>>::iterator it_;
};

}  // namespace

FakeAudioHost::FakeAudioHost() : watchers_(std::make_shared<Watchers>()) {}
FakeAudioHost::~FakeAudioHost() = default;

// A device with a known id is replaced in place and keeps its position in the lists; a new one
// goes to the end. Streams already built keep the configuration they were given.
void FakeAudioHost::add_device(FakeDevice device) {
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const FakeDevice& d) { return d.id == device.id; });
    if (it != devices_.end()) {
      *it = std::move(device);
    } else {
      devices_.push_back(std::move(device));
    }
  }
  // Called after the block has released mutex_, since listeners may query the host and those
  // queries lock it again.
  notify();
}

// The device leaves the table first, so error callbacks and listeners that query the host no
// longer find it. Its playing streams then fail for good, and listeners hear of the change last.
void FakeAudioHost::remove_device(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const FakeDevice& d) { return d.id == id; });
  }
  raise_error(id, StreamError{StreamErrorKind::Other, std::string(kDeviceRemovedText)}, true);
  notify();
}

void FakeAudioHost::set_default_input(std::optional<std::string> id) {
  {
    std::lock_guard lock(mutex_);
    default_input_ = std::move(id);
  }
  notify();
}

void FakeAudioHost::set_default_output(std::optional<std::string> id) {
  {
    std::lock_guard lock(mutex_);
    default_output_ = std::move(id);
  }
  notify();
}

// Affects only the two device lists; default devices and configurations can still be read.
// Listeners are not notified.
void FakeAudioHost::set_list_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  list_error_ = std::move(text);
}

void FakeAudioHost::notify() {
  std::lock_guard lock(watchers_->mutex);
  for (auto& listener : watchers_->listeners) listener();
}

// Returns owning references, so the pumps can release mutex_ before locking a stream and a state
// cannot vanish during the loop. A stream may still end in between, which is why each pump checks
// the flags again under the stream's mutex.
std::vector<std::shared_ptr<FakeStreamState>> FakeAudioHost::streams_on(
    const std::string& id) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<FakeStreamState>> out;
  for (const auto& weak : streams_) {
    if (auto state = weak.lock(); state && state->device_id == id) out.push_back(std::move(state));
  }
  return out;
}

// Hands the same bytes to each playing capture stream on the device and returns how many got them.
// Nothing is converted: the block is labelled with the stream's own format and channels, so
// `bytes` must already match. With two playing streams and one not started, the result is 2.
std::size_t FakeAudioHost::push_input(const std::string& id, std::span<const std::byte> bytes) {
  std::size_t reached = 0;
  for (auto& state : streams_on(id)) {
    std::lock_guard lock(state->mutex);
    if (!state->input || !state->playing || state->ended || !state->on_input) continue;
    InputBlock block{bytes, state->config.format, state->config.channels};
    state->on_input(block);
    ++reached;
  }
  return reached;
}

// All playing output streams on the device write into the same buffer one after another without
// mixing, so with several of them the last one's samples remain.
std::size_t FakeAudioHost::pull_output(const std::string& id, std::span<std::byte> buffer) {
  std::size_t reached = 0;
  for (auto& state : streams_on(id)) {
    std::lock_guard lock(state->mutex);
    if (state->input || !state->playing || state->ended || !state->on_output) continue;
    OutputBlock block{buffer, state->config.format, state->config.channels};
    state->on_output(block);
    ++reached;
  }
  return reached;
}

// Skips streams that are not playing. A stream without an error callback still counts as reached.
std::size_t FakeAudioHost::raise_error(const std::string& id, const StreamError& error,
                                       bool fatal) {
  std::size_t reached = 0;
  for (auto& state : streams_on(id)) {
    std::lock_guard lock(state->mutex);
    if (state->ended || !state->playing) continue;
    if (state->on_error) state->on_error(error);
    ++reached;
    // The callback gets the error first and is released afterwards, as the layer's contract orders
    // it. From here on play() fails and the pumps pass the stream by.
    if (fatal) {
      state->ended = true;
      state->playing = false;
      state->release_callbacks();
    }
  }
  return reached;
}

std::size_t FakeAudioHost::live_streams(const std::string& id) const {
  std::size_t count = 0;
  for (auto& state : streams_on(id)) {
    std::lock_guard lock(state->mutex);
    if (!state->destroyed) ++count;
  }
  return count;
}

std::size_t FakeAudioHost::playing_streams(const std::string& id) const {
  std::size_t count = 0;
  for (auto& state : streams_on(id)) {
    std::lock_guard lock(state->mutex);
    if (state->playing && !state->ended) ++count;
  }
  return count;
}

// Searches from the newest entry back, so the latest successful build on the device wins. The
// record outlives the stream itself.
std::optional<StreamConfig> FakeAudioHost::last_stream_config(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (auto it = last_configs_.rbegin(); it != last_configs_.rend(); ++it) {
    if (it->first == id) return it->second;
  }
  return std::nullopt;
}

Result<std::vector<Device>> FakeAudioHost::input_devices() {
  std::lock_guard lock(mutex_);
  if (list_error_) return AudioError{*list_error_};
  std::vector<Device> out;
  for (const auto& d : devices_) {
    if (d.can_capture) out.push_back(as_device(d));
  }
  return out;
}

Result<std::vector<Device>> FakeAudioHost::output_devices() {
  std::lock_guard lock(mutex_);
  if (list_error_) return AudioError{*list_error_};
  std::vector<Device> out;
  for (const auto& d : devices_) {
    if (d.can_play) out.push_back(as_device(d));
  }
  return out;
}

// The caller holds mutex_. A default id that names no listed device gives nothing, as after
// removing the default device.
std::optional<Device> FakeAudioHost::default_device(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& d : devices_) {
    if (d.id == *id) return as_device(d);
  }
  return std::nullopt;
}

std::optional<Device> FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  return default_device(default_input_);
}

std::optional<Device> FakeAudioHost::default_output_device() {
  std::lock_guard lock(mutex_);
  return default_device(default_output_);
}

// Direction is judged by the caller's copy of the device, the rest by the current table, so a copy
// taken before removal gets the "not available" error. A scripted error comes before the zero
// check; 0 Hz with 2 channels gives the unusable configuration text.
Result<StreamConfig> FakeAudioHost::default_config(const Device& device, bool input) {
  if (input ? !device.can_capture : !device.can_play) {
    return AudioError{std::string(input ? kNoInputText : kNoOutputText)};
  }
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const FakeDevice& d) { return d.id == device.id; });
  if (it == devices_.end())
    return AudioError{"audio device " + device.label() + " is not available"};
  if (it->config_error) return AudioError{*it->config_error};
  if (it->config.sample_rate_hz == 0 || it->config.channels == 0) {
    return AudioError{
        unusable_config_text(device.label(), it->config.sample_rate_hz, it->config.channels)};
  }
  return it->config;
}

Result<StreamConfig> FakeAudioHost::default_input_config(const Device& device) {
  return default_config(device, true);
}
Result<StreamConfig> FakeAudioHost::default_output_config(const Device& device) {
  return default_config(device, false);
}

// Serves both directions, with the unused data callback passed as null. The stream starts stopped,
// and only a successful build is registered and recorded for last_stream_config().
Result<std::unique_ptr<Stream>> FakeAudioHost::build(const Device& device,
                                                     const StreamConfig& config, bool input,
                                                     InputDataCallback on_input,
                                                     OutputDataCallback on_output,
                                                     StreamErrorCallback on_error) {
  // The callbacks are parameters: a failed build releases them on return.
  if (input ? !device.can_capture : !device.can_play) {
    return AudioError{std::string(input ? kNoInputText : kNoOutputText)};
  }
  if (config.sample_rate_hz == 0 || config.channels == 0) {
    return AudioError{unusable_config_text(device.label(), config.sample_rate_hz, config.channels)};
  }
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const FakeDevice& d) { return d.id == device.id; });
  if (it == devices_.end())
    return AudioError{"audio device " + device.label() + " is not available"};
  if (it->build_error) return AudioError{*it->build_error};
  auto state = std::make_shared<FakeStreamState>();
  state->device_id = device.id;
  state->input = input;
  state->config = config;
  state->on_input = std::move(on_input);
  state->on_output = std::move(on_output);
  state->on_error = std::move(on_error);
  // Drops the entries of destroyed streams here, so the list does not grow with every stream ever
  // built.
  std::erase_if(streams_, [](const std::weak_ptr<FakeStreamState>& w) { return w.expired(); });
  streams_.push_back(state);
  last_configs_.emplace_back(device.id, config);
  // The play error is copied now, so scripting the device again later does not change streams that
  // already exist.
  return std::unique_ptr<Stream>(std::make_unique<FakeStream>(std::move(state), it->play_error));
}

Result<std::unique_ptr<Stream>> FakeAudioHost::build_input_stream(const Device& device,
                                                                  const StreamConfig& config,
                                                                  InputDataCallback on_data,
                                                                  StreamErrorCallback on_error) {
  return build(device, config, true, std::move(on_data), nullptr, std::move(on_error));
}

Result<std::unique_ptr<Stream>> FakeAudioHost::build_output_stream(const Device& device,
                                                                   const StreamConfig& config,
                                                                   OutputDataCallback on_data,
                                                                   StreamErrorCallback on_error) {
  return build(device, config, false, nullptr, std::move(on_data), std::move(on_error));
}

std::unique_ptr<DeviceWatch> FakeAudioHost::watch_devices(std::function<void()> on_change) {
  std::lock_guard lock(watchers_->mutex);
  // insert() returns the new entry's position, which the watch needs to remove exactly this
  // listener. Adding at the end makes listeners run in the order they registered.
  auto it = watchers_->listeners.insert(watchers_->listeners.end(), std::move(on_change));
  return std::make_unique<FakeWatch>(watchers_, it);
}

}  // namespace morvo::platform::audio::fake
