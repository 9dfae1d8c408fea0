/*
 * Checks how the dispatcher turns a named request into one reply. A test registers bodies for
 * names from kCommands and dispatches a request; a sync body answers before the dispatch returns,
 * and a task body answers once the runtime runs it. Most tests use a TestRuntime, which moves only
 * when the test steps it, so what happened before and after each step can be told apart. The
 * replies are collected in a ReplyLog. Further tests cover refused names and registrations, body
 * limits, streamed bodies, throwing bodies and tasks dropped at shutdown.
 */
#include "bridge/dispatcher.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"
#include "bridge/fake_shell_handle.h"

namespace morvo::bridge {
namespace {

using testing::FakeShellHandle;
using testing::make_bytes_request;
using testing::make_request;
using testing::ReplyLog;

// The commands that answer on the delivering thread; every other known name is a task.
const std::set<std::string> kSyncNames{
    "tray_update",        "hotkeys_watch",          "native_mic_start",
    "native_mic_stop",    "native_mic_devices",     "voice_output_devices",
    "voice_set_priority", "background_supported",   "background_started_hidden",
    "background_quit",    "screen_audio_supported", "screen_capture_supported"};

// Spelled out by hand, not derived from kCommands, so that a command whose kind changes in the
// table fails the test until it is moved between these two sets.
const std::set<std::string> kTaskNames{
    "running_game",           "voice_connect",          "voice_set_mic",
    "voice_set_trim",         "voice_set_input",        "voice_disconnect",
    "voice_set_output",       "voice_set_volume",       "voice_play_sound",
    "screen_audio_stop",      "voice_set_devices",      "screen_audio_start",
    "screen_capture_pick",    "screen_capture_stop",    "voice_set_attributes",
    "screen_capture_sources", "screen_capture_preview", "screen_capture_publish",
    "voice_set_sound_volume"};

// Registers a body for every command that answers with its own name, so a reply shows which
// body ran.
void register_echo_bodies(Dispatcher& dispatcher) {
  // The kind decides which registration is used, because the dispatcher refuses a body of the
  // wrong kind.
  for (const CommandSpec& spec : kCommands) {
    if (spec.kind == CommandKind::Sync) {
      dispatcher.register_sync(spec.name,
                               [](Call& call) { return ReplyValue::success(call.name()); });
    } else {
      // A lambda's captures live in the closure and not in the coroutine frame; this one captures
      // nothing, so the coroutine depends only on the call it was given.
      dispatcher.register_task(spec.name, [](Call& call) -> async::Task<ReplyValue> {
        co_return ReplyValue::success(call.name());
      });
    }
  }
}

TEST(CommandTable, HoldsTheThirtyOneNamesWithTheirKinds) {
  // The sizes are compared as well because the loop below looks only from the table into the sets
  // and would not notice a listed name that the table lacks. The sets hold 12 and 19 names.
  EXPECT_EQ(kSyncNames.size() + kTaskNames.size(), kCommands.size());
  for (const CommandSpec& spec : kCommands) {
    const auto& expected = spec.kind == CommandKind::Sync ? kSyncNames : kTaskNames;
    EXPECT_TRUE(expected.count(std::string(spec.name))) << spec.name;
  }
  // The table is ordered by name length, shortest first. Names of equal length compare as
  // equivalent and may stand in any order.
  EXPECT_TRUE(std::is_sorted(
      kCommands.begin(), kCommands.end(),
      [](const CommandSpec& a, const CommandSpec& b) { return a.name.size() < b.name.size(); }));
}

TEST(Dispatcher, EveryNameReachesItsOwnBodySyncBeforeReturningTasksOnTheRuntime) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  register_echo_bodies(dispatcher);

  for (const CommandSpec& spec : kCommands) {
    // A fresh log for each command, so that one answer means one answer from this command.
    ReplyLog log;
    ASSERT_TRUE(dispatcher.dispatch_command(make_request(std::string(spec.name), "{}", log)))
        << spec.name;
    if (spec.kind == CommandKind::Sync) {
      ASSERT_EQ(log.answers().size(), 1u) << spec.name;
    } else {
      // The task must still be waiting when the dispatch returns; only run_ready lets it go on and
      // answer.
      EXPECT_TRUE(log.answers().empty()) << spec.name << " ran on the delivering thread";
      runtime.run_ready();
      ASSERT_EQ(log.answers().size(), 1u) << spec.name;
    }
    EXPECT_TRUE(log.answers()[0].ok);
    EXPECT_EQ(log.answers()[0].value, spec.name);
  }
}

TEST(Dispatcher, TaskBodiesRunOnRuntimeWorkers) {
  FakeShellHandle shell;
  // A real runtime with two workers, not the stepped one, because the test asks which thread the
  // body runs on. The reply comes from another thread, hence the wait below.
  async::Runtime runtime({.worker_threads = 2});
  Dispatcher dispatcher(shell, runtime.executor());
  dispatcher.register_task("running_game", [](Call&) -> async::Task<ReplyValue> {
    co_return ReplyValue::success(async::Runtime::on_worker_thread());
  });
  ReplyLog log;
  ASSERT_TRUE(dispatcher.dispatch_command(make_request("running_game", "{}", log)));
  while (log.answers().empty()) std::this_thread::yield();
  EXPECT_EQ(log.answers()[0].value, true);
}

TEST(Dispatcher, NamesThatAreNotExactlyACommandAreLeftToTheShell) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  register_echo_bodies(dispatcher);

