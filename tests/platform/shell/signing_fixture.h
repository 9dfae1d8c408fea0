#pragma once
// Keys and signatures made with Debian's minisign at test time in a fresh folder that goes
// away with the fixture; no key is ever stored in the repository.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::platform::shell::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class SigningFolder {
 public:
  explicit SigningFolder(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("morvo-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~SigningFolder() { std::filesystem::remove_all(dir_); }

  [[nodiscard]] std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  // Makes the key pair <name>.pub / <name>.key without a password.
  void make_key(const std::string& name) const {
    minisign("-G -W -p " + path(name + ".pub").string() + " -s " + path(name + ".key").string());
  }

  // Signs file `file` with key `key` into `sig`; `legacy` picks the older, unhashed form.
  void sign(const std::string& key, const std::string& file, const std::string& sig,
            const std::string& trusted_comment, bool legacy = false) const {
    minisign(std::string("-S ") + (legacy ? "-l " : "") + "-s " + path(key + ".key").string() +
             " -m " + path(file).string() + " -x " + path(sig).string() + " -t \"" +
             trusted_comment + "\"");
  }

  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void write(const std::string& name, std::string_view text) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << text;
  }

 private:
  static void minisign(const std::string& args) {
    const std::string command =
        std::string(MORVO_MINISIGN) + " -q " + args + " </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::filesystem::path dir_;
};

}  // namespace morvo::platform::shell::testing
