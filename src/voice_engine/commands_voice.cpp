/*
 * Ties the voice commands of the page to the voice engine. Each body reads its arguments, if it
 * has any, then fetches the engine, awaits one engine function and turns the outcome into a reply.
 * The plain setters reply with success even when no call is running, since the functions behind
 * them then do nothing. Connecting and updating attributes pass their result on as a possible
 * error.
 */
#include "voice_engine/commands_voice.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "voice_engine/call_settings.h"
#include "voice_engine/channel_event_sink.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine {

namespace {

using bridge::Call;
using bridge::ReplyValue;

async::Task<ReplyValue> connect_body(Call& call) {
  ConnectRequest request;
  request.url = call.arg<std::string>("url");
  request.token = call.arg<std::string>("token");
  request.device = call.optional_arg<std::string>("device");
  request.speaker = call.optional_arg<std::string>("speaker");
  request.suppression = call.optional_arg<std::string>("suppression");
  // An absent value counts as true, so echo cancellation is off only when the page sends false.
  request.echo_cancellation = call.optional_arg<bool>("echoCancellation").value_or(true);
  // The sink holds its own share of the channel, so it can go on delivering events after this
  // command has replied.
  request.events = std::make_shared<ChannelEventSink>(call.channel("onEvent"));
  auto engine = call.state<VoiceEngine>("engine");
  co_return ReplyValue::from_error(co_await voice_connect(*engine, std::move(request)));
}

async::Task<ReplyValue> disconnect_body(Call& call) {
  auto engine = call.state<VoiceEngine>("engine");
  // Awaited before replying, so the page hears of success only once voice_disconnect has
  // completed.
  co_await voice_disconnect(*engine);
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_devices_body(Call& call) {
  // An absent value does not mean keeping the present device: it replaces the stored choice with
  // the system default. A page that changes only one of the two must send the other again.
  auto device = call.optional_arg<std::string>("device");
  auto speaker = call.optional_arg<std::string>("speaker");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_devices(*engine, std::move(device), std::move(speaker));
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_volume_body(Call& call) {
  auto identity = call.arg<std::string>("identity");
  // A number out of range is not refused here but clamped by set_volume, so 1.5 is applied as 1.0.
  auto volume = call.arg<float>("volume");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_volume(*engine, std::move(identity), volume);
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_input_body(Call& call) {
  auto gain = call.arg<float>("gain");
  // Unlike the gain, which is clamped to 0..2 later, the threshold reaches the session exactly as
  // sent.
  auto gate_db = call.arg<float>("gateDb");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_input(*engine, gain, gate_db);
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_output_body(Call& call) {
  auto gain = call.arg<float>("gain");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_output(*engine, gain);
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_trim_body(Call& call) {
  auto enabled = call.arg<bool>("enabled");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_trim(*engine, enabled);
  co_return ReplyValue::success();
}

async::Task<ReplyValue> set_sound_volume_body(Call& call) {
  auto volume = call.arg<float>("volume");
  auto engine = call.state<VoiceEngine>("engine");
  co_await set_sound_volume(*engine, volume);
  co_return ReplyValue::success();
}

// An object of text to text; anything else is refused the way the shell's decoder refuses.
platform::room::Attributes decode_attributes(const Call& call) {
  // Taken as raw JSON so that the checks below can name the type that was really sent.
  const auto value = call.arg<bridge::Json>("attributes");
  if (!value.is_object())
    call.reject_argument("attributes",
                         std::string("type must be object, but is ") + value.type_name());
  platform::room::Attributes attributes;
  // The entries gather in a local map, so a bad item late in the object leaves the call's
  // attributes untouched. A number as a value is refused with "type must be string, but is
  // number". An empty object passes and gives an empty set.
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string())
      call.reject_argument("attributes",
                           std::string("type must be string, but is ") + item.type_name());
    attributes.emplace(key, item.get<std::string>());
  }
  return attributes;
}

async::Task<ReplyValue> set_attributes_body(Call& call) {
  auto attributes = decode_attributes(call);
  auto engine = call.state<VoiceEngine>("engine");
  // An empty result stands for success, which includes having no call and a call that ended during
  // the update.
  co_return ReplyValue::from_error(co_await set_attributes(*engine, std::move(attributes)));
}

}  // namespace

void register_voice_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_task("voice_connect", connect_body);
  dispatcher.register_task("voice_disconnect", disconnect_body);
  dispatcher.register_task("voice_set_devices", set_devices_body);
  dispatcher.register_task("voice_set_volume", set_volume_body);
  dispatcher.register_task("voice_set_input", set_input_body);
  dispatcher.register_task("voice_set_output", set_output_body);
  dispatcher.register_task("voice_set_trim", set_trim_body);
  dispatcher.register_task("voice_set_attributes", set_attributes_body);
  dispatcher.register_task("voice_set_sound_volume", set_sound_volume_body);
  // Registered from here as well, so a caller of this function must not add the microphone
  // commands a second time.
  register_microphone_commands(dispatcher);
}

}  // namespace morvo::voice_engine
