#pragma once
// Desktop notifications carry other users' names and messages. Servers that understand markup
// in the body would otherwise render "<b>" or links from that text, so it is escaped to plain
// text before it leaves the program.

#include <string>
#include <string_view>

namespace morvo::platform::shell {

[[nodiscard]] std::string escape_notification_markup(std::string_view text);

}  // namespace morvo::platform::shell
