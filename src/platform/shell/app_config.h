#pragma once
// The configuration built into the program: who it is, the window that exists from the start,
// the updater's settings and the embedded front end. Nothing of it is read from disk.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/asset_table.h"
#include "platform/shell/semver.h"

namespace morvo::platform::shell {

struct ProductInfo {
  std::string name;
  std::string version;
  SemVer parsed_version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

// A web view window. Sizes in logical pixels. Settings without an X11 meaning (shadow,
// content protection, visible on all workspaces, ...) are not represented.
struct WindowConfig {
  std::string label;
  std::string url;  // inside the asset table, e.g. "index.html?mini=1"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool background_throttling = false;
  bool zoom_hotkeys = false;
};

struct UpdaterSettings {
  std::string endpoint;    // the release manifest, HTTPS only
  std::string public_key;  // base64 of a minisign public-key file; empty refuses all updates
  std::string ca_file;     // PEM certificates trusted besides the system's; empty: none
};

// A build without a key of its own refuses every update as built. Such a build (a development or
// test build, never a release) takes the updater's settings from the environment instead, so a
// test can run the whole update path against its own server, key and certificate authority:
// MORVO_TEST_UPDATER_ENDPOINT, MORVO_TEST_UPDATER_PUBKEY and MORVO_TEST_UPDATER_CA (a PEM file).
// A build with a key ignores them all. `lookup` reads one variable (null when unset).
[[nodiscard]] UpdaterSettings apply_test_updater_settings(
    UpdaterSettings built_in, const std::function<const char*(const char*)>& lookup);

struct GeneratedContext {
  ProductInfo product;
  std::vector<WindowConfig> windows;
  UpdaterSettings updater;
  AssetTable assets;
};

// Assembles the configuration around the asset table. Throws std::runtime_error when a
// constant does not hold (the version does not parse).
[[nodiscard]] GeneratedContext build_generated_context(AssetTable assets);

}  // namespace morvo::platform::shell
