/*
 * Checks how entries become tray menu lines, how an update reaches the tray, and how menu and icon
 * clicks are routed to the app. The update and click tests build a TrayShellRecorder, give it a
 * FakeTray where one is needed, make the call and compare what was recorded. Parameterised tables
 * carry the expected outcome in each row. The last test joins the start settings, clicks and a
 * later update on one tray.
 */
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app/tray_icon.h"
#include "tray_fake_app.h"

namespace morvo::app {
namespace {

using platform::FakeTray;
using platform::TrayIconEvent;
using platform::TrayMenuLine;
using testing::EmittedEvent;
using testing::TrayShellRecorder;
using Op = FakeTray::Operation;

// An empty id makes a separator and drops the rest of the entry: the label "ignored" vanishes and
// the flags false, true come out as true, false. For other ids the optional last field picks the
// kind: a value, even false, gives a CheckItem, while nullopt gives a plain Item.
TEST(BuildTrayMenu, OneLinePerEntryInOrder) {
  auto menu = build_tray_menu({
      {"", "ignored", false, true},
      {"deafen", "Deafen", true, false},
      {"mute", "Mute", false, true},
      {"leave", "Leave", true, std::nullopt},
  });
  std::vector<TrayMenuLine> expected{
      {TrayMenuLine::Kind::Separator, "", "", true, false},
      {TrayMenuLine::Kind::CheckItem, "deafen", "Deafen", true, false},
      {TrayMenuLine::Kind::CheckItem, "mute", "Mute", false, true},
      {TrayMenuLine::Kind::Item, "leave", "Leave", true, false},
  };
  EXPECT_EQ(menu.lines, expected);
}

// A fresh app with a fake tray whose every value differs from what the update sets.
std::unique_ptr<FakeTray> starting_tray() {
  // The differences matter because the failure cases compare final values: a property that was
  // never set must not already equal the one in kFullUpdate.
  platform::TraySettings settings;
  settings.id = "main";
  settings.icon = render_tray_icon("idle");
  settings.tooltip = "Morvo";
  settings.menu = build_tray_menu({{"open", "Morvo", true, std::nullopt}});
  return std::make_unique<FakeTray>(std::move(settings));
}

// All three properties are present, so an update with these arguments goes through every setter
// unless one is refused.
const TrayUpdateArgs kFullUpdate{"muted", "In a call",
                                 std::vector<Entry>{{"mute", "Mute", true, true}}};

// The three flags tell whether each property holds its new value afterwards. expected_calls
// includes the refused operation itself, since the fake logs a call even when it fails.
struct FailureCase {
  const char* name;
  std::vector<Op> failing;
  std::string expected_error;  // empty: success
  std::vector<Op> expected_calls;
  bool icon_set, tooltip_set, menu_set;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TrayUpdateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TrayUpdateFailure, StopsAtTheFirstFailingOperation) {
  const FailureCase& c = GetParam();
  TrayShellRecorder app;
  app.set_tray(starting_tray());
  // The refusal text carries the enumerator's value, so the returned error tells which setter
  // stopped the update. The table relies on SetIcon, SetTooltip and SetMenu being 0, 1 and 2.
  for (Op op : c.failing)
    app.fake_tray()->fail(op, "refused " + std::to_string(static_cast<int>(op)));

  auto status = tray_update(app, kFullUpdate);

  EXPECT_EQ(status.ok(), c.expected_error.empty());
  EXPECT_EQ(status.error(), c.expected_error);
  FakeTray& tray = *app.fake_tray();
  EXPECT_EQ(tray.calls(), c.expected_calls);
  EXPECT_EQ(tray.icon() == render_tray_icon("muted"), c.icon_set);
  EXPECT_EQ(tray.tooltip() == "In a call", c.tooltip_set);
  EXPECT_EQ(tray.menu() == build_tray_menu(*kFullUpdate.entries), c.menu_set);
}

// The rows also arm the setters after the first failing one, so an update that carried on would
// show extra calls. In the "tooltip" row SetTooltip and SetMenu are both armed: the error is
// "refused 1", SetMenu is not called, and the icon keeps its new value because earlier steps are
// not rolled back.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayUpdateFailure,
    ::testing::Values(
        FailureCase{"none", {}, "", {Op::SetIcon, Op::SetTooltip, Op::SetMenu}, true, true, true},
        FailureCase{"icon",
                    {Op::SetIcon, Op::SetTooltip, Op::SetMenu},
                    "refused 0",
                    {Op::SetIcon},
                    false,
                    false,
                    false},
        FailureCase{"tooltip",
                    {Op::SetTooltip, Op::SetMenu},
                    "refused 1",
                    {Op::SetIcon, Op::SetTooltip},
                    true,
                    false,
                    false},
        FailureCase{"menu",
                    {Op::SetMenu},
                    "refused 2",
                    {Op::SetIcon, Op::SetTooltip, Op::SetMenu},
                    true,
                    true,
                    false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TrayUpdate, AbsentArgumentsLeaveTheirPropertyAlone) {
  TrayShellRecorder app;
  app.set_tray(starting_tray());
  auto before_menu = app.fake_tray()->menu();

  EXPECT_TRUE(tray_update(app, {}).ok());
  EXPECT_TRUE(app.fake_tray()->calls().empty());

  // An empty string that is present is a real value and clears the tooltip with one call, whereas
  // nullopt makes no call at all.
  EXPECT_TRUE(tray_update(app, {std::nullopt, std::string(), std::nullopt}).ok());
  EXPECT_EQ(app.fake_tray()->calls(), std::vector<Op>{Op::SetTooltip});
  EXPECT_EQ(app.fake_tray()->tooltip(), "");
  EXPECT_EQ(app.fake_tray()->menu(), before_menu);
  EXPECT_EQ(app.fake_tray()->icon(), render_tray_icon("idle"));
}

TEST(TrayUpdate, UnknownStateShowsTheIdlePicture) {
  TrayShellRecorder app;
  app.set_tray(starting_tray());
  // Moves the icon away from idle first; otherwise an update that ignored the unknown name would
  // pass as well.
  ASSERT_TRUE(tray_update(app, {"speaking", std::nullopt, std::nullopt}).ok());
  ASSERT_TRUE(tray_update(app, {"ringing", std::nullopt, std::nullopt}).ok());
  EXPECT_EQ(app.fake_tray()->icon(), render_tray_icon("idle"));
}

TEST(TrayUpdate, WithoutATraySucceedsAndDoesNothing) {
  TrayShellRecorder app;
  // No set_tray call came before, so tray() returns null and the update has to allow for that.
  EXPECT_TRUE(tray_update(app, kFullUpdate).ok());
  EXPECT_TRUE(app.emitter.events.empty());
}

struct MenuClickCase {
  const char* id;
  int shows;
  std::vector<int> exits;
  std::vector<EmittedEvent> events;
};

void PrintTo(const MenuClickCase& c, std::ostream* os) { *os << '"' << c.id << '"'; }

class TrayMenuClick : public ::testing::TestWithParam<MenuClickCase> {};

TEST_P(TrayMenuClick, Routes) {
  TrayShellRecorder app;
  on_tray_menu_event(app, GetParam().id);
  EXPECT_EQ(app.show_calls, GetParam().shows);
  EXPECT_EQ(app.exit_codes, GetParam().exits);
  EXPECT_EQ(app.emitter.events, GetParam().events);
}

// Ids are matched exactly, case included: "Open" is not "open", so it shows no window and goes out
// as a "tray-action" event. The id with quotes checks that the payload is the whole id as one JSON
// string. Test names use the index because GoogleTest names may not contain spaces or quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuClick,
    ::testing::Values(MenuClickCase{"open", 1, {}, {}}, MenuClickCase{"quit", 0, {0}, {}},
                      MenuClickCase{"mute", 0, {}, {{"tray-action", bridge::Json("mute")}}},
                      MenuClickCase{"Open", 0, {}, {{"tray-action", bridge::Json("Open")}}},
                      MenuClickCase{
                          "say \"hi\"", 0, {}, {{"tray-action", bridge::Json("say \"hi\"")}}}),
    [](const auto& case_info) { return "case" + std::to_string(case_info.index); });

struct IconEventCase {
  TrayIconEvent event;
  int shows;
};

class TrayIconClick : public ::testing::TestWithParam<IconEventCase> {};

TEST_P(TrayIconClick, OnlyALeftReleaseShowsTheWindow) {
  TrayShellRecorder app;
  on_tray_icon_event(app, GetParam().event);
  EXPECT_EQ(app.show_calls, GetParam().shows);
  EXPECT_TRUE(app.emitter.events.empty());
  EXPECT_TRUE(app.exit_codes.empty());
}

using K = TrayIconEvent::Kind;
using B = TrayIconEvent::Button;
using S = TrayIconEvent::ButtonState;

// Looks names up by enumerator value, so both arrays must follow the order of Kind and Button and
// have an entry for each value used in the table. A left click release gives "click_left_up".
std::string icon_case_name(const TrayIconEvent& event) {
  static const char* const kKinds[] = {"click", "double", "enter", "move", "leave"};
  static const char* const kButtons[] = {"left", "right", "middle"};
  return std::string(kKinds[static_cast<int>(event.kind)]) + "_" +
         kButtons[static_cast<int>(event.button)] + (event.state == S::Up ? "_up" : "_down");
}

void PrintTo(const IconEventCase& c, std::ostream* os) { *os << icon_case_name(c.event); }

// Every row after the first changes exactly one part of the event that shows the window, so each
// of the three conditions is tested by itself.
INSTANTIATE_TEST_SUITE_P(Cases, TrayIconClick,
                         ::testing::Values(IconEventCase{{K::Click, B::Left, S::Up}, 1},
                                           IconEventCase{{K::Click, B::Left, S::Down}, 0},
                                           IconEventCase{{K::Click, B::Right, S::Up}, 0},
                                           IconEventCase{{K::Click, B::Middle, S::Up}, 0},
                                           IconEventCase{{K::DoubleClick, B::Left, S::Up}, 0},
                                           IconEventCase{{K::Enter, B::Left, S::Up}, 0},
                                           IconEventCase{{K::Move, B::Left, S::Up}, 0},
                                           IconEventCase{{K::Leave, B::Left, S::Up}, 0}),
                         [](const auto& case_info) {
                           // GoogleTest needs unique names, and kind, button and state together
                           // tell all the rows apart.
                           return icon_case_name(case_info.param.event);
                         });

TEST(MainTray, StartsIdleWithOpenSeparatorQuitAndRoutesClicksToTheApp) {
  TrayShellRecorder app;
  // The settings are built from the same app that then owns the tray, so the click handlers they
  // carry report to the recorder checked below.
  app.set_tray(std::make_unique<FakeTray>(main_tray_settings(app)));
  FakeTray& tray = *app.fake_tray();

  EXPECT_EQ(tray.icon(), render_tray_icon("idle"));
  EXPECT_EQ(tray.tooltip(), "Morvo");
  EXPECT_FALSE(tray.menu_on_left_click());
  std::vector<TrayMenuLine> expected{
      {TrayMenuLine::Kind::Item, "open", "Morvo", true, false},
      {TrayMenuLine::Kind::Separator, "", "", true, false},
      {TrayMenuLine::Kind::Item, "quit", "Quit", true, false},
  };
  EXPECT_EQ(tray.menu().lines, expected);

  tray.pointer({K::Click, B::Left, S::Up});
  EXPECT_TRUE(tray.click_menu_line("open"));
  // One show comes from the left release on the icon and one from the "open" line.
  EXPECT_EQ(app.show_calls, 2);
  EXPECT_TRUE(tray.click_menu_line("quit"));
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});

  // Lines set later by the pages come back to them as "tray-action".
  ASSERT_TRUE(tray_update(app, {std::nullopt, std::nullopt,
                                std::vector<Entry>{{"deafen", "Deafen", true, false}}})
                  .ok());
  // The update replaced the menu but not the click handler from the start settings, which forwards
  // this id as an event.
  EXPECT_TRUE(tray.click_menu_line("deafen"));
  EXPECT_EQ(app.emitter.events,
            (std::vector<EmittedEvent>{{"tray-action", bridge::Json("deafen")}}));
}

}  // namespace
}  // namespace morvo::app
