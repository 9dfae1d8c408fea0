#pragma once
// The user's current game: the first process of a snapshot whose name is a known game's
// executable. Blocking (it reads the whole process list); run it off the main thread.

#include <optional>
#include <string>
#include <string_view>

namespace morvo::platform {
class ProcessList;
}

namespace morvo::app {

// The display name of the game whose executable this process name is ("CS2.exe" ->
// "Counter-Strike 2"), or none. The name is lower-cased (invalid UTF-8 never matches) and one
// trailing ".exe" is removed before comparing with the known stems.
std::optional<std::string_view> game_for_process_name(std::string_view process_name);

// The display name of the first process in one snapshot of `processes` that is a known game.
std::optional<std::string> find_running_game(platform::ProcessList& processes);
// The same on this machine's process list.
std::optional<std::string> find_running_game();

}  // namespace morvo::app
