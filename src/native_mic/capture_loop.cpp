#include "native_mic/capture_loop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "audio/resampler.h"
#include "native_mic/device_lookup.h"

namespace morvo::native_mic {

namespace {

enum class LoopOutcome { End, ReopenAfterPause, ReopenNow };

// Device samples resampled per step: bounded so that the resampler and the frame accumulator
// reach their largest size in the first steps and never allocate after.
constexpr std::size_t kReadPiece = 1024;

struct OpenStream {
  CaptureStream stream;
  audio::StreamErrorFlag error;
};

LoopOutcome run_frame_loop(CaptureLoopContext& context, OpenStream& open,
                           const std::optional<std::string>& wanted, CaptureFrameHandler& handler) {
  const std::uint32_t rate_hz = open.stream.sample_rate_hz;
  audio::Resampler resampler(rate_hz, audio::kMixRateHz);
  std::vector<float> accumulator;
  const std::size_t most_out =
      kReadPiece * ((audio::kMixRateHz + rate_hz - 1) / std::max<std::uint32_t>(rate_hz, 1)) + 64;
  accumulator.reserve(audio::kFrameSamples + most_out);
  std::vector<float> piece(kReadPiece);
  BlockReceiver& blocks = open.stream.blocks;
  auto last_device_check = context.clock.now();

  for (;;) {
    if (context.stop.is_set()) return LoopOutcome::End;
    if (open.error.is_set()) return LoopOutcome::ReopenAfterPause;
    if (!context.device.is_selected(wanted)) return LoopOutcome::ReopenNow;
    const auto now = context.clock.now();
    if (now - last_device_check >= context.delays.device_check) {
      last_device_check = now;
      // Moves back to a named device that returned and follows a new system default.
      auto device = find_input_device(context.host, wanted);
      if (device && device->name && *device->name != open.stream.display_name)
        return LoopOutcome::ReopenAfterPause;
    }
    const BlockWait waited = blocks.wait_for(context.delays.block_wait);
    if (waited == BlockWait::TimedOut) continue;
    if (waited == BlockWait::Closed) return LoopOutcome::ReopenAfterPause;

    // Take everything that has piled up, keeping only the newest of a backlog.
    blocks.keep_newest(
        capture_backlog_cap(rate_hz, blocks.largest_block(), context.delays.capture_backlog));
    std::size_t left = blocks.available();
    while (left > 0) {
      const std::size_t n = blocks.read(std::span(piece).first(std::min(left, piece.size())));
      left -= n;
      resampler.process(std::span<const float>(piece.data(), n), accumulator);
      std::size_t used = 0;
      while (accumulator.size() - used >= audio::kFrameSamples) {
        if (!handler.frame(std::span<const float, audio::kFrameSamples>(accumulator.data() + used,
                                                                        audio::kFrameSamples))) {
          return LoopOutcome::End;
        }
        used += audio::kFrameSamples;
      }
      accumulator.erase(accumulator.begin(),
                        accumulator.begin() + static_cast<std::ptrdiff_t>(used));
    }
  }
}

}  // namespace

void run_capture_loop(CaptureLoopContext& context, StartReplySender reply,
                      CaptureFrameHandler& handler) {
  if (context.stop.is_set()) return;  // the starter sees the reply channel close
  std::optional<std::string> previous_name;
  bool change_requested = false;
  bool loss_reported = false;

  for (;;) {
    audio::StreamErrorFlag error_flag;
    const std::optional<std::string> wanted = context.device.selected_name();
    std::optional<std::string> failure;
    std::optional<OpenStream> open;
    if (auto device = find_input_device(context.host, wanted); !device) {
      failure = std::string(kNoMicrophoneFound);
      // The device in use went away and no other input is left: the call now sends silence,
      // so the user is told they can no longer be heard (once, with no device in use) while
      // the loop keeps trying.
      if (previous_name && !loss_reported) {
        handler.device_changed(*previous_name, "", true);
        loss_reported = true;
      }
    } else {
      auto opened = open_input_stream(context.host, *device, error_flag, context.diagnostics);
      if (opened.ok()) {
        open.emplace(OpenStream{std::move(opened.value()), error_flag});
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
    loss_reported = false;
    if (reply.pending()) reply.send(MicStart{name, open->stream.sample_rate_hz});
    if (previous_name && *previous_name != name && !change_requested) {
      handler.device_changed(*previous_name, name, input_device_lost(context.host, *previous_name));
    }

    handler.stream_opened();
    const LoopOutcome outcome = run_frame_loop(context, *open, wanted, handler);
    open.reset();  // capture stops; samples still in flight are dropped
    if (outcome == LoopOutcome::End) return;
    previous_name = name;
    if (outcome == LoopOutcome::ReopenAfterPause)
      context.clock.sleep_for(context.delays.reopen_pause);
    change_requested = outcome == LoopOutcome::ReopenNow;
    if (context.stop.is_set()) return;
  }
}

}  // namespace morvo::native_mic
