/*
 * Turns the server's events and recordings into steady 10 ms packets. The constructor only begins
 * the connection; on_context_state then subscribes and asks for the clients, sinks and sink
 * inputs, and the end of the last list releases wait_activated(). A reported sink input goes
 * through consider(), which finds its process and its sink's monitor in the maps the other
 * callbacks fill, then opens or drops a recording. on_stream_read fills that recording's slot, and
 * next_packet() drains the active slots on its own clock. The loop lock guards the maps,
 * state_mutex_ the outcome flags; samples cross threads through the slots' atomics.
 */
#include "platform/audio/linux/pulse_loopback.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/audio/linux/process_tree.h"

namespace morvo::platform::audio {

// The returned object may already have failed: construction reports no error itself, so the caller
// learns of it from wait_activated() followed by start().
std::unique_ptr<LoopbackCapture> create_loopback_capture(std::string_view client_name,
                                                         int excluded_pid) {
  return std::make_unique<pulse::PulseLoopback>(std::string(client_name), excluded_pid);
}

namespace pulse {
namespace {

constexpr std::size_t kChannels = kLoopbackChannels;
// Must match kPacketFrames: 480 frames at 48 kHz last 10 ms. If the two differed, the slots would
// slowly fill up or run dry.
constexpr auto kTick = std::chrono::milliseconds(10);
// A capture thread that fell this far behind starts the ticks afresh instead of catching up.
constexpr auto kMaxLag = std::chrono::milliseconds(200);

// The process id the server reports in a property list; absent when missing or malformed.
std::optional<int> pid_of(const pa_proplist* props) {
  if (props == nullptr) return std::nullopt;
  const char* text = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
  if (text == nullptr) return std::nullopt;
  int pid = 0;
  const std::string_view view(text);
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), pid);
  // The whole text must be a positive number: "1234" gives 1234, while "12a" stops early at the
  // "a" and, like "0" or "-5", counts as absent.
  if (error != std::errc() || end != view.data() + view.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Reads the context, so the caller holds the loop lock or runs on the event thread.
LoopbackError error_of(pa_context* context) {
  const int code = pa_context_errno(context);
  return LoopbackError{static_cast<std::uint32_t>(code), pa_strerror(code)};
}

}  // namespace

PulseLoopback::PulseLoopback(std::string client_name, int excluded_pid)
    : client_name_(std::move(client_name)), excluded_pid_(excluded_pid) {
  // Allocated once, before the event thread exists, so neither thread allocates sample storage
  // later and the pointers never change while both use them.
  for (auto& slot : slots_)
    slot.samples = std::make_unique<std::int16_t[]>(kRingFrames * kChannels);
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) {
    // No lock is needed for the failure fields on these early exits, since no event thread is
    // running yet.
    failure_ = LoopbackError{PA_ERR_INTERNAL, "cannot create an event loop for the sound server"};
    failed_ = true;
    return;
  }
  pa_threaded_mainloop_set_name(mainloop_, "morvo-loopback");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), client_name_.c_str());
  if (context_ == nullptr) {
    failure_ = LoopbackError{PA_ERR_INTERNAL, "cannot create a connection to the sound server"};
    failed_ = true;
    return;
  }
  // Set before connecting, so that no state change is missed.
  pa_context_set_state_callback(context_, &PulseLoopback::on_context_state, this);
  // Held across the start, so the new event thread cannot run a callback until the connection
  // attempt below has been made.
  pa_threaded_mainloop_lock(mainloop_);
  if (pa_threaded_mainloop_start(mainloop_) < 0) {
    pa_threaded_mainloop_unlock(mainloop_);
    failure_ = LoopbackError{PA_ERR_INTERNAL, "cannot start the sound server's event thread"};
    failed_ = true;
    return;
  }
  // Tells stop() and the destructor that there is a running loop to lock; without it the
  // destructor only frees what was created.
  loop_started_ = true;
  // The activation goes on on the event thread; wait_activated() sees its end.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) fail(true);
  pa_threaded_mainloop_unlock(mainloop_);
}

