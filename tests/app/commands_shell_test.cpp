/*
 * Drives the shell commands through a real dispatcher and checks the reply as well as the effect
 * left on the fakes. The fixture registers the commands, a test sets up devices, arguments, a tray
 * or a count of live calls, and run() sends one request and hands back its reply. The priority and
 * argument checks are tables of cases, while the device lists, tray, quit and screen answers have
 * tests of their own.
 */
#include "app/commands_shell.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "bridge/fake_shell_handle.h"
#include "platform/audio/fake/fake_audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/tray/fake/fake_tray.h"

namespace morvo::app {
namespace {

using bridge::testing::FakeShellHandle;
using bridge::testing::ReplyLog;
using platform::FakeProcessPriority;
using platform::audio::fake::FakeAudioHost;
using platform::audio::fake::FakeDevice;

// The shell's bodies on a dispatcher with fake services. Sync commands answer before
// dispatch_command returns, so a runtime is never driven here.
class ShellCommands : public ::testing::Test {
 protected:
  // The constructor body runs after the members are built, so the commands are registered against
  // finished fakes.
  ShellCommands() { register_shell_commands(dispatcher_, {priority_, audio_}); }

  // Expects exactly one answer by the time dispatch returns. With none, the check fails and a
  // failure reply is returned, because front() on an empty list would be undefined behaviour.
  bridge::ReplyValue run(const std::string& name, std::string_view args = "{}") {
    ReplyLog log;
    EXPECT_TRUE(dispatcher_.dispatch_command(bridge::testing::make_request(name, args, log)));
    const auto answers = log.answers();
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? bridge::ReplyValue::failure("no answer") : answers.front();
  }

  // Writes the count straight into the priority object, so a test can act as if calls were running
  // without joining one.
  void live_calls(std::size_t count) { priority_.lock_active_sessions().count() = count; }

  // Declaration order matters: priority_ is built from process_, and dispatcher_ from shell_ and
  // runtime_, so each must come after what it uses. Destruction runs the other way and takes the
  // dispatcher first.
  FakeShellHandle shell_;
  async::TestRuntime runtime_;
  FakeProcessPriority process_;
  voice_engine::CallPriority priority_{process_};
  FakeAudioHost audio_;
  bridge::Dispatcher dispatcher_{shell_, runtime_.executor()};
};

// error is compared only when ok is false. priority_requests is the full ordered list the process
// fake must have recorded; an empty list means the process priority was left alone.
struct PriorityCase {
  const char* name;
  const char* args;
  std::size_t live_calls;
  bool ok;
  const char* error;
  bool flag_after;
  std::vector<bool> priority_requests;
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }

class VoiceSetPriority : public ShellCommands,
                         public ::testing::WithParamInterface<PriorityCase> {};

// The call count has to be set before the command runs, since it decides whether the new flag is
// applied at once. With 2 calls, enabling records the single request {true}; with 0 calls,
// disabling turns the flag off and records nothing.
TEST_P(VoiceSetPriority, StoresTheFlagAndReappliesOnlyDuringACall) {
  const PriorityCase& c = GetParam();
  live_calls(c.live_calls);
  const bridge::ReplyValue reply = run("voice_set_priority", c.args);
  EXPECT_EQ(reply.ok, c.ok);
  EXPECT_EQ(reply.value, c.ok ? bridge::Json(nullptr) : bridge::Json(c.error));
  EXPECT_EQ(priority_.raise_flag(), c.flag_after);
  EXPECT_EQ(process_.requests(), c.priority_requests);
}

// Both refused cases run with one live call, so a value accepted by mistake would show up as a
// request. Their flag stays true because that is its starting value. The text "false" is refused,
// not converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceSetPriority,
    ::testing::Values(
        PriorityCase{"off_during_a_call_drops_to_normal_at_once",
                     R"({"enabled":false})",
                     1,
                     true,
                     "",
                     false,
                     {false}},
        PriorityCase{
            "on_during_a_call_raises_at_once", R"({"enabled":true})", 2, true, "", true, {true}},
        PriorityCase{
            "off_outside_a_call_only_stores", R"({"enabled":false})", 0, true, "", false, {}},
        PriorityCase{"missing_key_leaves_the_flag",
                     "{}",
                     1,
                     false,
                     "command voice_set_priority missing required key enabled",
                     true,
                     {}},
        PriorityCase{"text_value_leaves_the_flag",
                     R"({"enabled":"false"})",
                     1,
                     false,
                     "invalid args `enabled` for command `voice_set_priority`: type must be "
                     "boolean, but is string",
                     true,
                     {}}),
    [](const ::testing::TestParamInfo<PriorityCase>& p) { return std::string(p.param.name); });

// The wanted flag and the achieved state are kept apart: the command succeeds and stores the flag
// even though the raise was refused.
TEST_F(ShellCommands, APriorityRefusedByTheSystemIsNotReportedAsRaised) {
  process_.refuse_raise(true);
  live_calls(1);
  EXPECT_TRUE(run("voice_set_priority", R"({"enabled":true})").ok);
  EXPECT_TRUE(priority_.raise_flag());
  EXPECT_FALSE(priority_.priority_raised());
}

FakeDevice device(std::string id, std::optional<std::string> name, bool capture, bool play) {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_capture = capture;
  d.can_play = play;
  return d;
}

// Tests filtering by direction together with the removal of repeated names, which covers
// neighbours only and keeps the host's order.
TEST_F(ShellCommands, DeviceListsSkipUnreadableNamesAndNeighbouringDuplicates) {
  audio_.add_device(device("s1", "Speakers", false, true));
  audio_.add_device(device("s2", "Speakers", false, true));    // neighbour: dropped
  audio_.add_device(device("m1", "Headset", true, false));     // other direction: not a neighbour
  audio_.add_device(device("s3", std::nullopt, false, true));  // unreadable: skipped
  audio_.add_device(device("s4", "HDMI", false, true));
  audio_.add_device(device("s5", "Speakers", false, true));  // not a neighbour: kept
  audio_.add_device(device("m2", "Headset", true, false));
  audio_.add_device(device("m3", "Virtual_Mic", true, false));

  // s1 gives Speakers, s2 repeats it and is dropped, s4 gives HDMI, and s5 is kept because HDMI
  // now stands between the two.
  EXPECT_EQ(run("voice_output_devices").value,
            bridge::Json::parse(R"(["Speakers","HDMI","Speakers"])"));
  // m1 and m2 are apart in the host's list but become neighbours once the playback devices are
  // left out, so one Headset remains.
  EXPECT_EQ(run("native_mic_devices").value, bridge::Json::parse(R"(["Headset","Virtual_Mic"])"));
}

// A speaker is present when the list error is set, so the empty output list comes from the error.
// The reply is still a success and carries no error text.
TEST_F(ShellCommands, DeviceListsAreEmptyWhenThereAreNoneOrEnumerationFails) {
  EXPECT_EQ(run("voice_output_devices").value, bridge::Json::array());
  audio_.add_device(device("s1", "Speakers", false, true));
  audio_.set_list_error("Connection refused");
  const bridge::ReplyValue output = run("voice_output_devices");
  EXPECT_TRUE(output.ok);
  EXPECT_EQ(output.value, bridge::Json::array());
  EXPECT_EQ(run("native_mic_devices").value, bridge::Json::array());
}

// Asking before and after set_tray shows that the answer is worked out per request, not fixed at
// registration.
TEST_F(ShellCommands, BackgroundSupportedFollowsTheTray) {
  EXPECT_EQ(run("background_supported").value, false);
  platform::FakeTray tray(platform::TraySettings{});
  shell_.set_tray(&tray);
  EXPECT_EQ(run("background_supported").value, true);
}

struct ArgvCase {
  const char* name;
  std::vector<std::string> argv;
  bool hidden;
};

void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.name; }

