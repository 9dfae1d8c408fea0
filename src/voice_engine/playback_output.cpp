#include "voice_engine/playback_output.h"

#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "async/thread_name.h"
#include "native_mic/device_lookup.h"
#include "voice_engine/output_refill.h"

namespace morvo::voice_engine {
namespace {

using audio::Clock;

void print_playback_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// One playing output stream and what the watch compares against.
struct OpenOutput {
  std::unique_ptr<platform::audio::Stream> stream;
  std::optional<std::string> wanted;       // the device slot's value at this open
  std::optional<std::string> device_name;  // absent when the layer cannot tell it
  audio::StreamErrorFlag error;
};

class PlaybackLoop {
 public:
  PlaybackLoop(const PlaybackOutputArgs& args, PlaybackEnvironment env)
      : args_(args),
        host_(env.host),
        clock_(env.clock),
        delays_(env.delays),
        print_(env.diagnostics ? std::move(env.diagnostics)
                               : PlaybackDiagnostics(print_playback_line)) {}

  void run() {
    if (args_.stop.is_set()) return;
    for (;;) {
      OpenOutput output;
      auto failure = open(output);
      if (failure) {
        if (!reported_) {
          print_(std::string(kPlaybackFailedPrefix) + *failure);
          reported_ = true;
        }
        if (!pause_without_stream(delays_.failed_open_retry)) return;
        continue;
      }
      send_device_notice(output);
      const bool user_choice = watch(output);
      output.stream.reset();
      // A hang-up ends the thread here: the pause before a reopen would hold the leave (and an
      // exit during a call) for its whole length.
      if (args_.stop.is_set()) return;
      if (user_choice) {
        if (output.device_name) {
          user_requested_ = true;
          previous_device_ = output.device_name;
        }
        reported_ = false;
        continue;
      }
      if (output.device_name) {
        previous_device_ = output.device_name;
        user_requested_ = false;
      }
      if (!pause_without_stream(delays_.reopen_pause)) return;
      reported_ = false;
    }
  }

 private:
  // Sleeps with no stream open; false when the call is over. The mixer's waiting track changes
  // are applied meanwhile, as no render step takes them now: otherwise a call without a device
  // would refuse every track once the command ring is full.
  bool pause_without_stream(std::chrono::milliseconds pause) {
    args_.mixer->apply_pending_commands();
    clock_.sleep_for(pause);
    args_.mixer->apply_pending_commands();
    return !args_.stop.is_set();
  }

  // Opens and starts a stream; the failure text when it cannot.
  std::optional<std::string> open(OpenOutput& output) {
    output.wanted = audio::selected_device_name(args_.device);
    auto device = native_mic::find_output_device(host_, output.wanted);
    if (!device) return std::string(kNoOutputDeviceText);
    output.device_name = device->name;

    // Echo measurements start afresh on every output.
    if (args_.echo.stats) {
      std::lock_guard lock(args_.echo.stats->mutex);
      args_.echo.stats->value.reset();
    }

    auto config = host_.default_output_config(*device);
    if (!config.ok()) return config.error().text;
    const platform::audio::StreamConfig& cfg = config.value();
    if (cfg.sample_rate_hz == 0 || cfg.channels == 0) {
      // A resampler towards 0 Hz or a buffer of 0 channels cannot play anything.
      return platform::audio::unusable_config_text(device->name.value_or(device->id),
                                                   cfg.sample_rate_hz, cfg.channels);
    }

    auto refill = std::make_shared<OutputRefill>(args_.mixer, args_.output_gain, args_.echo,
                                                 cfg.sample_rate_hz);
    platform::audio::OutputDataCallback on_data;
    if (!make_output_callback(cfg.format, cfg.channels, std::move(refill), on_data)) {
      return "unsupported audio format " + std::string(audio::sample_format_name(cfg.format));
    }
    platform::audio::StreamErrorCallback on_error =
        [flag = output.error, print = print_](const platform::audio::StreamError& error) {
          // Route changes, refused real-time scheduling and buffer underruns leave the stream
          // playing; anything else means it must be reopened.
          if (error.kind != platform::audio::StreamErrorKind::Other) return;
          print(std::string(kPlaybackErrorPrefix) + error.text);
          flag.set();
        };

    auto stream = host_.build_output_stream(*device, cfg, std::move(on_data), std::move(on_error));
    if (!stream.ok()) return stream.error().text;
    auto started = stream.value()->play();
    if (!started.ok()) return started.error().text;  // the stream is released with it
    output.stream = std::move(stream.value());
    return std::nullopt;
  }

  // Tells the front end when the sound moved without the user asking for it.
  void send_device_notice(const OpenOutput& output) {
    const auto prev = std::exchange(previous_device_, std::nullopt);
    if (!prev || !output.device_name || *prev == *output.device_name || user_requested_) return;
    const bool lost = native_mic::output_device_lost(host_, *prev);
    args_.events->send(native_mic::device_event("output", *prev, *output.device_name, lost));
  }

  // Watches the playing stream; true when the user's device choice changed, false on a stream
  // error, a change of the device the choice resolves to, or stop.
  bool watch(const OpenOutput& output) {
    auto check_time = clock_.now();
    if (args_.stop.is_set()) return false;
    for (;;) {
      if (output.error.is_set()) return false;
      clock_.sleep_for(delays_.watch_tick);
      if (const auto latency = output.stream->latency()) {
        args_.mixer->counters().device_latency_us.store(
            static_cast<std::uint64_t>(latency->count()), std::memory_order_relaxed);
      }
      if (audio::selected_device_name(args_.device) != output.wanted) return true;
      if (clock_.now() - check_time >= delays_.device_check) {
        check_time = clock_.now();
        auto resolved = native_mic::find_output_device(host_, output.wanted);
        if (resolved && resolved->name &&
            (!output.device_name || *output.device_name != *resolved->name)) {
          return false;
        }
      }
      if (args_.stop.is_set()) return false;
    }
  }

  const PlaybackOutputArgs& args_;
  platform::audio::AudioHost& host_;
  Clock& clock_;
  const audio::AudioDelays delays_;
  const PlaybackDiagnostics print_;

  std::optional<std::string> previous_device_;
  bool user_requested_ = false;
  bool reported_ = false;
};

}  // namespace

void run_playback_output(const PlaybackOutputArgs& args, PlaybackEnvironment env) {
  PlaybackLoop(args, std::move(env)).run();
}

CallThread start_playback_output(platform::audio::AudioHost& host, PlaybackOutputArgs args) {
  // The thread ends on its own once the call's stop flag is set, and owns everything it uses
  // until then except the host, which outlives every call.
  return CallThread([&host, args = std::move(args)] {
    async::name_this_thread("morvo-playback");
    run_playback_output(args, PlaybackEnvironment{host, audio::steady_clock(), {}, {}});
  });
}

}  // namespace morvo::voice_engine
