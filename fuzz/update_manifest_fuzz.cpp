// The update manifest as a server (or anyone between) may serve it, and the versions in it.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "fuzz_input.h"
#include "platform/shell/semver.h"
#include "platform/shell/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvo::platform::shell;
  using morvo::fuzz::check;
  const auto text = morvo::fuzz::as_text(data, size);
  static const SemVer kCurrent = *parse_semver("2.5.1");
  const auto result = read_update_manifest(text, kCurrent);
  if (const auto* offer = std::get_if<UpdateOffer>(&result)) {
    check(offer->url.starts_with("https://"), "an offer is https");
    const auto version = parse_semver(offer->version);
    check(version && compare(*version, kCurrent) > 0, "an offer is newer");
  } else if (const auto* error = std::get_if<std::string>(&result)) {
    check(!error->empty(), "a refused manifest has a text");
  }

  // The input as a version: precedence is a total order that agrees with itself.
  if (const auto version = parse_semver(text)) {
    check(compare(*version, *version) == 0, "a version equals itself");
    const auto order = compare(*version, kCurrent);
    const auto reverse = compare(kCurrent, *version);
    check((order < 0) == (reverse > 0) && (order == 0) == (reverse == 0),
          "precedence is antisymmetric");
  }
  return 0;
}
