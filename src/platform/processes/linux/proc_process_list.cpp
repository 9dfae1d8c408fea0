#include "platform/processes/linux/proc_process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace morvo::platform {
namespace {

// cmdline of a process can be long (whole argument lists); argv[0] is all we need.
constexpr std::size_t kMaxReadBytes = 4096;

// Reads up to kMaxReadBytes of a procfs file; absent when it cannot be opened or read, which
// is what a process that has just ended looks like.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data(kMaxReadBytes, '\0');
  std::size_t filled = 0;
  bool failed = false;
  while (filled < data.size()) {
    ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  data.resize(filled);
  return data;
}

bool is_pid(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> process_name(std::optional<std::string_view> cmdline,
                                        std::optional<std::string_view> comm) {
  if (cmdline) {
    std::string_view argv0 = cmdline->substr(0, cmdline->find('\0'));
    std::size_t cut = argv0.find_last_of("/\\");
    std::string_view base = cut == std::string_view::npos ? argv0 : argv0.substr(cut + 1);
    if (!base.empty()) return std::string(base);
  }
  if (comm) {
    std::string_view name = *comm;
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    if (!name.empty()) return std::string(name);
  }
  return std::nullopt;
}

ProcProcessList::ProcProcessList(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}

std::vector<std::string> ProcProcessList::snapshot_names() {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), ::closedir);
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view pid = entry->d_name;
    if (!is_pid(pid)) continue;
    std::filesystem::path process_dir = root_ / pid;
    auto cmdline = read_small_file(process_dir / "cmdline");
    auto name = process_name(cmdline, std::nullopt);
    if (!name) name = process_name(std::nullopt, read_small_file(process_dir / "comm"));
    // None: the process ended before we read it (both files vanish with it).
    if (name) names.push_back(std::move(*name));
  }
  return names;
}

std::unique_ptr<ProcessList> create_process_list() { return std::make_unique<ProcProcessList>(); }

}  // namespace morvo::platform