// Must not run on the event thread, which it joins. The callbacks are cleared before the
// disconnect, because the disconnect is itself a state change and would otherwise be reported
// through fail(). The loop is stopped with its lock released, since the event thread needs that
// lock to finish, and the context goes before the main loop whose API it uses.
PulseLoopback::~PulseLoopback() {
  if (loop_started_) {
    pa_threaded_mainloop_lock(mainloop_);
    drop_all_follows();
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);  // joins the event thread: no callback runs any more
  }
  if (context_ != nullptr) pa_context_unref(context_);
  if (mainloop_ != nullptr) pa_threaded_mainloop_free(mainloop_);
}

// --- event thread -------------------------------------------------------------------------

void PulseLoopback::fail(bool during_activation) {
  std::lock_guard lock(state_mutex_);
  if (failed_) return;
  failed_ = true;
  failure_ = error_of(context_);
  // A connection can end with no error recorded (code 0), which would read as success; during
  // activation it is reported as a refused connection.
  if (during_activation && failure_.code == 0)
    failure_ = LoopbackError{PA_ERR_CONNECTIONREFUSED, pa_strerror(PA_ERR_CONNECTIONREFUSED)};
  state_changed_.notify_all();
}

void PulseLoopback::on_context_state(pa_context* context, void* self) {
  auto* me = static_cast<PulseLoopback*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    // The handler is in place and the subscription requested before the lists, so something that
    // appears or goes while they are being answered still raises an event.
    pa_context_set_subscribe_callback(context, &PulseLoopback::on_subscribe, me);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_CLIENT);
    // The server answers requests in order: clients and sinks are known before the sink inputs
    // that name them arrive, and the end of the sink input list ends the activation.
    for (pa_operation* op :
         {pa_context_subscribe(context, mask, nullptr, nullptr),
          pa_context_get_client_info_list(context, &PulseLoopback::on_client_info, me),
          pa_context_get_sink_info_list(context, &PulseLoopback::on_sink_info, me),
          pa_context_get_sink_input_info_list(context, &PulseLoopback::on_initial_inputs_done,
                                              me)}) {
      if (op == nullptr) {
        me->fail(true);
        return;
      }
      // Gives up only this reference; the request itself goes on and its callback still runs.
      pa_operation_unref(op);
    }
    return;
  }
  if (!PA_CONTEXT_IS_GOOD(state)) {
    bool activated = false;
    {
      // Read in a scope of its own, because fail() takes the same non-recursive mutex.
      std::lock_guard lock(me->state_mutex_);
      activated = me->activated_;
    }
    me->fail(!activated);
  }
}

// An event carries only an index, so new and changed objects are handled alike by asking for their
// current details, whose callback updates the maps or calls consider(). Removal needs no query and
// is handled here.
void PulseLoopback::on_subscribe(pa_context* context, pa_subscription_event_type_t type,
                                 std::uint32_t index, void* self) {
  auto* me = static_cast<PulseLoopback*>(self);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  pa_operation* op = nullptr;
  switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
      if (removed) {
        me->drop_follow(index);
      } else {
        op = pa_context_get_sink_input_info(context, index, &PulseLoopback::on_sink_input_info, me);
      }
      break;
    case PA_SUBSCRIPTION_EVENT_CLIENT:
      if (removed) {
        me->client_pids_.erase(index);
      } else {
        op = pa_context_get_client_info(context, index, &PulseLoopback::on_client_info, me);
      }
      break;
    case PA_SUBSCRIPTION_EVENT_SINK:
      if (removed) {
        me->sink_monitors_.erase(index);
      } else {
        op = pa_context_get_sink_info_by_index(context, index, &PulseLoopback::on_sink_info, me);
      }
      break;
    default:
      break;
  }
  if (op != nullptr) pa_operation_unref(op);
}

// Called once per client with eol 0, then once more with a nonzero eol and no client. A client
// that vanished before its query was answered gives only that last call, which is ignored.
void PulseLoopback::on_client_info(pa_context*, const pa_client_info* info, int eol, void* self) {
  if (eol != 0 || info == nullptr) return;
  auto* me = static_cast<PulseLoopback*>(self);
  if (auto pid = pid_of(info->proplist)) me->client_pids_[info->index] = *pid;
}

// Remembers which source to record from for each sink; consider() cannot follow a sink input whose
// sink has no entry here.
void PulseLoopback::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self) {
  if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
  static_cast<PulseLoopback*>(self)->sink_monitors_[info->index] = info->monitor_source_name;
}

