/*
 * Decodes the arguments of the tray, hotkey and running-game commands, hands them to the code that
 * does the work and turns the results into replies. The two synchronous handlers decode before
 * they act, while the game lookup is a coroutine that waits for its scan on the blocking pool.
 */
#include "app/commands_tray.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/running_game.h"
#include "app/tray_menu.h"
#include "async/blocking.h"
#include "ptt/watch_list.h"

namespace morvo::app {

namespace {

// Every argument is decoded before the tray is touched, so a malformed `entries` changes
// nothing, not even `state` or `tooltip` of the same call.
bridge::ReplyValue tray_update_command(bridge::Call& call) {
  TrayUpdateArgs args;
  args.state = call.optional_arg<std::string>("state");
  args.tooltip = call.optional_arg<std::string>("tooltip");
  // An absent `entries` leaves args.entries as it was constructed, while an empty list is decoded
  // and assigned.
  if (auto entries = call.optional_arg<bridge::Json>("entries")) {
    auto decoded = decode_entries(*entries);
    // Control must not come back from reject_argument: `decoded` would still hold the error and
    // std::get would throw std::bad_variant_access.
    if (auto* error = std::get_if<DecodeError>(&decoded))
      call.reject_argument("entries", error->detail);
    args.entries = std::move(std::get<std::vector<Entry>>(decoded));
  }
  const platform::TrayStatus status = tray_update(call.app(), args);
  return status.ok() ? bridge::ReplyValue::success() : bridge::ReplyValue::failure(status.error());
}

bridge::ReplyValue hotkeys_watch_command(bridge::Call& call) {
  const bridge::Json bindings_json = call.arg<bridge::Json>("bindings");
  auto watched = call.state<ptt::WatchList>("watched");
  auto decoded = ptt::decode_bindings(bindings_json);
  if (auto* error = std::get_if<ptt::BindingsError>(&decoded))
    call.reject_argument("bindings", error->detail);
  const auto results = ptt::hotkeys_watch(*watched, std::get<std::vector<ptt::Binding>>(decoded));
  // Holds one element per result, in the order hotkeys_watch returned them.
  bridge::Json reply = bridge::Json::array();
  for (const auto& result : results) reply.push_back(result);
  return bridge::ReplyValue::success(std::move(reply));
}

async::Task<bridge::ReplyValue> running_game_command(bridge::Call&) {
  const std::optional<std::string> game =
      co_await async::spawn_blocking([] { return find_running_game(); });
  // Finding no game is a success carrying null, not a failure.
  co_return bridge::ReplyValue::success(game ? bridge::Json(*game) : bridge::Json(nullptr));
}

}  // namespace

void register_tray_commands(bridge::Dispatcher& dispatcher) {
  dispatcher.register_sync("tray_update", tray_update_command);
  dispatcher.register_sync("hotkeys_watch", hotkeys_watch_command);
  dispatcher.register_task("running_game", running_game_command);
}

}  // namespace morvo::app
