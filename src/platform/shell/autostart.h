#pragma once
// Start at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop).
// The entry starts this executable with exactly one argument, "--autostart".

#include <filesystem>
#include <string>
#include <string_view>

namespace morvo::platform::shell {

inline constexpr std::string_view kAutostartArgument = "--autostart";

class Autostart {
 public:
  // `config_home`: the folder holding "autostart/" (XDG_CONFIG_HOME or ~/.config).
  Autostart(std::filesystem::path config_home, std::string entry_name, std::string app_name,
            std::filesystem::path executable);

  // The user's config folder from the environment.
  [[nodiscard]] static std::filesystem::path default_config_home();

  // Writes the entry; an error text on failure, empty on success.
  [[nodiscard]] std::string enable() const;
  [[nodiscard]] std::string disable() const;
  [[nodiscard]] bool is_enabled() const;

  [[nodiscard]] std::filesystem::path entry_path() const;
  // The entry's text; the program path is quoted and escaped as desktop entries require.
  [[nodiscard]] std::string entry_text() const;

 private:
  std::filesystem::path config_home_;
  std::string entry_name_;
  std::string app_name_;
  std::filesystem::path executable_;
};

// One Exec= argument, quoted when needed and escaped twice (quoting rules, then the string
// value rules of desktop entries); '%' is doubled so it is never read as a field code.
[[nodiscard]] std::string desktop_exec_argument(std::string_view argument);

}  // namespace morvo::platform::shell
