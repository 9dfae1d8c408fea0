// Process names from /proc: a process chooses its own argv[0] and comm, so both are arbitrary
// bytes. Input: cmdline and comm separated by "\n--\n"; a missing part stands for a file that
// could not be read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_input.h"
#include "platform/processes/linux/proc_process_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvo::fuzz::check;
  const auto parts = morvo::fuzz::split(morvo::fuzz::as_text(data, size), "\n--\n");
  const std::optional<std::string_view> cmdline = parts[0];
  const std::optional<std::string_view> comm =
      parts.size() > 1 ? std::optional<std::string_view>(parts[1]) : std::nullopt;
  const auto name = morvo::platform::process_name(cmdline, comm);
  if (name) {
    check(!name->empty(), "a name is never empty");
    if (!comm) {
      check(name->find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
            "a name from argv[0] is its last path component");
    }
  }
  return 0;
}
