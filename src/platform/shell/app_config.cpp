/*
 * Assembles the start-up configuration in memory from constants, two build macros and the caller's
 * asset table. The updater settings take one extra step, in which environment variables may fill
 * them in, but only when the build carries no public key.
 */
#include "platform/shell/app_config.h"

#include <cstdlib>
#include <stdexcept>

#ifndef MORVO_UPDATER_ENDPOINT
#error "MORVO_UPDATER_ENDPOINT is a build setting"
#endif
#ifndef MORVO_UPDATER_PUBKEY
#error "MORVO_UPDATER_PUBKEY is a build setting"
#endif

namespace morvo::platform::shell {

UpdaterSettings apply_test_updater_settings(UpdaterSettings built_in,
                                            const std::function<const char*(const char*)>& lookup) {
  // This test comes before the first lookup, so with a built-in key the environment cannot change
  // even the endpoint or the certificate file.
  if (!built_in.public_key.empty()) return built_in;
  const auto take = [&lookup](const char* name, std::string& field) {
    // An unset or empty variable leaves its field as built, so each of the three can be overridden
    // alone.
    if (const char* value = lookup(name); value && *value) field = value;
  };
  take("MORVO_TEST_UPDATER_ENDPOINT", built_in.endpoint);
  take("MORVO_TEST_UPDATER_PUBKEY", built_in.public_key);
  take("MORVO_TEST_UPDATER_CA", built_in.ca_file);
  return built_in;
}

GeneratedContext build_generated_context(AssetTable assets) {
  ProductInfo product{.name = "Morvo",
                      .version = "2.5.1",
                      .parsed_version = {},
                      .identifier = "com.teplin.desktop",
                      .description = "Morvo voice chat",
                      .package_name = "morvo"};
  auto version = parse_semver(product.version);
  // Stops start-up here, so the version text and its parsed form in the context describe the same
  // version.
  if (!version) throw std::runtime_error("the version " + product.version + " does not parse");
  product.parsed_version = *version;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Morvo";
  main.width = 1100;
  main.height = 720;
  main.min_width = 820;
  main.min_height = 520;
  main.visible = false;  // shown by the setup hook or the front end, never flashed at start

  return GeneratedContext{
      .product = std::move(product),
      .windows = {std::move(main)},
      .updater = apply_test_updater_settings(
          {.endpoint = MORVO_UPDATER_ENDPOINT, .public_key = MORVO_UPDATER_PUBKEY, .ca_file = {}},
          [](const char* name) { return std::getenv(name); }),
      .assets = assets};
}

}  // namespace morvo::platform::shell
