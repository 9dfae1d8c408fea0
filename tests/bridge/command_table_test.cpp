// The dispatcher's kCommands is the one list of the program's commands. The page keeps two
// copies it cannot import from C++: the CommandName type (web/src/shell/bridge.ts) and the fake
// shell's argument table (web/src/shell/fake_shell.ts). Both must hold the same names in the
// same order; a command added, renamed or removed in one place and not the others fails here.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"

namespace morvo::bridge {
namespace {

std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(MORVO_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first capture of `item` for every match between `begin` and the next `end` after it.
std::vector<std::string> names_in(const std::string& text, const std::string& begin,
                                  const std::string& end, const std::regex& item) {
  const auto from = text.find(begin);
  if (from == std::string::npos) return {};
  const auto to = text.find(end, from + begin.size());
  const std::string section =
      text.substr(from, to == std::string::npos ? std::string::npos : to - from);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(section.begin(), section.end(), item);
       it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

TEST(CommandTable, ThePagesCopiesNameTheDispatchersCommandsInOrder) {
  std::vector<std::string> native;
  for (const CommandSpec& command : kCommands) native.emplace_back(command.name);

  const auto bridge = names_in(read_source("web/src/shell/bridge.ts"),
                               "export type CommandName =", ";", std::regex(R"(\|\s*'([a-z_]+)')"));
  EXPECT_EQ(bridge, native) << "CommandName in web/src/shell/bridge.ts differs from kCommands";

  const auto fake = names_in(read_source("web/src/shell/fake_shell.ts"), "const kCommandArgs",
                             "\n};", std::regex(R"(\n  ([a-z_]+): )"));
  EXPECT_EQ(fake, native) << "kCommandArgs in web/src/shell/fake_shell.ts differs from kCommands";
}

}  // namespace
}  // namespace morvo::bridge
