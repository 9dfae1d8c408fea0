// Update signatures: the signature text from a manifest and the public key, both as they may
// arrive (minisign files or their base64 forms). Input: file, signature and key separated by
// "\n--\n"; the base64 decoder also gets the whole input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "platform/shell/base64.h"
#include "platform/shell/minisign.h"

namespace {

// The canonical encoding, to check that what decodes is exactly its own encoding.
std::string encode(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (unsigned{static_cast<std::uint8_t>(bytes[i])} << 16) |
                       (unsigned{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                       static_cast<std::uint8_t>(bytes[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (bytes.size() - i == 1) {
    const unsigned n = unsigned{static_cast<std::uint8_t>(bytes[i])} << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned n = (unsigned{static_cast<std::uint8_t>(bytes[i])} << 16) |
                       (unsigned{static_cast<std::uint8_t>(bytes[i + 1])} << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvo::platform::shell;
  using morvo::fuzz::check;
  const auto text = morvo::fuzz::as_text(data, size);

  if (const auto decoded = base64_decode(text)) {
    check(encode(*decoded) == text, "only the canonical text decodes");
  }

  const auto parts = morvo::fuzz::split(text, "\n--\n");
  if (parts.size() != 3) return 0;
  const auto* file = reinterpret_cast<const std::uint8_t*>(parts[0].data());
  const auto result = verify_minisign(std::span(file, parts[0].size()), parts[1], parts[2]);
  if (result == SignatureError::None) {
    check(is_valid_minisign_public_key(parts[2]), "a verifying key is a valid key");
  }
  return 0;
}
