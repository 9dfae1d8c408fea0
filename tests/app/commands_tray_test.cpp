/*
 * Runs the tray, hotkey and running-game commands against a fake tray and checks that refused
 * updates leave the tray untouched. Unlike a synchronous command, these may answer from a task, so
 * run() keeps driving the runtime until a reply arrives.
 */
#include "app/commands_tray.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "bridge/fake_shell_handle.h"
#include "platform/tray/fake/fake_tray.h"
#include "ptt/watch_list.h"

namespace morvo::app {
namespace {

using bridge::testing::FakeShellHandle;
using bridge::testing::ReplyLog;

class TrayCommands : public ::testing::Test {
 protected:
  // The tray reaches the shell after registration, so the commands must look it up when they run.
  TrayCommands() {
    register_tray_commands(dispatcher_);
    shell_.set_tray(&tray_);
  }

  // Each block_on of an empty task gives queued work a chance to proceed. The loop has no round
  // limit, so run() needs a command that does answer.
  bridge::ReplyValue run(const std::string& name, std::string_view args) {
    ReplyLog log;
    EXPECT_TRUE(dispatcher_.dispatch_command(bridge::testing::make_request(name, args, log)));
    while (log.answers().empty()) runtime_.block_on([]() -> async::Task<void> { co_return; }());
    EXPECT_EQ(log.answers().size(), 1u);
    return log.answers().front();
  }

  FakeShellHandle shell_;
  platform::FakeTray tray_{platform::TraySettings{}};
  async::TestRuntime runtime_;
  bridge::Dispatcher dispatcher_{shell_, runtime_.executor()};
};

// The state and tooltip are valid here, yet the tray records no call: the entries are checked
// before anything is applied.
TEST_F(TrayCommands, AKeyGivenTwiceInAnEntryRefusesTheWholeUpdate) {
  const bridge::ReplyValue reply =
      run("tray_update",
          R"({"state":"muted","tooltip":"x","entries":[{"id":"a","label":"A","label":"B"}]})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "invalid args `entries` for command `tray_update`: duplicate key `label`");
  EXPECT_TRUE(tray_.calls().empty());
}

TEST_F(TrayCommands, AMalformedEntryRefusesTheWholeUpdate) {
  const bridge::ReplyValue reply =
      run("tray_update", R"({"state":"muted","entries":[{"id":"a"}]})");
  EXPECT_FALSE(reply.ok);
  // rfind with position 0 tests for a prefix, leaving the decoder's own detail text open.
  EXPECT_EQ(
      reply.value.get<std::string>().rfind("invalid args `entries` for command `tray_update`: ", 0),
      0u);
  EXPECT_TRUE(tray_.calls().empty());
}

// Null counts as absent, so the first update makes no tray call. The second shows that a tooltip
// may come alone.
TEST_F(TrayCommands, AnUpdateWithNothingInItChangesNothing) {
  EXPECT_TRUE(run("tray_update", R"({"state":null,"tooltip":null})").ok);
  EXPECT_TRUE(tray_.calls().empty());
  EXPECT_TRUE(run("tray_update", R"({"tooltip":"Morvo - in call"})").ok);
  EXPECT_EQ(tray_.tooltip(), "Morvo - in call");
}

// The same request fails until a WatchList is managed, then succeeds with an array of one element
// for its one binding.
TEST_F(TrayCommands, HotkeysWatchNeedsItsManagedState) {
  EXPECT_EQ(run("hotkeys_watch", R"({"bindings":[["ptt","KeyV"]]})").value,
            "managed state `watched` is not registered for command `hotkeys_watch`");
  ASSERT_TRUE(shell_.states().manage(std::make_shared<ptt::WatchList>()));
  const bridge::ReplyValue reply = run("hotkeys_watch", R"({"bindings":[["ptt","KeyV"]]})");
  EXPECT_TRUE(reply.ok);
  ASSERT_TRUE(reply.value.is_array());
  EXPECT_EQ(reply.value.size(), 1u);
}

// The fixture scripts no process list, so the test accepts either null or a name.
TEST_F(TrayCommands, RunningGameAnswersFromATask) {
  const bridge::ReplyValue reply = run("running_game", "{}");
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null() || reply.value.is_string());
}

}  // namespace
}  // namespace morvo::app
