#pragma once
// Standard base64 (RFC 4648 alphabet, with padding) as update signatures and the key setting
// carry it. Only the canonical text of some bytes decodes: its length a multiple of four, ASCII
// digits of the alphabet only, '=' only as the last one or two characters, and the bits the
// padding leaves over all zero. Anything else (whitespace, a byte >= 0x80, a missing '=') is
// refused, so a signature has exactly one text.

#include <optional>
#include <string>
#include <string_view>

namespace morvo::platform::shell {

// The bytes `text` encodes; nothing when it is not canonical base64.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

}  // namespace morvo::platform::shell
