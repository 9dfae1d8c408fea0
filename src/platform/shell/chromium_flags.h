#pragma once
// The web engine's command line as the program extends it (QTWEBENGINE_CHROMIUM_FLAGS).

#include <string>
#include <string_view>

namespace morvo::platform::shell {

// `flags` with `word` added to the comma-separated list of the switch `list_switch` (written
// with its "=", e.g. "--disable-features="). Chromium reads only the last list of a switch, so a
// list given already is extended rather than joined by a second one; a word given already
// anywhere stands as given (a developer may switch it the other way).
[[nodiscard]] std::string add_to_switch_list(std::string flags, std::string_view list_switch,
                                             std::string_view word);

}  // namespace morvo::platform::shell
