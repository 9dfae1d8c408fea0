// The setup hook against a fake running shell (FakeShellApp stands in for the Qt shell), and the
// program after start-up with its commands registered.
#include "app/setup_app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/fake_app_services.h"
#include "async/runtime.h"
#include "bridge/arguments.h"
#include "bridge/fake_shell_handle.h"
#include "native_mic/native_mic_stream.h"
#include "platform/shell/fake/fake_shell_app.h"
#include "ptt/watch_list.h"
#include "screen_capture/capture_session.h"
#include "voice_engine/voice_engine.h"

namespace morvo::app {
namespace {

using bridge::testing::make_request;
using bridge::testing::ReplyLog;
using platform::TrayIconEvent;
using platform::TrayMenuLine;
using platform::shell::FakeShellApp;
using testing::FakeAppServices;

struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> tray_error;
  int shown;
  std::string stderr_text;
};

// The program's platform services, made of fakes.
struct Services {
  async::TestRuntime runtime;
  testing::FakeAppServices fakes{runtime.executor()};
};

TEST(SetupApp, WindowAndTrayAtStart) {
  const StartCase cases[] = {
      {"started normally", {"morvo"}, std::nullopt, 1, ""},
      {"started at login", {"morvo", "--autostart"}, std::nullopt, 0, ""},
      {"an argument that only contains the flag", {"morvo", "--autostart=1"}, std::nullopt, 1, ""},
      {"no tray host",
       {"morvo"},
       "no system tray is available",
       1,
       "no tray icon: no system tray is available\n"},
      {"no tray host, at login",
       {"morvo", "--autostart"},
       "no system tray is available",
       0,
       "no tray icon: no system tray is available\n"},
  };
  for (const auto& c : cases) {
    Services services;
    FakeShellApp app(c.arguments);
    if (c.tray_error) app.fail_tray_creation(*c.tray_error);
    ::testing::internal::CaptureStderr();
    auto ptt_thread = setup_app(app, services.fakes.services());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
    EXPECT_EQ(app.main_window_shown(), c.shown) << c.name;
    EXPECT_NE(app.states().get<ptt::WatchList>(), nullptr) << c.name;
    EXPECT_EQ(app.tray() == nullptr, c.tray_error.has_value()) << c.name;
  }
}

TEST(SetupApp, TheTrayStartsIdleWithOpenAndQuitAndIsWiredToTheApp) {
  Services services;
  FakeShellApp app;
  auto ptt_thread = setup_app(app, services.fakes.services());
  auto* tray = app.fake_tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->tooltip(), "Morvo");
  EXPECT_FALSE(tray->menu_on_left_click());
  EXPECT_EQ(tray->icon().rgba.size(), platform::TrayImage::kByteCount);
  ASSERT_EQ(tray->menu().lines.size(), 3u);
  EXPECT_EQ(tray->menu().lines[0].kind, TrayMenuLine::Kind::Item);
  EXPECT_EQ(tray->menu().lines[0].id, "open");
  EXPECT_EQ(tray->menu().lines[0].label, "Morvo");
  EXPECT_EQ(tray->menu().lines[1].kind, TrayMenuLine::Kind::Separator);
  EXPECT_EQ(tray->menu().lines[2].id, "quit");
  EXPECT_EQ(tray->menu().lines[2].label, "Quit");

