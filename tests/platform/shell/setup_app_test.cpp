// The setup hook against a fake running shell (FakeShellApp stands in for the Qt shell).
#include "app/setup_app.h"

#include <gtest/gtest.h>

#include "app/fake_app_services.h"
#include "platform/shell/fake/fake_shell_app.h"
#include "ptt/watch_list.h"
#include "async/runtime.h"

namespace morvo::app {
namespace {

using platform::TrayIconEvent;
using platform::TrayMenuLine;
using platform::shell::FakeShellApp;

// One start of the program: its arguments, an optional tray failure, and the window count and
// stderr text that must result.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  // Empty means the tray can be created; otherwise the text the fake shell fails with.
  std::optional<std::string> tray_error;
  int shown;
  std::string stderr_text;
};

// The program's platform services, made of fakes.
struct Services {
  // Declared before the fakes because they are built from its executor; members are initialised in
  // this order and destroyed in reverse.
  async::TestRuntime runtime;
  testing::FakeAppServices fakes{runtime.executor()};
};

TEST(SetupApp, WindowAndTrayAtStart) {
  // The login flag counts only as a whole argument, so "--autostart=1" still shows the window. A
  // missing tray changes stderr but not whether the window is shown.
  const Case cases[] = {
      {"started normally", {"morvo"}, std::nullopt, 1, ""},
      {"started at login", {"morvo", "--autostart"}, std::nullopt, 0, ""},
      {"an argument that only contains the flag", {"morvo", "--autostart=1"}, std::nullopt, 1, ""},
      {"no tray host", {"morvo"}, "no system tray is available", 1,
       "no tray icon: no system tray is available\n"},
      {"no tray host, at login", {"morvo", "--autostart"}, "no system tray is available", 0,
       "no tray icon: no system tray is available\n"},
  };
  for (const auto& c : cases) {
    Services services;
    FakeShellApp app(c.arguments);
    // The failure must be set before setup_app runs, since that is when the tray is created.
    if (c.tray_error) app.fail_tray_creation(*c.tray_error);
    ::testing::internal::CaptureStderr();
    // Held in a local declared last, so it is destroyed before the app and services that setup_app
    // was given.
    auto ptt_thread = setup_app(app, services.fakes.services());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
    EXPECT_EQ(app.main_window_shown(), c.shown) << c.name;
    // The watch list must be registered even when the tray could not be made.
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

  // Taken as a baseline, so the checks below count only what each click adds: left click one,
  // right click none, "open" one more.
  const int shown = app.main_window_shown();
  tray->pointer({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(app.main_window_shown(), shown + 1);
  tray->pointer({TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::ButtonState::Up});
  EXPECT_EQ(app.main_window_shown(), shown + 1);
  EXPECT_TRUE(tray->click_menu_line("open"));
  EXPECT_EQ(app.main_window_shown(), shown + 2);
  // Still unset here, which shows that the exit code 0 below comes from "quit" alone.
  EXPECT_FALSE(app.exit_code().has_value());
  EXPECT_TRUE(tray->click_menu_line("quit"));
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_TRUE(app.emitted().empty());
}

TEST(SetupApp, ASecondCopyBringsTheMainWindowBack) {
  Services services;
  // Starting with the login flag keeps the window hidden, so the count going from 0 to 1 can only
  // come from the second copy.
  FakeShellApp app({"morvo", "--autostart"});
  auto ptt_thread = setup_app(app, services.fakes.services());
  EXPECT_EQ(app.main_window_shown(), 0);
  on_second_instance(app, {"morvo", "--anything"}, "/tmp");
  EXPECT_EQ(app.main_window_shown(), 1);
}

}  // namespace
}  // namespace morvo::app