void PulseLoopback::on_sink_input_info(pa_context*, const pa_sink_input_info* info, int eol,
                                       void* self) {
  if (eol != 0 || info == nullptr) return;
  static_cast<PulseLoopback*>(self)->consider(*info);
}

void PulseLoopback::on_initial_inputs_done(pa_context* context, const pa_sink_input_info* info,
                                           int eol, void* self) {
  auto* me = static_cast<PulseLoopback*>(self);
  // Negative means the list could not be fetched, zero is one more entry, positive is the end. The
  // end comes even when nothing is playing, so an idle machine activates too.
  if (eol < 0) {
    me->fail(true);
    return;
  }
  if (eol == 0) {
    on_sink_input_info(context, info, eol, self);
    return;
  }
  std::lock_guard lock(me->state_mutex_);
  me->activated_ = true;
  me->state_changed_.notify_all();
}

// Decides afresh on every report of a sink input, so it has to cope with one that is already
// followed. The process id comes from the stream's own properties, or else from its client's.
void PulseLoopback::consider(const pa_sink_input_info& info) {
  if (stopped_) return;
  std::optional<int> pid = pid_of(info.proplist);
  if (!pid && info.client != PA_INVALID_INDEX) {
    if (auto it = client_pids_.find(info.client); it != client_pids_.end()) pid = it->second;
  }
  // A stream without a process (a loopback module, say) is not ours.
  if (pid && is_in_process_tree(*pid, excluded_pid_, proc_parent_pid)) {
    // It may have been followed before its process was known to belong to the excluded tree.
    drop_follow(info.index);
    return;
  }
  if (auto it = follows_.find(info.index); it != follows_.end()) {
    // Sink inputs also report changes such as volume; reopening the recording for those would
    // leave a gap in the sound.
    if (it->second->sink == info.sink) return;
    drop_follow(info.index);  // it moved to another sink: record it there
  }
  auto monitor = sink_monitors_.find(info.sink);
  // Without a monitor name there is nothing to record from; a later change event of this sink
  // input tries again.
  if (monitor == sink_monitors_.end()) return;
  open_follow(info.index, info.sink, monitor->second);
}

void PulseLoopback::open_follow(std::uint32_t input, std::uint32_t sink,
                                const std::string& monitor) {
  std::size_t slot_index = kMaxStreams;
  for (std::size_t i = 0; i < kMaxStreams; ++i) {
    // The acquire pairs with the release in mix_once(): once Free is seen here, the capture thread
    // has finished with the slot.
    if (slots_[i].state.load(std::memory_order_acquire) == kFree) {
      slot_index = i;
      break;
    }
  }
  if (slot_index == kMaxStreams) return;  // every slot busy: left out until one ends
  Slot& slot = slots_[slot_index];

  // One format for every recording: the server converts each stream to it, so mix_once() can add
  // samples position by position.
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kLoopbackRateHz, static_cast<std::uint8_t>(kChannels)};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_stream* stream = pa_stream_new(context_, "screen audio", &spec, &map);
  if (stream == nullptr) return;
  auto follow = std::make_unique<Follow>(Follow{this, input, sink, stream, slot_index});
  // The slot is not read while Free: reset it, then hand it over.
  slot.written.store(0, std::memory_order_relaxed);
  slot.read.store(0, std::memory_order_relaxed);
  // The release publishes the zeroed counters together with the state, so the capture thread
  // cannot see Active with the previous stream's counts.
  slot.state.store(kActive, std::memory_order_release);

  pa_stream_set_state_callback(stream, &PulseLoopback::on_stream_state, follow.get());
  pa_stream_set_read_callback(stream, &PulseLoopback::on_stream_read, follow.get());
  // Limits the recording to this one sink input, and has to be set before the stream is connected.
  if (pa_stream_set_monitor_stream(stream, input) < 0) {
    pa_stream_unref(stream);
    // Not straight back to Free: the capture thread may already have seen the slot Active, so it
    // must be the one to free it.
    slot.state.store(kClosing, std::memory_order_release);
    return;
  }
  pa_buffer_attr attr;
  attr.maxlength = std::numeric_limits<std::uint32_t>::max();
  attr.tlength = std::numeric_limits<std::uint32_t>::max();
  attr.prebuf = std::numeric_limits<std::uint32_t>::max();
  attr.minreq = std::numeric_limits<std::uint32_t>::max();
  // The other fields are left at their maximum, which asks for the server's default. 10 ms is 480
  // frames of 4 bytes, so 1920 bytes a fragment.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
  // DONT_MOVE ties the recording to this monitor, so the sink kept in its Follow stays true;
  // ADJUST_LATENCY lets the server tune the source to the small fragment size.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, monitor.c_str(), &attr, flags) < 0) {
    // The Follow these callbacks point to is destroyed on return.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_unref(stream);
    slot.state.store(kClosing, std::memory_order_release);
    return;
  }
  // Moves only the owning pointer; the Follow stays at the address the callbacks were given.
  follows_[input] = std::move(follow);
}

