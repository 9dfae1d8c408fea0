/*
 * Checks how process names are read from a /proc tree, in three steps. Table cases feed
 * process_name() the raw contents of cmdline and comm; a made-up tree in the temp folder tests the
 * directory scan; and real child processes test the list on the live system. The name comes from
 * the first argument's file name, with comm as the fallback.
 */
#include "platform/processes/linux/proc_process_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <thread>

extern char** environ;

namespace morvo::platform {
namespace {

using ::testing::ElementsAre;
using namespace std::string_view_literals;

// nullopt means the file could not be read, an empty string that it was read and held nothing. An
// expected nullopt means that the process gets no name.
struct NameCase {
  const char* name;
  std::optional<std::string_view> cmdline;
  std::optional<std::string_view> comm;
  std::optional<std::string> expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ProcessName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProcessName, FromCmdlineOrComm) {
  EXPECT_EQ(process_name(GetParam().cmdline, GetParam().comm), GetParam().expected);
}

// The sv suffix keeps the bytes after an embedded NUL, which a plain C string would lose.
// "/usr/games/factorio\0--start\0" is cut at the first NUL, then after the last separator, giving
// "factorio"; both kinds of slash separate. The kernel cuts comm to 15 bytes ("League of Legen"),
// so cmdline goes first. comm itself loses only its newline: "kworker/0:1" keeps its slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessName,
    ::testing::Values(
        NameCase{"unix_path", "/usr/games/factorio\0--start\0"sv, "factorio\n"sv, "factorio"},
        NameCase{"wine_path", "C:\\Program Files\\Riot Games\\League of Legends.exe\0"sv,
                 "League of Legen\n"sv, "League of Legends.exe"},
        NameCase{"mixed_separators", "Z:/games\\CS2.exe\0-novid\0"sv, "CS2.exe\n"sv, "CS2.exe"},
        NameCase{"bare_name", "cs2\0"sv, "cs2\n"sv, "cs2"},
        NameCase{"argv0_without_nul", "rust"sv, std::nullopt, "rust"},
        NameCase{"kernel_thread_empty_cmdline", ""sv, "kworker/0:1\n"sv, "kworker/0:1"},
        NameCase{"argv0_ends_in_separator", "/opt/game/\0"sv, "game\n"sv, "game"},
        NameCase{"cmdline_unreadable", std::nullopt, "dota2\n"sv, "dota2"},
        NameCase{"invalid_utf8_kept_raw", "/bin/\xff\xfe.exe\0"sv, std::nullopt, "\xff\xfe.exe"},
        NameCase{"vanished", std::nullopt, std::nullopt, std::nullopt},
        NameCase{"both_empty", ""sv, ""sv, std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class ProcTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running at the same time out of each other's
    // tree.
    root_ = std::filesystem::temp_directory_path() /
            ("proc-tree-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A nullopt writes no file, while an empty string writes an empty one; the directory is made in
  // both cases.
  void process(const std::string& pid, std::optional<std::string> cmdline,
               std::optional<std::string> comm) {
    std::filesystem::create_directories(root_ / pid);
    if (cmdline) std::ofstream(root_ / pid / "cmdline", std::ios::binary) << *cmdline;
    if (comm) std::ofstream(root_ / pid / "comm", std::ios::binary) << *comm;
  }

  std::filesystem::path root_;
};

TEST_F(ProcTree, ListsProcessesSkippingOthersAndVanishedOnes) {
  // The lengths are given because the constructor would otherwise stop at the first NUL: 10 + 1 +
  // 6 + 1 bytes make 18.
  process("1", std::string("/sbin/init\0splash\0", 18), "systemd\n");
  process("42", std::string("C:\\Games\\cs2.exe\0", 17), "cs2.exe\n");
  process("77", std::nullopt, std::nullopt);  // ended between listing and reading
  process("2", "", "kthreadd\n");
  // Entries whose names are not numbers, as a real /proc has them; none may show up as a process.
  std::filesystem::create_directories(root_ / "self");
  std::filesystem::create_directories(root_ / "sys");
  std::ofstream(root_ / "uptime") << "1.0 2.0\n";

  auto names = ProcProcessList(root_).snapshot_names();
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("cs2.exe", "init", "kthreadd"));
}

TEST_F(ProcTree, MissingRootGivesAnEmptySnapshot) {
  EXPECT_TRUE(ProcProcessList(root_ / "absent").snapshot_names().empty());
}

// A real process started with a Windows-style argv[0], as Wine and Proton start games.
TEST(ProcProcessListOnThisMachine, SeesAChildByItsWindowsFileName) {
  char argv0[] = "C:\\Games\\Counter-Strike\\CS2.exe";
  char seconds[] = "30";
  char* argv[] = {argv0, seconds, nullptr};
  pid_t child = 0;
  // /bin/sleep is what runs, but cmdline shows the argv[0] passed here. The 30 seconds bound the
  // child's life should the test die early.
  ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);

  auto list = create_process_list();
  bool seen = false;
  // Up to 200 tries with 5 ms between them, so about a second of waiting before the child counts
  // as not seen.
  for (int attempt = 0; attempt < 200 && !seen; ++attempt) {
    auto names = list->snapshot_names();
    seen = std::find(names.begin(), names.end(), "CS2.exe") != names.end();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
}

// Children that come and go during snapshots never break one.
TEST(ProcProcessListOnThisMachine, SurvivesProcessesEndingMidScan) {
  auto list = create_process_list();
  std::atomic<bool> stop{false};
  // Each child is reaped before the next starts, so its /proc entry really vanishes while
  // snapshots are being taken.
  std::thread churn([&] {
    while (!stop) {
      pid_t child = 0;
      char name[] = "true";
      char* argv[] = {name, nullptr};
      if (::posix_spawn(&child, "/bin/true", nullptr, nullptr, argv, environ) == 0)
        ::waitpid(child, nullptr, 0);
    }
  });
  // The minimum over 100 snapshots: a single one that broke off empty would pull it to 0.
  std::size_t smallest = SIZE_MAX;
  for (int i = 0; i < 100; ++i) smallest = std::min(smallest, list->snapshot_names().size());
  stop = true;
  churn.join();
  EXPECT_GE(smallest, 1u);  // this test program at least
}

}  // namespace
}  // namespace morvo::platform
