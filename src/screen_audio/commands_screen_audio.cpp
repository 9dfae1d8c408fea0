/*
 * Connects the page's two audio share commands to the share functions: each body reads its
 * arguments, looks up the managed state, awaits the operation and wraps the outcome in a reply.
 * The state they look up is of the type the factory builds around the system's capture backend.
 */
#include "screen_audio/commands_screen_audio.h"

#include <string>
#include <utility>

namespace morvo::screen_audio {

namespace {

using bridge::Call;
using bridge::ReplyValue;

async::Task<ReplyValue> start_body(Call& call) {
  auto url = call.arg<std::string>("url");
  auto token = call.arg<std::string>("token");
  // A missing owner becomes an empty string here, while stop_body passes the empty optional on, so
  // a stop without an owner stays distinguishable from one naming an owner.
  auto owner = call.optional_arg<std::string>("owner").value_or(std::string{});
  auto state = call.state<ScreenAudioState>("state");
  auto failure =
      co_await screen_audio_start(*state, std::move(url), std::move(token), std::move(owner));
  co_return ReplyValue::from_error(failure);
}

async::Task<ReplyValue> stop_body(Call& call) {
  auto owner = call.optional_arg<std::string>("owner");
  auto state = call.state<ScreenAudioState>("state");
  co_await screen_audio_stop(*state, std::move(owner));
  co_return ReplyValue::success();
}

}  // namespace

std::shared_ptr<ScreenAudioState> make_screen_audio_state(platform::room::RoomClient& rooms) {
  return std::make_shared<ScreenAudioState>(
      ScreenAudioServices{.rooms = rooms, .capture = system_capture_backend()});
}

void register_screen_audio_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_task("screen_audio_start", start_body);
  dispatcher.register_task("screen_audio_stop", stop_body);
}

}  // namespace morvo::screen_audio
