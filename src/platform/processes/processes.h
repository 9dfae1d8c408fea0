#pragma once
// The running processes of the machine, by name. One snapshot per call; nothing is kept
// between calls. Any thread may call; calls may overlap.

#include <memory>
#include <string>
#include <vector>

namespace morvo::platform {

class ProcessList {
 public:
  virtual ~ProcessList() = default;

  // The names of the processes running now, in the snapshot's order. A name is the program's
  // file name as the system reports it: raw bytes, not necessarily valid UTF-8. A process that
  // ends during the snapshot is left out; the call itself never fails.
  [[nodiscard]] virtual std::vector<std::string> snapshot_names() = 0;
};

// The machine's own process list.
std::unique_ptr<ProcessList> create_process_list();

}  // namespace morvo::platform
