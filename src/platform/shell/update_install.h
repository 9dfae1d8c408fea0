#pragma once
// Installing a downloaded update: the package replaces the program file only after its
// minisign signature holds for the built-in key. A refused package leaves the program as it was.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace morvo::platform::shell {

// Verifies `package` and writes it over `target` (beside it first, then renamed, so the running
// copy keeps its open file and a failure never leaves half a program). Returns the error text,
// "The signature verification failed" for any signature problem (a missing key included);
// empty on success.
[[nodiscard]] std::string install_verified_update(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> package,
                                                  std::string_view signature,
                                                  std::string_view public_key);

}  // namespace morvo::platform::shell
