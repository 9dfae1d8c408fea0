#include "native_mic/native_mic_stream.h"

#include <utility>

#include "async/thread_name.h"
#include "native_mic/echo_path.h"

namespace morvo::native_mic {

namespace {

class StreamFrameHandler final : public CaptureFrameHandler {
 public:
  StreamFrameHandler(MicProcessor& processor, FrameOutlet& frames)
      : processor_(processor), frames_(frames) {}
  void device_changed(const std::string&, const std::string&, bool) override {
  }  // the test is not told
  bool frame(std::span<const float, audio::kFrameSamples> samples) override {
    const ProcessedFrame processed = processor_.process(samples);
    return frames_.send(frame_message(processed));
  }

 private:
  MicProcessor& processor_;
  FrameOutlet& frames_;
};

// A stream's own echo path has echo cancellation off, so its module is used only in the
// standard mode (high-pass filter and noise suppression).
void native_mic_thread(StartReplySender reply, std::optional<std::string> suppression,
                       std::optional<std::string> device, audio::StopFlag stop,
                       std::shared_ptr<FrameOutlet> frames, NativeMicEnvironment& environment,
                       MicProcessorParts parts) {
  const SuppressionMode mode = parse_suppression_mode(suppression);
  EchoPath echo = EchoPath::create(mode, false, parts.modules);
  MicProcessor processor(std::move(echo), std::move(parts));
  StreamFrameHandler handler(processor, *frames);
  CaptureLoopContext context{.host = environment.host,
                             .clock = environment.clock,
                             .delays = environment.delays,
                             .device = audio::DeviceSlot(std::move(device)),
                             .stop = stop,
                             .diagnostics = {}};
  run_capture_loop(context, std::move(reply), handler);
}

}  // namespace

std::vector<std::uint8_t> frame_message(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<std::uint16_t>(samples[i]);
    out[2 * i] = static_cast<std::uint8_t>(bits & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return out;
}

struct NativeMicState::Handle {
  std::string owner;
  audio::StopFlag stop;
  std::thread thread;
  // Set by the thread as its last act, so stop() can wait with a bound.
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::shared_ptr<Done> done = std::make_shared<Done>();
};

NativeMicState::NativeMicState(NativeMicEnvironment environment)
    : environment_(std::make_shared<NativeMicEnvironment>(std::move(environment))) {}

NativeMicState::~NativeMicState() { stop(); }

bool NativeMicState::has_stream() const {
  std::lock_guard lock(mutex_);
  return handle_ != nullptr;
}

void NativeMicState::stop_handle(std::unique_ptr<Handle> handle) {
  if (!handle) return;
  handle->stop.set();
  bool ended = false;
  {
    std::unique_lock lock(handle->done->mutex);
    ended = handle->done->changed.wait_for(lock, environment_->stop_wait,
                                           [&] { return handle->done->done; });
  }
  // A thread stuck in a hung device is let go rather than freezing the caller; it ends on its
  // own once the device returns, holding only its own parts.
  if (ended) {
    handle->thread.join();
  } else {
    handle->thread.detach();
  }
}

void NativeMicState::stop(const std::optional<std::string>& owner) {
  std::lock_guard lock(mutex_);
  if (owner && (!handle_ || handle_->owner != *owner)) return;
  stop_handle(std::move(handle_));
}

StartResult NativeMicState::start(std::shared_ptr<FrameOutlet> frames,
                                  std::optional<std::string> device,
                                  std::optional<std::string> suppression, std::string owner) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    stop_handle(std::move(handle_));
    generation = ++generation_;
  }

  auto [sender, receiver] = start_reply_channel();
  auto handle = std::make_unique<Handle>();
  handle->owner = std::move(owner);
  MicProcessorParts parts = environment_->parts ? environment_->parts() : MicProcessorParts{};
  handle->thread = std::thread([reply = std::move(sender), suppression = std::move(suppression),
                                device = std::move(device), stop = handle->stop,
                                frames = std::move(frames), done = handle->done,
                                environment = environment_, parts = std::move(parts)]() mutable {
    async::name_this_thread("morvo-mic-check");
    native_mic_thread(std::move(reply), std::move(suppression), std::move(device), stop,
                      std::move(frames), *environment, std::move(parts));
    {
      std::lock_guard lock(done->mutex);
      done->done = true;
    }
    done->changed.notify_all();
  });

  auto result = receiver.wait_for(environment_->delays.start_reply_wait);
  if (!result || std::holds_alternative<std::string>(*result)) {
    handle->stop.set();
    handle->thread.detach();  // an error reply means it has ended; otherwise it ends by itself
    if (!result) return std::string(kMicrophoneDidNotStart);
    return *result;
  }

  std::lock_guard lock(mutex_);
  if (generation != generation_) {
    // A newer start began while this one waited: that one owns the stream, this one steps back.
    stop_handle(std::move(handle));
    return std::string(kMicrophoneDidNotStart);
  }
  stop_handle(std::move(handle_));
  handle_ = std::move(handle);
  return *result;
}

}  // namespace morvo::native_mic