// Does nothing for an input that is not followed, so callers need not check. The callbacks are
// cleared first, since the disconnect would otherwise call on_stream_state and come back here.
void PulseLoopback::drop_follow(std::uint32_t input) {
  auto it = follows_.find(input);
  if (it == follows_.end()) return;
  std::unique_ptr<Follow> follow = std::move(it->second);
  follows_.erase(it);
  pa_stream_set_state_callback(follow->stream, nullptr, nullptr);
  pa_stream_set_read_callback(follow->stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(follow->stream))) pa_stream_disconnect(follow->stream);
  pa_stream_unref(follow->stream);
  // Last, when no callback can write to the slot any more; the capture thread then frees it.
  slots_[follow->slot].state.store(kClosing, std::memory_order_release);
}

void PulseLoopback::drop_all_follows() {
  while (!follows_.empty()) drop_follow(follows_.begin()->first);
}

// drop_follow() destroys the Follow behind `data`, so nothing may use it after that call.
void PulseLoopback::on_stream_state(pa_stream* stream, void* data) {
  auto* follow = static_cast<Follow*>(data);
  // The sink input ended or moved (its monitor stream is then killed): stop following it; a
  // move is picked up again by the sink input's change event.
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) follow->owner->drop_follow(follow->input);
}

void PulseLoopback::on_stream_read(pa_stream* stream, std::size_t, void* data) {
  auto* follow = static_cast<Follow*>(data);
  PulseLoopback& me = *follow->owner;
  Slot& slot = me.slots_[follow->slot];
  static constexpr std::int16_t kZeros[256 * kChannels] = {};
  while (pa_stream_readable_size(stream) > 0) {
    const void* bytes = nullptr;
    std::size_t length = 0;
    // Length 0 means nothing is buffered and nothing needs dropping. A fragment with a length,
    // hole or not, must be dropped below, or the next peek returns it again.
    if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
    std::size_t count = length / sizeof(std::int16_t);
    // Whole frames only, so left and right never swap places in the ring.
    count -= count % kChannels;
    if (bytes != nullptr) {
      me.write_slot(slot, static_cast<const std::int16_t*>(bytes), count);
    } else {
      // A hole in the recording: silence of its length keeps the stream's timing.
      for (std::size_t done = 0; done < count;) {
        // At most 512 samples a step: a hole of 600 frames, 1200 samples, is written as 512, 512
        // and 176.
        const std::size_t step = std::min(count - done, std::size(kZeros));
        me.write_slot(slot, kZeros, step);
        done += step;
      }
    }
    pa_stream_drop(stream);
  }
}

// The counters only grow and are reduced to a position on access: with a capacity of 19200
// samples, sample 19300 lands at 100. Both counters move by whole frames, so a block shortened for
// lack of room still ends on a frame boundary.
void PulseLoopback::write_slot(Slot& slot, const std::int16_t* samples, std::size_t count) {
  const std::size_t capacity = kRingFrames * kChannels;
  const std::size_t written = slot.written.load(std::memory_order_relaxed);
  const std::size_t queued = written - slot.read.load(std::memory_order_acquire);
  // A reader that does not keep up loses the newest samples; it cuts its backlog itself.
  count = std::min(count, capacity - queued);
  for (std::size_t i = 0; i < count; ++i) slot.samples[(written + i) % capacity] = samples[i];
  // The release makes the samples above visible to the capture thread before the count that covers
  // them.
  slot.written.store(written + count, std::memory_order_release);
}

// --- capture thread -------------------------------------------------------------------------

bool PulseLoopback::wait_activated(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  return state_changed_.wait_for(lock, timeout, [this] { return activated_ || failed_; });
}

