/*
 * Connects the page's microphone commands to the shared NativeMicState. Starting wraps the page's
 * frame channel as an outlet, hands it over with the optional arguments and turns the returned
 * variant into a success or failure reply; stopping forwards only the owner. Both handlers look
 * the state up under the name "mic", so the object built here has to be managed under that name
 * before a command arrives.
 */
#include "native_mic/commands_native_mic.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "native_mic/mic_processing_parts.h"

namespace morvo::native_mic {

namespace {

using bridge::Call;
using bridge::ReplyValue;

// The page's onFrame channel. Its sends never report a page that has gone (they are dropped
// silently), so the stream then runs on until native_mic_stop or the next start.
class ChannelFrameOutlet final : public FrameOutlet {
 public:
  explicit ChannelFrameOutlet(std::shared_ptr<bridge::Channel> channel)
      : channel_(std::move(channel)) {}
  bool send(std::vector<std::uint8_t> message) override {
    channel_->send_bytes(std::move(message));
    return true;
  }

 private:
  std::shared_ptr<bridge::Channel> channel_;
};

ReplyValue start_body(Call& call) {
  auto frames = std::make_shared<ChannelFrameOutlet>(call.channel("onFrame"));
  auto device = call.optional_arg<std::string>("device");
  auto suppression = call.optional_arg<std::string>("suppression");
  auto owner = call.optional_arg<std::string>("owner");
  auto mic = call.state<NativeMicState>("mic");
  // An absent owner becomes the empty string here, while stop_body passes the absence through, so
  // stop() can tell a missing owner from a named one.
  StartResult result = mic->start(std::move(frames), std::move(device), std::move(suppression),
                                  owner.value_or(std::string{}));
  if (auto* started = std::get_if<MicStart>(&result)) {
    return ReplyValue::success(nlohmann::json::array({started->name, started->sample_rate_hz}));
  }
  // With no MicStart in the variant, the string alternative is expected to hold the error text;
  // std::get throws if it does not.
  return ReplyValue::failure(std::get<std::string>(std::move(result)));
}

ReplyValue stop_body(Call& call) {
  call.state<NativeMicState>("mic")->stop(call.optional_arg<std::string>("owner"));
  return ReplyValue::success();
}

}  // namespace

std::shared_ptr<NativeMicState> make_native_mic_state(platform::audio::AudioHost& host) {
  return std::make_shared<NativeMicState>(
      NativeMicEnvironment{.host = host, .parts = real_mic_processor_parts});
}

void register_native_mic_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_sync("native_mic_start", start_body);
  dispatcher.register_sync("native_mic_stop", stop_body);
}

}  // namespace morvo::native_mic
