/*
 * Answers device questions over one shared PulseAudio connection and reports device changes to
 * listeners. Queries pass through with_loop, which connects on first use and replaces a dead
 * connection. Change events take another path: on_subscribe runs on the event thread and only sets
 * a flag, and a separate notifier thread then calls the listeners, which are thus free to query
 * the host. Streams do not use the shared connection; they are opened through PulseStream with the
 * client name.
 */
#include "platform/audio/linux/pulse_host.h"

#include <type_traits>
#include <utility>

#include "async/thread_name.h"
#include "platform/audio/linux/pulse_stream.h"

namespace morvo::platform::audio {

std::unique_ptr<AudioHost> create_audio_host(std::string_view client_name) {
  return std::make_unique<pulse::PulseHost>(std::string(client_name));
}

namespace pulse {
namespace {

// Keeps a reference to the host, so it must be destroyed before the host. The list iterator stays
// valid while other watchers come and go.
class PulseDeviceWatch final : public DeviceWatch {
 public:
  PulseDeviceWatch(PulseHost& host, std::list<PulseHost::Watcher>::iterator it)
      : host_(host), it_(it) {}
  // Waits for a round of listeners in progress, so the listener is not called once this returns. A
  // listener must not destroy a watch itself: the notifier thread already holds watchers_mutex_
  // and would deadlock.
  ~PulseDeviceWatch() override { host_.remove_watcher(it_); }

 private:
  PulseHost& host_;
  std::list<PulseHost::Watcher>::iterator it_;
};

// Collects what a device list call reports; `T` is pa_source_info or pa_sink_info. The server's
// strings live only during the callback, so everything is copied out there.
template <class T, class Info>
struct Collector {
  PulseLoop* loop = nullptr;
  // `Info` is a template parameter because PulseHost::DeviceInfo is private and cannot be named
  // out here.
  std::vector<Info> items;

