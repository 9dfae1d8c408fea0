#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/app_services.h"
#include "app/commands.h"
#include "app/setup_app.h"
#include "async/runtime.h"
#include "async/task.h"
#include "bridge/arguments.h"
#include "bridge/dispatcher.h"
#include "platform/shell/app_config.h"
#include "platform/shell/asset_table.h"
#include "platform/shell/autostart.h"
#include "ptt/ptt_thread.h"
#include "voice_engine/exit_shutdown.h"
#include "voice_engine/voice_engine.h"

namespace morvo::app {

namespace shell = platform::shell;

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// What the command handler, the setup hook and the exit path share for the life of the
// process. The handler and the hooks are plain functions (the shell keeps no captured data),
// so this lives here. It is never destroyed: threads that nobody joins (push-to-talk, runtime
// workers, audio) use it, and the application object it refers to, until the process ends.
struct Program {
  std::unique_ptr<async::Runtime> runtime;
  std::unique_ptr<PlatformServices> platform;
  std::unique_ptr<bridge::Dispatcher> dispatcher;
  std::unique_ptr<ptt::PttThread> ptt_thread;
  bool setup_done = false;
};

Program& program() {
  static Program& instance = *new Program;
  return instance;
}

struct ContextJob {
  std::optional<shell::GeneratedContext> context;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context.emplace(shell::build_generated_context(shell::embedded_assets()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

// The configuration is built on a thread of its own with a fixed 8 MiB stack.
shell::GeneratedContext build_context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal_stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_setname_np(thread, "morvo-context");
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

void setup_hook(shell::ShellApp& app) {
  Program& p = program();
  const AppServices services = p.platform->services();
  p.dispatcher = std::make_unique<bridge::Dispatcher>(app, p.runtime->executor());
  register_commands(*p.dispatcher, services);
  try {
    p.ptt_thread = setup_app(app, services);
  } catch (const std::exception& e) {
    // Only the push-to-talk thread's start can fail here, and the program cannot run without it.
    fatal_stop(std::string("setup failed: ") + e.what());
  }
  p.setup_done = true;
}

}  // namespace

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(nullptr);
  std::_Exit(101);
}

void handle_command(bridge::AppHandle&, bridge::Request request) {
  bridge::Dispatcher* dispatcher = program().dispatcher.get();
  if (dispatcher && dispatcher->dispatch_command(std::move(request))) return;
  // dispatch_command takes the request only when it returns true.
  // NOLINTNEXTLINE(bugprone-use-after-move)
  request.reply.error(bridge::command_not_found_text(request.name));
}

std::optional<std::string> check_body(std::string_view name, std::size_t length) {
  bridge::Dispatcher* dispatcher = program().dispatcher.get();
  if (!dispatcher) return bridge::command_not_found_text(name);
  return dispatcher->check_body(name, length);
}

bool streams_body(std::string_view name) {
  bridge::Dispatcher* dispatcher = program().dispatcher.get();
  return dispatcher && dispatcher->streams_body(name);
}

void on_run_event(bridge::AppHandle& app, shell::RunEvent event) {
  if (event != shell::RunEvent::Exit) return;
  Program& p = program();
  if (!p.setup_done) return;
  // The main thread is no worker of the runtime, so it may wait for it here, but never longer
  // than the close of a call may take: a runtime worker stuck for good must not keep the
  // process from exiting. The outcome changes nothing about exiting.
  if (!voice_engine::shutdown_on_exit(*p.runtime, app.states(), voice_engine::kRoomCloseDeadline)) {
    std::fprintf(stderr, "voice shutdown did not finish within %lld ms; exiting without it\n",
                 static_cast<long long>(voice_engine::kRoomCloseDeadline.count()));
  }
}

void run() {
  shell::Builder builder;
  builder.plugin({shell::PluginKind::SingleInstance, &on_second_instance, {}})
      .plugin({shell::PluginKind::Autostart, nullptr, {std::string(shell::kAutostartArgument)}})
      .plugin({shell::PluginKind::Updater, nullptr, {}});
  builder.setup = &setup_hook;
  builder.invoke_handler = &handle_command;
  builder.body_check = &check_body;
  builder.body_streaming = &streams_body;

  shell::GeneratedContext context = build_context_on_own_thread();

  auto built = shell::build_application(std::move(builder), std::move(context));
  if (!built.application) fatal_stop("failed to start Morvo: " + built.error);

  Program& p = program();
  p.runtime = std::make_unique<async::Runtime>();
  p.platform = std::make_unique<PlatformServices>(p.runtime->executor());
  // The windows and the web profile are gone when run returns (local storage is written out).
  const int code = built.application->run(&on_run_event);
  std::fflush(nullptr);
  // Threads that nobody joins (push-to-talk, runtime workers, audio) end with the process and
  // may still hold the application, which is therefore never destroyed; static destructors
  // would race them too.
  std::_Exit(code);
}

}  // namespace morvo::app
