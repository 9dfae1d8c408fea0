#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the pictures the native
// side hands to the front end.

#include <cstdint>
#include <span>
#include <string>

namespace morvo::screen_capture {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace morvo::screen_capture
