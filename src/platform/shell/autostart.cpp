/*
 * Manages the desktop entry that starts the program at login. enable() renders the entry with the
 * program path escaped, writes it to a temporary file and renames that into place; disable()
 * deletes the entry and is_enabled() looks for it. The object holds only its constructor's values,
 * so each call goes to the disk afresh.
 */
#include "platform/shell/autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace morvo::platform::shell {

Autostart::Autostart(std::filesystem::path config_home, std::string entry_name,
                     std::string app_name, std::filesystem::path executable)
    : config_home_(std::move(config_home)),
      entry_name_(std::move(entry_name)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)) {}

std::filesystem::path Autostart::default_config_home() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME decides instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config";
  }
  return {};
}

std::filesystem::path Autostart::entry_path() const {
  return config_home_ / "autostart" / (entry_name_ + ".desktop");
}

std::string desktop_exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (needs_quotes) {
    quoted += '"';
    for (char c : argument) {
      // These four characters keep a special meaning inside double quotes, so each gets a
      // backslash.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }
  // The second pass must follow the quoting, because it doubles the backslashes added there:
  // /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b".
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Autostart::entry_text() const {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name_ + "\n";
  text += "Exec=" + desktop_exec_argument(executable_.string()) + " " +
          std::string(kAutostartArgument) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::string Autostart::enable() const {
  // An empty folder would make entry_path() relative to the current directory.
  if (config_home_.empty()) return "no configuration folder for the autostart entry";
  std::error_code ec;
  std::filesystem::create_directories(entry_path().parent_path(), ec);
  if (ec) return "cannot create " + entry_path().parent_path().string() + ": " + ec.message();
  // The temporary file shares the entry's folder, so the rename stays within one file system and
  // replaces an older entry in one step.
  const auto temp = entry_path().string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << entry_text();
    if (!out) return "cannot write " + temp;
  }
  std::filesystem::rename(temp, entry_path(), ec);
  if (ec) return "cannot write " + entry_path().string() + ": " + ec.message();
  return {};
}

std::string Autostart::disable() const {
  std::error_code ec;
  // A missing file is not an error to remove(), so disabling twice succeeds.
  std::filesystem::remove(entry_path(), ec);
  if (ec) return "cannot remove " + entry_path().string() + ": " + ec.message();
  return {};
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  // Only the file's presence counts; its text is not read, so an entry naming another executable
  // also reads as enabled.
  return !config_home_.empty() && std::filesystem::is_regular_file(entry_path(), ec);
}

}  // namespace morvo::platform::shell
