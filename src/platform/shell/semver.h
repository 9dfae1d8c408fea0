#pragma once
// Semantic versions ("2.5.1", "2.6.0-beta.1", optional leading "v"): parsing and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::platform::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// Precedence (build metadata is ignored; a pre-release sorts before its release).
[[nodiscard]] std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace morvo::platform::shell
