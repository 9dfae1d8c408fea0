#pragma once
// The process list from a procfs tree (/proc on a running system; a directory laid out like it
// in tests). A process's name is the last path component of its argv[0], split on both '/' and
// '\\' so that programs started through Wine or Proton ("C:\\Games\\cs2.exe") show their
// Windows file name; when argv[0] is empty or unreadable (kernel threads, zombies) the kernel's
// short name from `comm` is used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes/processes.h"

namespace morvo::platform {

class ProcProcessList final : public ProcessList {
 public:
  explicit ProcProcessList(std::filesystem::path proc_root = "/proc");

  std::vector<std::string> snapshot_names() override;

 private:
  std::filesystem::path root_;
};

// The name of one process from its `cmdline` and `comm` contents (either may be absent).
std::optional<std::string> process_name(std::optional<std::string_view> cmdline,
                                        std::optional<std::string_view> comm);

}  // namespace morvo::platform