class BackgroundStartedHidden : public ShellCommands,
                                public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(BackgroundStartedHidden, MatchesOnlyTheExactArgument) {
  shell_.set_arguments(GetParam().argv);
  EXPECT_EQ(run("background_started_hidden").value, GetParam().hidden);
}

// The first argument is searched like the others, and malformed text before a match does not stop
// the search. The embedded_nul case passes length 12, the 11 visible characters plus the NUL,
// because a plain literal would end at the NUL and match.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundStartedHidden,
    ::testing::Values(
        ArgvCase{"normal_start", {"/usr/bin/morvo"}, false},
        ArgvCase{"login_entry", {"/usr/bin/morvo", "--autostart"}, true},
        ArgvCase{"program_path_itself", {"--autostart"}, true},
        ArgvCase{"other_case", {"/usr/bin/morvo", "--AUTOSTART"}, false},
        ArgvCase{"prefix_only", {"/usr/bin/morvo", "--autostart=1"}, false},
        ArgvCase{"embedded_nul", {"/usr/bin/morvo", std::string("--autostart\0", 12)}, false},
        ArgvCase{
            "invalid_utf8_around_it", {"/usr/bin/morvo", "\xff\xfe--autostart", "\xc3("}, false},
        ArgvCase{"invalid_utf8_then_match", {"\xff", "--autostart"}, true},
        ArgvCase{"no_arguments_at_all", {}, false}),
    [](const ::testing::TestParamInfo<ArgvCase>& p) { return std::string(p.param.name); });

// The shell fake records the exit code, so the test can check for a single request with code 0.
TEST_F(ShellCommands, BackgroundQuitAsksForExitCodeZeroAndRepliesNull) {
  const bridge::ReplyValue reply = run("background_quit");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_EQ(shell_.exit_codes, std::vector<int>{0});
}

// The fixture hands over no capture service, so both answers must come without one.
TEST_F(ShellCommands, ScreenCapabilitiesAreTrue) {
  EXPECT_EQ(run("screen_audio_supported").value, true);
  EXPECT_EQ(run("screen_capture_supported").value, true);
}

}  // namespace
}  // namespace morvo::app
