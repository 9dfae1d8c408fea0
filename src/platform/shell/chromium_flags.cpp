#include "platform/shell/chromium_flags.h"

namespace morvo::platform::shell {

std::string add_to_switch_list(std::string flags, std::string_view list_switch,
                               std::string_view word) {
  if (flags.find(word) != std::string::npos) return flags;
  // A switch starts the line or follows a space; a longer switch that ends in the same text
  // ("--x-disable-features=") is another switch.
  std::size_t at = std::string::npos;
  for (std::size_t from = flags.size(); from != 0;) {
    const auto found = flags.rfind(list_switch, from - 1);
    if (found == std::string::npos) break;
    if (found == 0 || flags[found - 1] == ' ') {
      at = found;
      break;
    }
    from = found;
  }
  if (at == std::string::npos) {
    if (!flags.empty()) flags += ' ';
    flags.append(list_switch).append(word);
  } else {
    flags.insert(at + list_switch.size(), std::string(word) + ",");
  }
  return flags;
}

}  // namespace morvo::platform::shell