  // The length is passed because construction from a plain literal would stop at the NUL and give
  // tray_update, a real command. It counts 11 letters and the NUL.
  const std::string with_nul("tray_update\0", 12);
  for (const std::string name :
       {"Tray_update", "TRAY_UPDATE", "tray_updat", "tray_update ", " tray_update", "tray-update",
        "", "shell:window_show", "voice_connectx"}) {
    ReplyLog log;
    Request request = make_request(name, "{}", log);
    // std::move only casts. A dispatch that returns false must not have taken anything out of the
    // request, and the lines below go on using it for that reason.
    EXPECT_FALSE(dispatcher.dispatch_command(std::move(request))) << name;
    // Untouched: the shell still owns it and answers it.
    EXPECT_EQ(request.name, name);
    EXPECT_FALSE(request.reply.answered());
    request.reply.error(command_not_found_text(request.name));
    EXPECT_EQ(log.answers()[0].value, "Command " + name + " not found");
  }
  ReplyLog log;
  // Kept out of the loop, whose list is made of C strings and would lose everything from the NUL
  // on.
  Request request = make_request(with_nul, "{}", log);
  EXPECT_FALSE(dispatcher.dispatch_command(std::move(request)));
  request.reply.error(command_not_found_text(request.name));
}

TEST(Dispatcher, AKnownNameWithoutARegisteredBodyIsNotFound) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  ReplyLog log;
  Request request = make_request("voice_connect", "{}", log);
  // The name is in kCommands, so this shows that being listed is not enough: without a body the
  // request is left to the caller, like an unknown one.
  EXPECT_FALSE(dispatcher.is_registered("voice_connect"));
  EXPECT_FALSE(dispatcher.dispatch_command(std::move(request)));
  request.reply.error(command_not_found_text(request.name));
  EXPECT_EQ(log.answers()[0].value, "Command voice_connect not found");
}

TEST(Dispatcher, RegistrationRefusesUnknownNamesWrongKindsAndSecondBodies) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  auto sync_body = [](Call&) { return ReplyValue::success(); };
  auto task_body = [](Call&) -> async::Task<ReplyValue> { co_return ReplyValue::success(); };
  // Four refusals in turn: a name that is not in the table, a task body for a sync command, a sync
  // body for a task command, and an empty function.
  EXPECT_THROW(dispatcher.register_sync("voice_mute", sync_body), std::logic_error);
  EXPECT_THROW(dispatcher.register_task("tray_update", task_body), std::logic_error);
  EXPECT_THROW(dispatcher.register_sync("running_game", sync_body), std::logic_error);
  EXPECT_THROW(dispatcher.register_sync("tray_update", SyncBody{}), std::logic_error);
  // Succeeds although two attempts under this name failed above, so a refused registration must
  // leave the name free.
  dispatcher.register_sync("tray_update", sync_body);
  EXPECT_THROW(dispatcher.register_sync("tray_update", sync_body), std::logic_error);
}

// A body announced before it travels: refused past its command's limit with the command's
// own text, or as unknown when no body is registered under the name; other commands take any.
TEST(Dispatcher, AnnouncedBodiesAreRefusedPastTheirCommandsLimitOrAsUnknown) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  // A limit can be set only once the command has a body, so the same call succeeds after the
  // registration below.
  EXPECT_THROW(dispatcher.limit_body("voice_play_sound", 10, "too long"), std::logic_error);
  register_echo_bodies(dispatcher);
  dispatcher.limit_body("voice_play_sound", 10, "too long");
  struct Case {
    std::string name;
    std::size_t length;
    std::optional<std::string> refusal;
  };
  // The limit is inclusive: 10 bytes pass and 11 are refused. tray_update has no limit set and
  // takes 1 << 20, or 1048576, bytes. The last two names have no body and get the not-found text
  // even for a single byte.
  const Case cases[] = {
      {"voice_play_sound", 0, std::nullopt},
      {"voice_play_sound", 10, std::nullopt},
      {"voice_play_sound", 11, "too long"},
      {"tray_update", 1 << 20, std::nullopt},
      {"voice_play_sounds", 1, "Command voice_play_sounds not found"},
      {"shell:window_show", 1, "Command shell:window_show not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispatcher.check_body(c.name, c.length), c.refusal) << c.name << " " << c.length;
  }
}

