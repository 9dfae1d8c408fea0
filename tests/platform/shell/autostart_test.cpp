/*
 * Checks the desktop entry that starts the program at login: first how a program path is written
 * on the Exec line, then enable(), is_enabled() and disable() working on a real file in a
 * temporary config folder. The calls report failure as text, so an empty string means success.
 */
#include "platform/shell/autostart.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace morvo::platform::shell {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, ExecArgumentQuoting) {
  // Two layers of escaping add up. A quote in the path first becomes backslash quote, then that
  // backslash doubles, so the file holds two backslashes before the quote; a backslash in the path
  // ends up as four. A percent sign doubles because it starts a field code, but does not call for
  // quotes.
  struct Case {
    std::string_view argument;
    std::string_view exec;
  };
  // Quoting rules first, then the string-value escapes of desktop entries (a backslash doubles).
  const Case cases[] = {
      {"/usr/bin/morvo", "/usr/bin/morvo"},
      {"/opt/My Apps/morvo", "\"/opt/My Apps/morvo\""},
      {"/opt/a\"b/morvo", "\"/opt/a\\\\\"b/morvo\""},
      {"/opt/$HOME/morvo", "\"/opt/\\\\$HOME/morvo\""},
      {"/opt/`x`/morvo", "\"/opt/\\\\`x\\\\`/morvo\""},
      {"/opt/a\\b/morvo", "\"/opt/a\\\\\\\\b/morvo\""},
      {"/opt/100%/morvo", "/opt/100%%/morvo"},
      {"/opt/a;b/morvo", "\"/opt/a;b/morvo\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
}

TEST(Autostart, EnableWritesAnEntryWithExactlyTheAutostartArgumentDisableRemovesIt) {
  const fs::path home =
      fs::temp_directory_path() / ("morvo-autostart-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left, which would make the first
  // is_enabled() check fail.
  fs::remove_all(home);
  const Autostart autostart(home, "morvo", "Morvo", "/opt/Morvo Apps/morvo");
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_EQ(autostart.enable(), "");
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(autostart.entry_path(), home / "autostart" / "morvo.desktop");

  std::ifstream in(autostart.entry_path());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The newlines at both ends pin the whole line, so an additional argument would fail the test.
  // The quotes close before --autostart, which keeps it a separate argument.
  EXPECT_NE(text.find("\nExec=\"/opt/Morvo Apps/morvo\" --autostart\n"), std::string::npos) << text;

  EXPECT_EQ(autostart.enable(), "");  // again: still one entry, same text
  EXPECT_EQ(autostart.disable(), "");
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_EQ(autostart.disable(), "");  // disabling twice is no error
  fs::remove_all(home);
}

TEST(Autostart, NoConfigFolderIsAnErrorNotASilentSuccess) {
  const Autostart autostart("", "morvo", "Morvo", "/usr/bin/morvo");
  EXPECT_NE(autostart.enable(), "");
  EXPECT_FALSE(autostart.is_enabled());
}

}  // namespace
}  // namespace morvo::platform::shell
