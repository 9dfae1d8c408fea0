#include "native_mic/capture_loop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "native_mic/device_lookup.h"
#include "audio/resampler.h"

namespace morvo::native_mic {

namespace {

enum class LoopOutcome { End, ReopenAfterPause, ReopenNow };

// Blocks received but not yet turned into frames, oldest first, at most capture_backlog_cap
// samples (the newest block is always kept). Fixed slots: nothing allocates once made.
class BlockBacklog {
 public:
  BlockBacklog(std::size_t cap_samples) : cap_samples_(cap_samples), slots_(kSlots) {}

  void push(CaptureBlock block) {
    if (count_ == kSlots) drop_oldest();
    samples_ += block.size();
    slots_[(head_ + count_) % kSlots] = std::move(block);
    ++count_;
    while (count_ > 1 && samples_ > cap_samples_) drop_oldest();
  }
  bool empty() const { return count_ == 0; }
  CaptureBlock& front() { return slots_[head_]; }
  void pop() {
    samples_ -= slots_[head_].size();
    slots_[head_].clear();
    head_ = (head_ + 1) % kSlots;
    --count_;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  void drop_oldest() { pop(); }

  std::size_t cap_samples_;
  std::vector<CaptureBlock> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t samples_ = 0;
};

struct OpenStream {
  CaptureStream stream;
  BlockReceiver blocks;
  audio::StreamErrorFlag error;
};

LoopOutcome run_frame_loop(CaptureLoopContext& context, OpenStream& open, const std::optional<std::string>& wanted,
                           CaptureFrameHandler& handler) {
  audio::Resampler resampler(open.stream.sample_rate_hz, audio::kMixRateHz);
  std::vector<float> accumulator;
  accumulator.reserve(4 * audio::kFrameSamples);
  BlockBacklog backlog(capture_backlog_cap(open.stream.sample_rate_hz));
  CaptureBlock block;
  auto last_device_check = context.clock.now();

  for (;;) {
    if (context.stop.is_set()) return LoopOutcome::End;
    if (open.error.is_set()) return LoopOutcome::ReopenAfterPause;
    if (context.device.selected_name() != wanted) return LoopOutcome::ReopenNow;
    const auto now = context.clock.now();
    if (now - last_device_check >= context.delays.device_check) {
      last_device_check = now;
      // Moves back to a named device that returned and follows a new system default.
      auto device = find_input_device(context.host, wanted);
      if (device && device->name && *device->name != open.stream.display_name) return LoopOutcome::ReopenAfterPause;
    }
    const BlockWait waited = open.blocks.recv_for(context.delays.block_wait, block);
    if (waited == BlockWait::TimedOut) continue;
    if (waited == BlockWait::Closed) return LoopOutcome::ReopenAfterPause;

    // Take everything that has piled up, keeping at most the newest second of it.
    backlog.push(std::move(block));
    while (open.blocks.recv_for(std::chrono::milliseconds(0), block) == BlockWait::Block) backlog.push(std::move(block));
    while (!backlog.empty()) {
      resampler.process(backlog.front(), accumulator);
      backlog.pop();
      std::size_t used = 0;
      while (accumulator.size() - used >= audio::kFrameSamples) {
        if (!handler.frame(std::span<const float, audio::kFrameSamples>(accumulator.data() + used, audio::kFrameSamples))) {
          return LoopOutcome::End;
        }
        used += audio::kFrameSamples;
      }
      accumulator.erase(accumulator.begin(), accumulator.begin() + static_cast<std::ptrdiff_t>(used));
    }
  }
}

}  // namespace

void run_capture_loop(CaptureLoopContext& context, StartReplySender reply, CaptureFrameHandler& handler) {
  if (context.stop.is_set()) return;  // the starter sees the reply channel close
  std::optional<std::string> previous_name;
  bool change_requested = false;

  for (;;) {
    auto [sender, receiver] = block_channel();
    audio::StreamErrorFlag error_flag;
    const std::optional<std::string> wanted = context.device.selected_name();
    std::optional<std::string> failure;
    std::optional<OpenStream> open;
    if (auto device = find_input_device(context.host, wanted); !device) {
      failure = std::string(kNoMicrophoneFound);
    } else {
      auto opened = open_input_stream(context.host, *device, std::move(sender), error_flag, context.diagnostics);
      if (opened.ok()) {
        open.emplace(OpenStream{std::move(opened.value()), std::move(receiver), error_flag});
      } else {
        failure = opened.error().text;
      }
    }

    if (failure) {
      // A first open that fails is the starter's answer; later failures are retried quietly.
      if (reply.pending()) {
        reply.send(*failure);
        return;
      }
      context.clock.sleep_for(context.delays.failed_open_retry);
      if (context.stop.is_set()) return;
      continue;
    }

    const std::string name = open->stream.display_name;
    if (reply.pending()) reply.send(MicStart{name, open->stream.sample_rate_hz});
    if (previous_name && *previous_name != name && !change_requested) {
      handler.device_changed(*previous_name, name, input_device_lost(context.host, *previous_name));
    }

    const LoopOutcome outcome = run_frame_loop(context, *open, wanted, handler);
    open.reset();  // capture stops; samples still in flight are dropped
    if (outcome == LoopOutcome::End) return;
    previous_name = name;
    if (outcome == LoopOutcome::ReopenAfterPause) context.clock.sleep_for(context.delays.reopen_pause);
    change_requested = outcome == LoopOutcome::ReopenNow;
    if (context.stop.is_set()) return;
  }
}

}  // namespace morvo::native_mic
