/*
 * Wraps a PulseAudio connection and its event thread so that asynchronous requests can be awaited
 * like ordinary calls. The caller holds the loop's lock, starts a request and passes it to
 * finish(), which sleeps until a callback on the event thread signals and the operation has ended.
 * connect() waits for the connection state in the same way. The two format functions translate
 * between PulseAudio's sample formats and the layer's own.
 */
#include "platform/audio/linux/pulse_loop.h"

namespace morvo::platform::audio::pulse {

Result<std::unique_ptr<PulseLoop>> PulseLoop::connect(std::string_view client_name) {
  std::unique_ptr<PulseLoop> loop(new PulseLoop());
  loop->mainloop_ = pa_threaded_mainloop_new();
  if (loop->mainloop_ == nullptr) return AudioError{"audio server: cannot create an event loop"};
  pa_threaded_mainloop_set_name(loop->mainloop_, "morvo-pulse");
  loop->context_ = pa_context_new(pa_threaded_mainloop_get_api(loop->mainloop_),
                                  std::string(client_name).c_str());
  if (loop->context_ == nullptr) return AudioError{"audio server: cannot create a connection"};
  pa_context_set_state_callback(loop->context_, &PulseLoop::on_context_state, loop.get());

  // Declared after `loop`, so every early return unlocks before ~PulseLoop runs, which takes the
  // lock again and stops the thread.
  LoopLock lock(*loop);
  if (pa_threaded_mainloop_start(loop->mainloop_) < 0)
    return AudioError{"audio server: cannot start the event thread"};
  loop->started_ = true;
  // A null server name selects the default server, and NOAUTOSPAWN makes the attempt fail instead
  // of launching a server.
  if (pa_context_connect(loop->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return AudioError{"audio server unreachable: " + loop->error_text()};
  }
  for (;;) {
    // Read again after each wake-up, as the connection passes through several intermediate states
    // before READY.
    const pa_context_state_t state = pa_context_get_state(loop->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state))
      return AudioError{"audio server unreachable: " + loop->error_text()};
    loop->wait();
  }
  return loop;
}

// Also cleans up after a connect() that failed halfway, hence the checks. Callbacks are removed
// before disconnecting, so none reaches an object being destroyed. The thread is stopped without
// the lock, which it needs in order to exit, and the context is released before the main loop it
// runs on.
PulseLoop::~PulseLoop() {
  if (context_ != nullptr && started_) {
    lock();
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    unlock();
  }
  if (started_) pa_threaded_mainloop_stop(mainloop_);
  if (context_ != nullptr) pa_context_unref(context_);
  if (mainloop_ != nullptr) pa_threaded_mainloop_free(mainloop_);
}

void PulseLoop::on_context_state(pa_context*, void* self) {
  static_cast<PulseLoop*>(self)->signal();
}

bool PulseLoop::good() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

// Call with the loop's lock held. Takes over the reference to `op`; null means the request could
// not be issued.
bool PulseLoop::finish(pa_operation* op) {
  if (op == nullptr) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!good()) {
      // Cancelling keeps the callback from running later with a pointer to the caller's stack,
      // where the query objects live.
      pa_operation_cancel(op);
      break;
    }
    wait();
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

std::optional<ServerInfo> query_server_info(PulseLoop& loop) {
  struct Query {
    PulseLoop* loop;
    ServerInfo info;
    static void on_server(pa_context*, const pa_server_info* info, void* self) {
      auto* q = static_cast<Query*>(self);
      if (info != nullptr) {
        // The strings belong to PulseAudio and last only for this callback. A null one leaves the
        // field empty, which default_device treats as no default.
        if (info->server_name != nullptr) q->info.name = info->server_name;
        if (info->default_sink_name != nullptr) q->info.default_sink = info->default_sink_name;
        if (info->default_source_name != nullptr)
          q->info.default_source = info->default_source_name;
      }
      q->loop->signal();
    }
  } q{&loop, {}};
  if (!loop.finish(pa_context_get_server_info(loop.context(), &Query::on_server, &q)))
    return std::nullopt;
  return std::move(q.info);
}

std::string PulseLoop::error_text() const { return pa_strerror(pa_context_errno(context_)); }

SampleFormat to_layer_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
      return SampleFormat::I16;  // the server widens companded and foreign-endian audio for us
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    default:
      return SampleFormat::F32;
  }
}

// Not an exact inverse of to_layer_format: formats are requested in native byte order, so an A-law
// device maps to I16 and then to S16NE. I24 uses 32-bit containers, not packed three-byte samples.
pa_sample_format_t to_pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I24:
      return PA_SAMPLE_S24_32NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    default:
      return PA_SAMPLE_INVALID;
  }
}

}  // namespace morvo::platform::audio::pulse