// A command that opts in takes its raw body in pieces, each as it arrives (before the body is
// whole), and answers after the last one; a whole body is one piece; a body that ends short of
// its announced length is answered with the bad-body text, once.
TEST(Dispatcher, AStreamingCommandTakesItsBodysPiecesAsTheyArrive) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  std::vector<Bytes> seen;
  // `seen` is captured by reference, so it is declared before the body that fills it and is
  // cleared, not replaced, between cases.
  dispatcher.register_task("voice_play_sound", [&seen](Call& call) -> async::Task<ReplyValue> {
    BodyPieces* body = call.body_pieces();
    for (;;) {
      // An empty optional marks the end of the body. The loop has no check of its own for a short
      // body, so the bad-body answer expected below does not come from this lambda.
      std::optional<Bytes> piece = co_await body->next();
      if (!piece) break;
      seen.push_back(std::move(*piece));
    }
    co_return ReplyValue::success(body->length());
  });
  dispatcher.register_sync("tray_update", [](Call&) { return ReplyValue::success(); });
  EXPECT_THROW(dispatcher.stream_body("tray_update"), std::logic_error) << "a sync command";
  EXPECT_THROW(dispatcher.stream_body("voice_connect"), std::logic_error) << "not registered";
  // Streaming is off until it is asked for, even for a registered task command.
  EXPECT_FALSE(dispatcher.streams_body("voice_play_sound"));
  dispatcher.stream_body("voice_play_sound");
  EXPECT_TRUE(dispatcher.streams_body("voice_play_sound"));
  EXPECT_FALSE(dispatcher.streams_body("tray_update"));

  struct Case {
    const char* what;
    bool whole;
    std::size_t length;
    std::vector<Bytes> pieces;
    ReplyValue reply;
  };
  // The announced length decides the outcome: pieces of 2, 1 and 2 bytes add up to the 5
  // announced, while a single piece of 2 falls short and is answered with a failure.
  const Case cases[] = {
      {"whole", true, 3, {{1, 2, 3}}, ReplyValue::success(3)},
      {"streamed", false, 5, {{1, 2}, {3}, {4, 5}}, ReplyValue::success(5)},
      {"cut short", false, 5, {{1, 2}}, ReplyValue::failure(std::string(kBodyNotAsAnnounced))},
      {"nothing came", false, 5, {}, ReplyValue::failure(std::string(kBodyNotAsAnnounced))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    ReplyLog log;
    if (c.whole) {
      ASSERT_TRUE(
          dispatcher.dispatch_command(make_bytes_request("voice_play_sound", c.pieces[0], log)));
      runtime.run_ready();
    } else {
      // The test keeps the sending end and plays the shell, while the request carries the
      // receiving end.
      auto [sender, receiver] = async::unbounded_channel<Bytes>();
      Request request;
      request.name = "voice_play_sound";
      // The length is announced up front, before a single piece has been sent.
      request.body = BodyStream{c.length, std::move(receiver)};
      request.reply = log.make_reply();
      ASSERT_TRUE(dispatcher.dispatch_command(std::move(request)));
      // Run before anything is sent, so the body has started and is waiting for its first piece
      // when the loop begins.
      runtime.run_ready();
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        // Before each piece, the last one included, the command must not have answered yet.
        EXPECT_TRUE(log.answers().empty());
        sender.send(c.pieces[i]);
        runtime.run_ready();
        // Each step must deliver exactly one more piece; a body held back until complete would
        // leave `seen` empty here.
        EXPECT_EQ(seen.size(), i + 1) << "the piece waited for the rest of the body";
      }
      {
        // The shell lets go of the body: at its end, or cut short.
        const async::Sender<Bytes> gone = std::move(sender);
      }
      // Destroying the sender closed the channel; this step lets the body see the end. With no
      // pieces at all, it is what brings the answer.
      runtime.run_ready();
    }
    // Holds for the cut-short case too: the pieces that did arrive were handed over before the
    // failure was known.
    EXPECT_EQ(seen, c.pieces);
    ASSERT_EQ(log.answers().size(), 1u);
    EXPECT_EQ(log.answers()[0].ok, c.reply.ok);
    EXPECT_EQ(log.answers()[0].value, c.reply.value);
  }
}

