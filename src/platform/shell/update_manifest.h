#pragma once
// The release manifest the updater fetches: the newest version, its notes and date, and per
// platform the package address with its minisign signature.
//
//   {"version": "2.6.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 .minisig>"}}}

#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/semver.h"

namespace morvo::platform::shell {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;        // https only
  std::string signature;  // as the manifest carries it
};

struct NoUpdate {};

// Parses a manifest and compares it with the running version: an offer when the manifest's
// version is newer, NoUpdate when it is not, an error text when the manifest is unusable
// (bad JSON, no entry for this platform, a package address that is not https).
[[nodiscard]] std::variant<UpdateOffer, NoUpdate, std::string> read_update_manifest(
    std::string_view json_text, const SemVer& current);

}  // namespace morvo::platform::shell