  static void on_info(pa_context*, const T* info, int eol, void* self) {
    auto* c = static_cast<Collector*>(self);
    // A list arrives as one call per device with eol 0, then a closing call with a nonzero eol and
    // no device.
    if (eol == 0 && info != nullptr) {
      Info item;
      item.device.id = info->name != nullptr ? info->name : "";
      if (info->description != nullptr) item.device.name = std::string(info->description);
      item.spec = info->sample_spec;
      if constexpr (std::is_same_v<T, pa_source_info>) {
        // Every sink has a monitor source that replays its output; only a source without a sink
        // behind it counts as a capture device.
        item.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        item.device.can_capture = !item.monitor;
      } else {
        item.device.can_play = true;
      }
      c->items.push_back(std::move(item));
    }
    // Signalled on the closing call too, since that is the one that lets the waiting finish() see
    // the operation end.
    c->loop->signal();
  }
};

}  // namespace

PulseHost::PulseHost(std::string client_name) : client_name_(std::move(client_name)) {
  notifier_ = std::thread([this] {
    async::name_this_thread("morvo-pa-notify");
    notify_loop();
  });
}

PulseHost::~PulseHost() {
  {
    std::lock_guard lock(notify_mutex_);
    stopping_ = true;
  }
  notify_cv_.notify_all();
  // The notifier goes first, because a listener it is running may still be using loop_ through a
  // query. Events that arrive between the join and the reset merely set a flag nobody reads.
  notifier_.join();
  std::lock_guard lock(loop_mutex_);
  loop_.reset();  // stops the event thread: no subscription callback after this
}

// Each pass either runs the query on a live connection or makes a new connection for the next
// pass. With no connection yet, pass 0 connects and pass 1 queries. If the connection dies during
// pass 0, pass 1 runs the query again, so a query must tolerate being run twice. If it dies in
// pass 1, the call fails but leaves a fresh connection for the next caller.
Result<Done> PulseHost::with_loop(const std::function<bool(PulseLoop&)>& query) {
  std::lock_guard guard(loop_mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (loop_ != nullptr) {
      bool alive = false;
      {
        LoopLock lock(*loop_);
        alive = loop_->good();
        if (alive) {
          if (query(*loop_)) return Done{};
          // A failed query on a healthy connection is the server's answer, so it is reported and
          // not retried.
          if (loop_->good())
            return AudioError{"audio server request failed: " + loop_->error_text()};
        }
      }
      // Must come after the inner block has released the loop's lock: the destructor takes that
      // lock itself and joins the event thread, which may need it to finish.
      loop_.reset();  // the connection is gone: make a new one
    }
    auto connected = PulseLoop::connect(client_name_);
    if (!connected.ok()) return connected.error();
    loop_ = std::move(connected.value());
    LoopLock lock(*loop_);
    subscribe_locked(*loop_);
  }
  return AudioError{"audio server unreachable"};
}

void PulseHost::subscribe_locked(PulseLoop& loop) {
  pa_context_set_subscribe_callback(loop.context(), &PulseHost::on_subscribe, this);
  auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  // Awaited, so that a device that comes or goes once a watch is set up is always noticed: the
  // server tells a client only of changes made after its subscription reached it. A failed
  // subscription only costs change notices, never data.
  auto on_reply = [](pa_context*, int, void* self) { static_cast<PulseLoop*>(self)->signal(); };
  (void)loop.finish(pa_context_subscribe(loop.context(), mask, on_reply, &loop));
}

// Runs on PulseAudio's event thread, where waiting for a server reply would block the very thread
// that delivers it. It therefore takes only notify_mutex_ and leaves the listeners to the notifier
// thread.
void PulseHost::on_subscribe(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // Device properties change often (volume, state); only arrivals, removals and the server's
  // defaults matter.
  if (facility != PA_SUBSCRIPTION_EVENT_SERVER && what == PA_SUBSCRIPTION_EVENT_CHANGE) return;
  auto* host = static_cast<PulseHost*>(self);
  {
    std::lock_guard lock(host->notify_mutex_);
    host->change_pending_ = true;
  }
  host->notify_cv_.notify_all();
}

void PulseHost::notify_loop() {
  std::unique_lock lock(notify_mutex_);
  for (;;) {
    notify_cv_.wait(lock, [this] { return stopping_ || change_pending_; });
    if (stopping_) return;
    // Cleared before the listeners run, so a change that arrives meanwhile causes another round.
    // Several changes during one round collapse into a single further round.
    change_pending_ = false;
    // Released while listeners run; otherwise on_subscribe would block the event thread, and a
    // listener waiting for a server reply would never get it.
    lock.unlock();
    {
      std::lock_guard watchers(watchers_mutex_);
      for (auto& watcher : watchers_) watcher.on_change();
    }
    lock.lock();
  }
}

std::unique_ptr<DeviceWatch> PulseHost::watch_devices(std::function<void()> on_change) {
  std::list<Watcher>::iterator it;
  {
    std::lock_guard lock(watchers_mutex_);
    // Registered before the connection is made, so that the first event after subscribing already
    // finds this listener.
    it = watchers_.insert(watchers_.end(), Watcher{std::move(on_change)});
  }
  // Make sure a connection (and with it the subscription) exists; failure here only means
  // that no notices arrive until the server is reachable and another call reconnects.
  (void)with_loop([](PulseLoop&) { return true; });
  return std::make_unique<PulseDeviceWatch>(*this, it);
}

void PulseHost::remove_watcher(std::list<Watcher>::iterator it) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.erase(it);
}

// `out` is assigned only after a complete reply and the collector is new on each run, so a
// repeated query neither duplicates devices nor keeps a partial list.
Result<std::vector<PulseHost::DeviceInfo>> PulseHost::list(Kind kind) {
  std::vector<DeviceInfo> out;
  auto done = with_loop([&](PulseLoop& loop) {
    if (kind == Kind::Source) {
      Collector<pa_source_info, DeviceInfo> c{&loop, {}};
      if (!loop.finish(pa_context_get_source_info_list(loop.context(), &decltype(c)::on_info, &c)))
        return false;
      out = std::move(c.items);
    } else {
      Collector<pa_sink_info, DeviceInfo> c{&loop, {}};
      if (!loop.finish(pa_context_get_sink_info_list(loop.context(), &decltype(c)::on_info, &c)))
        return false;
      out = std::move(c.items);
    }
    return true;
  });
  if (!done.ok()) return done.error();
  return out;
}

Result<PulseHost::DeviceInfo> PulseHost::lookup(Kind kind, const std::string& id) {
  auto all = list(kind);
  if (!all.ok()) return all.error();
  for (auto& info : all.value()) {
    if (info.device.id == id) return std::move(info);
  }
  return AudioError{"audio device " + id + " is not available"};
}

Result<std::vector<Device>> PulseHost::input_devices() {
  auto all = list(Kind::Source);
  if (!all.ok()) return all.error();
  std::vector<Device> out;
  for (auto& info : all.value()) {
    if (!info.monitor) out.push_back(std::move(info.device));
  }
  return out;
}

Result<std::vector<Device>> PulseHost::output_devices() {
  auto all = list(Kind::Sink);
  if (!all.ok()) return all.error();
  std::vector<Device> out;
  for (auto& info : all.value()) out.push_back(std::move(info.device));
  return out;
}

// Takes two requests: the server's default name, then the device of that name. A default that
// disappears in between yields no device, just as an empty name does.
std::optional<Device> PulseHost::default_device(Kind kind) {
  std::string name;
  auto done = with_loop([&](PulseLoop& loop) {
    auto server = query_server_info(loop);
    if (!server) return false;
    name = kind == Kind::Source ? server->default_source : server->default_sink;
    return true;
  });
  if (!done.ok() || name.empty()) return std::nullopt;
  auto info = lookup(kind, name);
  // A monitor is not a microphone, even when the server's default source is one.
  if (!info.ok() || info.value().monitor) return std::nullopt;
  return info.value().device;
}

std::optional<Device> PulseHost::default_input_device() { return default_device(Kind::Source); }
std::optional<Device> PulseHost::default_output_device() { return default_device(Kind::Sink); }

Result<StreamConfig> PulseHost::default_config(Kind kind, const Device& device) {
  // Looked up afresh, because the caller's Device may describe something that has since been
  // unplugged or reconfigured.
  auto info = lookup(kind, device.id);
  if (!info.ok()) return info.error();
  if (kind == Kind::Source && info.value().monitor) return AudioError{std::string(kNoInputText)};
  const pa_sample_spec& spec = info.value().spec;
  // A zero rate or channel count would give callers a configuration they cannot size buffers from,
  // so it becomes an error.
  if (spec.rate == 0 || spec.channels == 0) {
    return AudioError{unusable_config_text(device.label(), spec.rate, spec.channels)};
  }
  return StreamConfig{spec.rate, spec.channels, to_layer_format(spec.format)};
}

Result<StreamConfig> PulseHost::default_input_config(const Device& device) {
  if (!device.can_capture) return AudioError{std::string(kNoInputText)};
  return default_config(Kind::Source, device);
}

Result<StreamConfig> PulseHost::default_output_config(const Device& device) {
  if (!device.can_play) return AudioError{std::string(kNoOutputText)};
  return default_config(Kind::Sink, device);
}

Result<std::unique_ptr<Stream>> PulseHost::build_input_stream(const Device& device,
                                                              const StreamConfig& config,
                                                              InputDataCallback on_data,
                                                              StreamErrorCallback on_error) {
  if (!device.can_capture) return AudioError{std::string(kNoInputText)};
  return PulseStream::open_record(client_name_, device, config, std::move(on_data),
                                  std::move(on_error));
}

Result<std::unique_ptr<Stream>> PulseHost::build_output_stream(const Device& device,
                                                               const StreamConfig& config,
                                                               OutputDataCallback on_data,
                                                               StreamErrorCallback on_error) {
  if (!device.can_play) return AudioError{std::string(kNoOutputText)};
  return PulseStream::open_playback(client_name_, device, config, std::move(on_data),
                                    std::move(on_error));
}

}  // namespace pulse
}  // namespace morvo::platform::audio