  const int shown = app.main_window_shown();
  tray->pointer(
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(app.main_window_shown(), shown + 1);
  tray->pointer(
      {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(app.main_window_shown(), shown + 1);
  EXPECT_TRUE(tray->click_menu_line("open"));
  EXPECT_EQ(app.main_window_shown(), shown + 2);
  EXPECT_FALSE(app.exit_code().has_value());
  EXPECT_TRUE(tray->click_menu_line("quit"));
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_TRUE(app.emitted().empty());
}

TEST(SetupApp, ASecondCopyBringsTheMainWindowBack) {
  Services services;
  FakeShellApp app({"morvo", "--autostart"});
  auto ptt_thread = setup_app(app, services.fakes.services());
  EXPECT_EQ(app.main_window_shown(), 0);
  on_second_instance(app, {"morvo", "--anything"}, "/tmp");
  EXPECT_EQ(app.main_window_shown(), 1);
}

// The program after start-up, on a fake shell and fake platform services: the commands are
// registered and the setup hook has run, in the order run() does it. The push-to-talk thread
// goes before the shell whose events it sends.
struct StartedProgram {
  StartedProgram() {
    channels->open(1);
    register_commands(dispatcher, services.services());
    ptt_thread = setup_app(shell, services.services());
  }

  // Dispatches one command and drives the runtime until it has answered.
  bridge::ReplyValue invoke(std::string name, std::string_view json_args) {
    ReplyLog log;
    EXPECT_TRUE(dispatcher.dispatch_command(make_request(name, json_args, log, channels))) << name;
    for (int round = 0; log.answers().empty() && round < 1000; ++round) runtime.run_ready();
    auto answers = log.answers();
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? bridge::ReplyValue::failure("no answer") : answers.front();
  }

  async::TestRuntime runtime;
  FakeAppServices services{runtime.executor()};
  platform::shell::FakeShellApp shell;
  bridge::Dispatcher dispatcher{shell, runtime.executor()};
  std::shared_ptr<bridge::testing::FakePageChannels> channels =
      std::make_shared<bridge::testing::FakePageChannels>();
  std::unique_ptr<ptt::PttThread> ptt_thread;
};

TEST(StartedProgram, RegistersEveryStateTheCommandsUse) {
  StartedProgram program;
  ASSERT_NE(program.ptt_thread, nullptr);
  EXPECT_NE(program.shell.states().get<ptt::WatchList>(), nullptr);
  EXPECT_NE(program.shell.states().get<native_mic::NativeMicState>(), nullptr);
  EXPECT_NE(program.shell.states().get<voice_engine::VoiceEngine>(), nullptr);
  EXPECT_NE(program.shell.states().get<screen_capture::ScreenCaptureState>(), nullptr);
  // Nothing is running yet: no microphone stream.
  EXPECT_FALSE(program.shell.states().get<native_mic::NativeMicState>()->has_stream());
}

// Each of these needs a managed state; without a call or a stream they do nothing and answer
// null through the dispatcher (not the missing-state error).
TEST(StartedProgram, StateCommandsWithoutACallAnswerNull) {
  StartedProgram program;
  struct Case {
    const char* name;
    const char* args;
  };
  for (const Case& c :
       {Case{"voice_disconnect", "{}"}, Case{"voice_set_output", R"({"gain":0.5})"},
        Case{"voice_set_trim", R"({"enabled":true})"}, Case{"native_mic_stop", "{}"}}) {
    bridge::ReplyValue reply = program.invoke(c.name, c.args);
    EXPECT_TRUE(reply.ok) << c.name << ": " << reply.value;
    EXPECT_EQ(reply.value, nullptr) << c.name;
  }
}

// The voice engine joins calls with the room client of the program's services; a room that
// refuses the join is answered with the room's own text.
TEST(StartedProgram, VoiceConnectUsesTheSharedRoomClient) {
  StartedProgram program;
  program.services.rooms.script_connect(
      {.error =
           platform::room::RoomError{platform::room::RoomErrorKind::Refused, "invalid token"}});

  bridge::ReplyValue reply = program.invoke(
      "voice_connect", R"({"url":"wss://media.example","token":"t1","onEvent":{"__channel__":1}})");

  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "invalid token");
  ASSERT_EQ(program.services.rooms.connects().size(), 1u);
  EXPECT_EQ(program.services.rooms.connects()[0].url, "wss://media.example");
  EXPECT_EQ(program.services.rooms.connects()[0].token, "t1");
}

// The device lists read the shared audio host.
TEST(StartedProgram, MicrophoneListComesFromTheSharedAudioHost) {
  StartedProgram program;
  bridge::ReplyValue reply = program.invoke("native_mic_devices", "{}");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, bridge::Json::array({"Virtual_Mic"}));
}

}  // namespace
}  // namespace morvo::app
