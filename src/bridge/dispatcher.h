#pragma once
// The command dispatcher: the one handler the shell calls for every command a page invokes.
//
// The 31 command names and whether each runs synchronously (on the delivering thread, before
// dispatch_command returns) or as a task on the async runtime are fixed in kCommands. The
// bodies are not: each area registers its own at start-up (register_sync / register_task), and
// a known name without a registered body is handled like an unknown one (dispatch_command
// returns false and the shell answers command_not_found_text).
//
// Every dispatched request is answered exactly once: with the body's ReplyValue, with the text
// of an ArgumentError the body threw while taking its arguments, or with the text of any other
// exception. A task still running when the runtime shuts down is dropped without an answer.
//
// Threads: register_* before the first dispatch, from one thread. dispatch_command is called
// by the shell on its main thread; sync bodies run there, task bodies on runtime workers (each
// task on a strand of its own).

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.h"
#include "bridge/app_handle.h"
#include "bridge/arguments.h"
#include "bridge/body_pieces.h"
#include "bridge/ipc.h"

namespace morvo::bridge {

enum class CommandKind { Sync, Task };

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
};

// Every command the pages may invoke, shortest name first.
inline constexpr std::array<CommandSpec, 31> kCommands{{
    {"tray_update", CommandKind::Sync},
    {"running_game", CommandKind::Task},
    {"hotkeys_watch", CommandKind::Sync},
    {"voice_connect", CommandKind::Task},
    {"voice_set_mic", CommandKind::Task},
    {"voice_set_trim", CommandKind::Task},
    {"native_mic_stop", CommandKind::Sync},
    {"voice_set_input", CommandKind::Task},
    {"background_quit", CommandKind::Sync},
    {"native_mic_start", CommandKind::Sync},
    {"voice_disconnect", CommandKind::Task},
    {"voice_set_output", CommandKind::Task},
    {"voice_set_volume", CommandKind::Task},
    {"voice_play_sound", CommandKind::Task},
    {"screen_audio_stop", CommandKind::Task},
    {"voice_set_devices", CommandKind::Task},
    {"native_mic_devices", CommandKind::Sync},
    {"screen_audio_start", CommandKind::Task},
    {"voice_set_priority", CommandKind::Sync},
    {"screen_capture_pick", CommandKind::Task},
    {"screen_capture_stop", CommandKind::Task},
    {"voice_set_attributes", CommandKind::Task},
    {"voice_output_devices", CommandKind::Sync},
    {"background_supported", CommandKind::Sync},
    {"screen_audio_supported", CommandKind::Sync},
    {"screen_capture_sources", CommandKind::Task},
    {"screen_capture_preview", CommandKind::Task},
    {"screen_capture_publish", CommandKind::Task},
    {"voice_set_sound_volume", CommandKind::Task},
    {"screen_capture_supported", CommandKind::Sync},
    {"background_started_hidden", CommandKind::Sync},
}};

// The entry of kCommands with exactly this name (byte for byte), or null.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);

// One running command: the request, the application, and typed access to the arguments and
// managed states. Taking an argument or a state throws ArgumentError with the reply text; let
// it propagate out of the body (the dispatcher replies with it) unless the body needs its own
// clean-up first.
class Call {
 public:
  Call(AppHandle& app, Request request) : app_(app), request_(std::move(request)) {}
  Call(Call&&) = default;

  [[nodiscard]] const std::string& name() const { return request_.name; }
  [[nodiscard]] AppHandle& app() const { return app_; }
  [[nodiscard]] const Request& request() const { return request_; }

  template <class T>
  [[nodiscard]] T arg(std::string_view key) const {
    return required_argument<T>(request_, key);
  }
  template <class T>
  [[nodiscard]] std::optional<T> optional_arg(std::string_view key) const {
    return optional_argument<T>(request_, key);
  }
  [[nodiscard]] std::shared_ptr<Channel> channel(std::string_view key) const {
    return channel_argument(request_, key);
  }
  // The raw body's pieces: one when it came whole, or each as it arrives for a command that
  // streams its body (Dispatcher::stream_body); null when the arguments came as JSON. Takes the
  // body from the request.
  [[nodiscard]] BodyPieces* body_pieces();

  // The managed state of type T, declared by the command as `parameter`.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state(std::string_view parameter) const {
    auto value = app_.states().template get<T>();
    if (!value) throw ArgumentError(state_missing_text(request_.name, parameter));
    return value;
  }

  // Throws the invalid-args error for `key` with this detail (for decoders of structured
  // values that report their own detail text).
  [[noreturn]] void reject_argument(std::string_view key, std::string_view detail) const {
    throw ArgumentError(invalid_args_text(request_.name, key, detail));
  }

  // For the dispatcher: the reply handle.
  Reply& reply() { return request_.reply; }

 private:
  AppHandle& app_;
  Request request_;
  std::optional<BodyPieces> pieces_;
};

// A sync body runs on the delivering thread; a task body is a coroutine on the runtime. Both
// return the reply; neither answers the Reply themselves. A task body's Call outlives its
// coroutine.
using SyncBody = std::function<ReplyValue(Call&)>;
using TaskBody = std::function<async::Task<ReplyValue>(Call&)>;

class Dispatcher {
 public:
  // `tasks`: the runtime's executor for task commands. `app` must outlive the dispatcher and
  // every task it starts.
  Dispatcher(AppHandle& app, async::Executor tasks);

  // Registers the body of a known command. Throws std::logic_error when the name is not in
  // kCommands, its kind differs, or a body is already registered.
  void register_sync(std::string_view name, SyncBody body);
  void register_task(std::string_view name, TaskBody body);

  [[nodiscard]] bool is_registered(std::string_view name) const;

  // Refuses raw bodies longer than `max_bytes` for a registered command with `refusal` as the
  // reply, before the body travels (see check_body). The command's own body must refuse the
  // same lengths with the same text: a body may also arrive whole.
  void limit_body(std::string_view name, std::size_t max_bytes, std::string refusal);

  // Lets a registered task command take its raw body in pieces as they arrive (Call::body_pieces)
  // rather than once the whole body is here: the shell then hands the call over on the body's
  // announcement. Throws std::logic_error for a sync command, which would hold the shell's
  // thread that the pieces arrive on.
  void stream_body(std::string_view name);
  // Whether the command takes its raw body in pieces.
  [[nodiscard]] bool streams_body(std::string_view name) const;

  // Asked when a page announces a raw body of `length` bytes for `name`, before any of it is
  // sent: the reply that ends the call now, or nothing when the body may come. A name that is
  // not a registered command is refused as unknown.
  [[nodiscard]] std::optional<std::string> check_body(std::string_view name,
                                                      std::size_t length) const;

  // Handles the request when its name is a known command with a registered body: returns true
  // and the request is consumed (moved from) and will be answered exactly once. Otherwise
  // returns false and leaves the request untouched; the shell answers it with
  // command_not_found_text. Sync commands are answered before this returns.
  [[nodiscard]] bool dispatch_command(Request&& request);

 private:
  struct Entry {
    CommandKind kind;
    SyncBody sync;
    TaskBody task;
    std::optional<std::size_t> max_body;
    std::string body_refusal;
    bool streamed_body = false;
  };

  void add(std::string_view name, Entry entry);

  AppHandle& app_;
  async::Executor tasks_;
  std::map<std::string, Entry, std::less<>> bodies_;
};

}  // namespace morvo::bridge
