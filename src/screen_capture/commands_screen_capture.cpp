/*
 * Translates the page's screen capture commands into calls on the managed state and their results
 * into replies. Listing sources goes to the blocking pool, while the other bodies await coroutines
 * that work on the stored session. Arguments are decoded before any of those calls, so a rejected
 * one leaves the session as it was.
 */
#include "screen_capture/commands_screen_capture.h"

#include "async/blocking.h"
#include "screen_capture/capture_session.h"
#include "screen_capture/share_room.h"
#include "screen_capture/source_listing.h"

namespace morvo::screen_capture {

namespace {

using bridge::Call;
using bridge::ReplyValue;

async::Task<ReplyValue> sources_body(Call& call) {
  auto state = call.state<ScreenCaptureState>("state");
  ScreenCaptureServices& services = state->services();
  // The lambda carries `state` along with `services`, since that reference points into the state
  // object and is used on another thread.
  auto collect = [state, &services] {
    // An empty std::function throws when called, so a state without a game lookup is treated as no
    // running game.
    const std::optional<std::string> game =
        services.running_game ? services.running_game() : std::nullopt;
    return collect_capture_sources(*services.screens, game, services.timings.listing);
  };
  // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
  auto sources = co_await async::spawn_blocking(std::move(collect));
  co_return ReplyValue::success(std::move(sources));
}

// A missing key and null both mean "no source".
std::optional<Source> decode_source(const Call& call) {
  const auto value = call.optional_arg<bridge::Json>("source");
  if (!value) return std::nullopt;
  auto decoded = source_from_json(*value);
  // reject_argument must not return: the variant holds the error text at this point, and
  // std::get<Source> below would throw std::bad_variant_access.
  if (auto* detail = std::get_if<std::string>(&decoded)) call.reject_argument("source", *detail);
  return std::get<Source>(std::move(decoded));
}

async::Task<ReplyValue> pick_body(Call& call) {
  auto events = call.channel("onEvent");
  auto source = decode_source(call);
  auto state = call.state<ScreenCaptureState>("state");
  // A pick that fails is still a successful reply, carrying false. With no source, for example,
  // pick_source first stops the earlier session, then the capture thread answers false at once.
  const bool started = co_await pick_source(*state, std::move(source), std::move(events));
  co_return ReplyValue::success(started);
}

async::Task<ReplyValue> publish_body(Call& call) {
  auto url = call.arg<std::string>("url");
  auto token = call.arg<std::string>("token");
  auto kbps = call.arg<std::uint32_t>("kbps");
  auto state = call.state<ScreenCaptureState>("state");
  auto error = co_await publish_share(*state, std::move(url), std::move(token), kbps);
  co_return ReplyValue::from_error(error);
}

async::Task<ReplyValue> preview_body(Call& call) {
  auto state = call.state<ScreenCaptureState>("state");
  auto picture = co_await preview_share(*state);
  // Having no picture is not an error: the page gets a success without a value.
  co_return picture ? ReplyValue::success(*picture) : ReplyValue::success();
}

async::Task<ReplyValue> stop_body(Call& call) {
  auto state = call.state<ScreenCaptureState>("state");
  co_await stop_share(*state);
  co_return ReplyValue::success();
}

}  // namespace

void register_screen_capture_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_task("screen_capture_sources", sources_body);
  dispatcher.register_task("screen_capture_pick", pick_body);
  dispatcher.register_task("screen_capture_publish", publish_body);
  dispatcher.register_task("screen_capture_preview", preview_body);
  dispatcher.register_task("screen_capture_stop", stop_body);
}

}  // namespace morvo::screen_capture
