/*
 * Reads the release manifest in stages and stops at the first that settles the answer: the
 * version, then the comparison with the running one, then the package entry for this platform.
 * Notes and date are optional, and a wrong type leaves them empty.
 */
#include "platform/shell/update_manifest.h"

#include <nlohmann/json.hpp>

namespace morvo::platform::shell {

std::variant<UpdateOffer, NoUpdate, std::string> read_update_manifest(std::string_view json_text,
                                                                      const SemVer& current) {
  // With exceptions turned off, bad input comes back as a discarded value.
  const auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object())
    return std::string("the update manifest is not JSON");
  const auto version_it = json.find("version");
  if (version_it == json.end() || !version_it->is_string()) {
    return std::string("the update manifest has no version");
  }
  const auto version = parse_semver(version_it->get<std::string>());
  if (!version) return std::string("the update manifest's version does not parse");
  // Decided before the platforms are looked at, so a manifest that isn't newer gives NoUpdate even
  // if its package entry is missing. With 2.6.0 running, both "2.6.0-beta.1" and "2.6.0+5" end
  // here.
  if (compare(*version, current) <= 0) return NoUpdate{};

  UpdateOffer offer;
  // Keeps the manifest's own spelling, including a leading "v" or build metadata.
  offer.version = version_it->get<std::string>();
  if (auto it = json.find("notes"); it != json.end() && it->is_string()) offer.notes = *it;
  if (auto it = json.find("pub_date"); it != json.end() && it->is_string()) offer.date = *it;

  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) {
    return std::string("the update manifest lists no platforms");
  }
  const auto entry = platforms->find(std::string(kUpdatePlatform));
  if (entry == platforms->end() || !entry->is_object()) {
    return "the update manifest has no package for " + std::string(kUpdatePlatform);
  }
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return std::string("the update manifest's package entry is incomplete");
  }
  offer.url = *url;
  offer.signature = *signature;
  if (!offer.url.starts_with("https://")) {
    return std::string("the update package is not offered over https");
  }
  return offer;
}

}  // namespace morvo::platform::shell
