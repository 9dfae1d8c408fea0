#pragma once
// Web key-code names (the `code` of a keyboard event: "KeyV", "ShiftLeft", "F5") -> Windows
// virtual-key codes, the key naming the watch list and the keyboard backends share.

#include <optional>
#include <string_view>

namespace morvo::ptt {

// The virtual-key code for a code name, or none when the name is not supported (compared byte
// for byte, case-sensitively; "Escape" and the side-less modifier names are not supported).
std::optional<int> virtual_key_for_code(std::string_view code);

}  // namespace morvo::ptt
