#pragma once
// The desktop shell as the program's start-up code sees it: a builder that collects the plugins,
// the setup hook and the command handler, an application built from it and the generated
// configuration, and the running application's handle (AppHandle plus what only the setup hook
// needs). The Qt backend (platform/shell/qt) implements it.
//
// Threading: build and run on the main thread; the hooks below are called there.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_handle.h"
#include "bridge/ipc.h"
#include "platform/shell/app_config.h"
#include "platform/tray/tray.h"

namespace morvo::platform::shell {

enum class RunEvent {
  Ready,  // the windows exist and the setup hook ran
  Exit,   // the loop has ended; the process ends when the callback returns
};

// The running application as the setup hook sees it.
class ShellApp : public bridge::AppHandle {
 public:
  // Creates the tray icon (one per program; a second call replaces it). Returns an error text
  // when the system has no tray host or the icon cannot be made; empty on success.
  [[nodiscard]] virtual std::string create_tray(TraySettings settings) = 0;
};

using SetupHook = void (*)(ShellApp& app);
using CommandHandler = void (*)(bridge::AppHandle& app, bridge::Request request);
// Asked when a page announces a raw body for a command, before the body travels: the reply
// that refuses it now, or nothing when it may come.
using BodyCheck = std::optional<std::string> (*)(std::string_view name, std::size_t length);
// Whether the command takes a raw body in pieces as they arrive (bridge::BodyStream), handed over
// on its announcement, rather than whole once the last piece came.
using BodyStreaming = bool (*)(std::string_view name);
using RunCallback = void (*)(bridge::AppHandle& app, RunEvent event);
using SecondInstanceCallback = void (*)(bridge::AppHandle& app, std::vector<std::string> argv,
                                        std::string cwd);

enum class PluginKind { SingleInstance, Autostart, Updater };

struct PluginSpec {
  PluginKind kind;
  SecondInstanceCallback on_second_instance = nullptr;  // SingleInstance only
  std::vector<std::string> launch_arguments;            // Autostart only
};

struct Builder {
  std::vector<PluginSpec> plugins;  // in the order they were added
  SetupHook setup = nullptr;
  CommandHandler invoke_handler = nullptr;
  BodyCheck body_check = nullptr;          // null: every announced body may come
  BodyStreaming body_streaming = nullptr;  // null: every body comes whole

  Builder& plugin(PluginSpec spec) {
    plugins.push_back(std::move(spec));
    return *this;
  }
};

class Application {
 public:
  virtual ~Application() = default;
  // Creates the configured windows, calls the setup hook and serves events until an exit is
  // requested. `on_event` sees every run event. Closes every window and writes the web
  // profile out before it returns the exit code. Threads may still hold the application as
  // their AppHandle afterwards: keep it alive until the process ends.
  virtual int run(RunCallback on_event) = 0;
};

struct BuildResult {
  std::unique_ptr<Application> application;  // null on failure
  std::string error;                         // why, when it failed
};

// Builds the application. A second copy of the program hands its arguments to the first and
// ends the process with status 0 inside this call, before any window exists.
[[nodiscard]] BuildResult build_application(Builder builder, GeneratedContext context);

}  // namespace morvo::platform::shell
