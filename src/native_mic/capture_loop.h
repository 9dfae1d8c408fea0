#pragma once

// The device loop shared by the call's microphone thread and the stand-alone microphone stream:
// open the wanted capture device (by exact display name, else the system default), turn its
// blocks into 480-sample frames at 48 kHz, follow changes of the wanted device, move back to a
// named device that returns or to a new system default (checked every 2 s), reopen after a
// stream error or a closed block channel, retry every second when no device opens, and end on
// the stop flag. When the device in use goes and no capture device is left at all, the handler
// hears of it once (a change to the name "", lost) while the retries go on. The thread that runs it
// gives the start reply after the first open attempt.
//
// Backlog: when frame handling falls behind the device, what waits beyond the device's largest
// block is cut to the context's capture_backlog (one device period by default); older samples
// are dropped, so a stall costs audio once and never reaches the sender as delay that stays. The
// device callback writes into a two-second ring (capture_stream.h): only a stall of over two
// seconds also loses the newest blocks, which do not fit. Both losses are counted by the
// channel.
//
// Allocation: the loop allocates when it opens a stream; from then on, while frames flow and
// the device stays the same, nothing on the way from the device callback to the handler
// allocates (the handler itself may).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/audio_constants.h"
#include "audio/clock.h"
#include "audio/shared_cells.h"
#include "native_mic/capture_stream.h"
#include "native_mic/start_reply.h"
#include "platform/audio/audio_host.h"

namespace morvo::native_mic {

// What a device loop runs on. Everything referenced must outlive the loop.
struct CaptureLoopContext {
  platform::audio::AudioHost& host;
  audio::Clock& clock;
  audio::AudioDelays delays;
  audio::DeviceSlot device;  // the wanted device; absent = system default
  audio::StopFlag stop;
  DiagnosticLines diagnostics;  // where capture errors are printed; empty: standard error
};

class CaptureFrameHandler {
 public:
  virtual ~CaptureFrameHandler() = default;
  // An unrequested change of device: `lost` tells whether `previous` is no longer listed. `name`
  // is empty when no device is left to capture from.
  virtual void device_changed(const std::string& previous, const std::string& name, bool lost) = 0;
  // A stream opened (the first, or a reopen); its frames follow. Nothing was captured since the
  // previous stream's last frame.
  virtual void stream_opened() {}
  // One frame of 480 samples at 48 kHz; false ends the loop.
  virtual bool frame(std::span<const float, audio::kFrameSamples> samples) = 0;
};

// Runs the device loop until the stop flag is seen, the handler ends it, or the first open
// fails (that error text is the start reply). Gives the start reply on the first open attempt
// unless the stop flag was already set, in which case the reply is dropped unsent.
void run_capture_loop(CaptureLoopContext& context, StartReplySender reply,
                      CaptureFrameHandler& handler);

// Captured samples kept at most while frame handling is behind: the largest block the device
// has delivered and `backlog` of audio at the device rate.
inline std::size_t capture_backlog_cap(std::uint32_t sample_rate_hz, std::size_t largest_block,
                                       std::chrono::milliseconds backlog) {
  return largest_block +
         static_cast<std::size_t>(std::uint64_t{sample_rate_hz} *
                                  static_cast<std::uint64_t>(backlog.count()) / 1000);
}

}  // namespace morvo::native_mic