// One way for a body to fail, paired with the reply it must produce; each way is tried on both the
// sync and the task path.
struct FailureCase {
  const char* name;
  CommandKind kind;
  int throws;  // 0 ArgumentError, 1 std::runtime_error, 2 a non-exception value
  const char* reply;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DispatcherFailures : public ::testing::TestWithParam<FailureCase> {};

// A body that throws still gets exactly one error reply, on both paths.
TEST_P(DispatcherFailures, AreAnsweredExactlyOnceWithTheErrorText) {
  const FailureCase& c = GetParam();
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  // The int thrown last is no std::exception and carries no message, so its expected reply is the
  // fixed text "the command failed".
  auto raise = [](int kind) {
    if (kind == 0) throw ArgumentError("command x missing required key y");
    if (kind == 1) throw std::runtime_error("device vanished");
    throw 7;
  };
  const char* name = c.kind == CommandKind::Sync ? "voice_set_priority" : "voice_set_mic";
  if (c.kind == CommandKind::Sync) {
    dispatcher.register_sync(name, [&](Call&) -> ReplyValue {
      raise(c.throws);
      return ReplyValue::success();
    });
  } else {
    // The references stay valid because the task runs to its end in run_ready below, while `raise`
    // and `c` are still in scope.
    dispatcher.register_task(name, [&](Call&) -> async::Task<ReplyValue> {
      // Thrown inside a coroutine, so the error reaches the dispatcher by way of the task and not
      // out of a plain call as on the sync path.
      raise(c.throws);
      co_return ReplyValue::success();
    });
  }
  ReplyLog log;
  ASSERT_TRUE(dispatcher.dispatch_command(make_request(name, "{}", log)));
  // A sync command has already answered by now; stepping the runtime anyway shows that no second
  // reply follows.
  runtime.run_ready();
  ASSERT_EQ(log.answers().size(), 1u);
  EXPECT_FALSE(log.answers()[0].ok);
  EXPECT_EQ(log.answers()[0].value, c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatcherFailures,
    ::testing::Values(
        FailureCase{"sync_argument", CommandKind::Sync, 0, "command x missing required key y"},
        FailureCase{"sync_exception", CommandKind::Sync, 1, "device vanished"},
        FailureCase{"sync_other", CommandKind::Sync, 2, "the command failed"},
        FailureCase{"task_argument", CommandKind::Task, 0, "command x missing required key y"},
        FailureCase{"task_exception", CommandKind::Task, 1, "device vanished"},
        FailureCase{"task_other", CommandKind::Task, 2, "the command failed"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST(Dispatcher, TasksFinishInTheirOwnOrderNotTheOrderOfArrival) {
  FakeShellHandle shell;
  async::TestRuntime runtime;
  Dispatcher dispatcher(shell, runtime.executor());
  std::vector<std::string> order;
  // The `volume` argument serves as a delay in seconds, so 2 sleeps for 2000 ms and 1 for 1000 ms.
  dispatcher.register_task("voice_set_volume", [&order](Call& call) -> async::Task<ReplyValue> {
    const float seconds = call.arg<float>("volume");
    co_await async::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    // Read after the sleep, so the call and its arguments must live as long as the coroutine and
    // not just until its first suspension.
    order.push_back(call.arg<std::string>("identity"));
    co_return ReplyValue::success();
  });
  ReplyLog slow_log;
  ReplyLog quick_log;
  ASSERT_TRUE(dispatcher.dispatch_command(
      make_request("voice_set_volume", R"({"identity":"slow","volume":2})", slow_log)));
  ASSERT_TRUE(dispatcher.dispatch_command(
      make_request("voice_set_volume", R"({"identity":"quick","volume":1})", quick_log)));
  // Moves the runtime's clock past both delays, so the test does not really wait. The quick task
  // is due at 1 s and the slow one at 2 s, although the slow one was dispatched first.
  runtime.advance(std::chrono::seconds(3));
  EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
  EXPECT_EQ(slow_log.answers().size(), 1u);
  EXPECT_EQ(quick_log.answers().size(), 1u);
}

TEST(Dispatcher, ATaskDroppedByTheRuntimeAtExitIsNotAnswered) {
  FakeShellHandle shell;
  // Declared outside the inner block so that it outlives the runtime and can be examined after the
  // task is gone.
  ReplyLog log;
  {
    async::TestRuntime runtime;
    Dispatcher dispatcher(shell, runtime.executor());
    dispatcher.register_task("voice_disconnect", [](Call&) -> async::Task<ReplyValue> {
      co_await async::sleep_for(std::chrono::hours(1));
      co_return ReplyValue::success();
    });
    ASSERT_TRUE(dispatcher.dispatch_command(make_request("voice_disconnect", "{}", log)));
    // Starts the task, which then stays suspended in its one-hour sleep when the block ends and
    // the runtime is destroyed.
    runtime.run_ready();
  }
  // Neither a success nor an error may be logged: destroying a suspended task is not a failure of
  // its command.
  EXPECT_TRUE(log.answers().empty());
}

}  // namespace
}  // namespace morvo::bridge
