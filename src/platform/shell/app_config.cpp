#include "platform/shell/app_config.h"

#include <stdexcept>

#ifndef MORVO_UPDATER_ENDPOINT
#error "MORVO_UPDATER_ENDPOINT is a build setting"
#endif
#ifndef MORVO_UPDATER_PUBKEY
#error "MORVO_UPDATER_PUBKEY is a build setting"
#endif

namespace morvo::platform::shell {

GeneratedContext build_generated_context(AssetTable assets) {
  ProductInfo product{.name = "Morvo",
                      .version = "2.5.1",
                      .parsed_version = {},
                      .identifier = "com.teplin.desktop",
                      .description = "Morvo voice chat",
                      .package_name = "morvo"};
  auto version = parse_semver(product.version);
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
      .updater = {.endpoint = MORVO_UPDATER_ENDPOINT, .public_key = MORVO_UPDATER_PUBKEY},
      .assets = assets};
}

}  // namespace morvo::platform::shell