LoopbackStatus PulseLoopback::start() {
  {
    std::lock_guard lock(state_mutex_);
    if (failed_) return failure_;
  }
  next_tick_ = Clock::now() + kTick;
  return std::nullopt;
}

// Returns at the next tick or after the timeout, whichever is sooner, and at once on failure.
void PulseLoopback::wait_packet(std::chrono::milliseconds timeout) {
  const auto deadline = std::min(next_tick_, Clock::now() + timeout);
  std::unique_lock lock(state_mutex_);
  state_changed_.wait_until(lock, deadline, [this] { return failed_; });
}

LoopbackStatus PulseLoopback::next_packet(LoopbackPacket& packet) {
  packet = LoopbackPacket{};
  {
    std::lock_guard lock(state_mutex_);
    if (failed_) return failure_;
  }
  const auto now = Clock::now();
  // Too early: success with an empty packet.
  if (now < next_tick_) return std::nullopt;
  // A shorter lag is caught up, as the tick advances from its schedule and not from now: 35 ms
  // late gives four packets in a row. 250 ms late gives one, and the next is due 10 ms from now.
  if (now - next_tick_ > kMaxLag) next_tick_ = now;
  next_tick_ += kTick;
  const bool sound = mix_once();
  // Points into the mixer's own buffer, which the next packet overwrites.
  packet.samples = mix_out_.data();
  packet.frames = kPacketFrames;
  packet.silent = !sound;
  return std::nullopt;
}

// Returns whether any stream delivered samples, not whether they were audible: recorded zeros
// count as sound.
bool PulseLoopback::mix_once() {
  const std::size_t capacity = kRingFrames * kChannels;
  mix_sum_.fill(0);
  bool sound = false;
  for (auto& slot : slots_) {
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == kFree) continue;
    // Whatever the ended stream still had queued is discarded. `primed` is cleared before the
    // release, because the event thread may reuse the slot as soon as it reads Free.
    if (state == kClosing) {
      slot.primed = false;
      slot.state.store(kFree, std::memory_order_release);
      continue;
    }
    std::size_t read = slot.read.load(std::memory_order_relaxed);
    const std::size_t queued_frames =
        (slot.written.load(std::memory_order_acquire) - read) / kChannels;
    if (!slot.primed) {
      // Starting with 720 frames leaves 240, or 5 ms, after the first packet, which absorbs a late
      // delivery.
      if (queued_frames < kPrimeFrames) continue;
      slot.primed = true;
    }
    std::size_t frames = queued_frames;
    // With 5000 frames queued, 4280 are skipped and the newest 720 kept, so the delay falls from
    // about 104 ms to 15 ms.
    if (frames > kMaxBacklogFrames) {
      read += (frames - kPrimeFrames) * kChannels;
      frames = kPrimeFrames;
    }
    const std::size_t take = std::min(frames, kPacketFrames);
    for (std::size_t i = 0; i < take * kChannels; ++i)
      mix_sum_[i] += slot.samples[(read + i) % capacity];
    // The release hands the space back to write_slot() only after the samples in it have been
    // read.
    slot.read.store(read + take * kChannels, std::memory_order_release);
    // A short stream still adds what it has to the start of the packet: with 300 frames queued,
    // the last 180 get nothing from it.
    if (take < kPacketFrames) slot.primed = false;  // ran dry: wait for a cushion again
    if (take > 0) sound = true;
  }
  for (std::size_t i = 0; i < mix_out_.size(); ++i) {
    // The sum is 32 bits wide, ample for 32 full-scale streams, and is clamped only once all are
    // added: 30000 + 10000 becomes 32767 instead of wrapping round.
    mix_out_[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(mix_sum_[i], -32768, 32767));
  }
  return sound;
}

// Nothing to give back, as the packet lies in mix_out_.
LoopbackStatus PulseLoopback::release_packet(std::size_t) { return std::nullopt; }

// Setting the flag under the loop lock keeps consider() from opening recordings afterwards. The
// connection stays up until destruction, and next_packet() goes on giving silent packets. Not for
// the event thread, as it takes the loop lock.
void PulseLoopback::stop() {
  if (!loop_started_) return;
  pa_threaded_mainloop_lock(mainloop_);
  stopped_ = true;
  drop_all_follows();
  pa_threaded_mainloop_unlock(mainloop_);
}

}  // namespace pulse
}  // namespace morvo::platform::audio
