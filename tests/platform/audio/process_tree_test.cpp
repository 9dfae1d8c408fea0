/*
 * Checks how a process is placed in a process tree: the parent's id is read from a stat line, and
 * parents are then followed upwards until the root is met or the chain ends. The walk takes its
 * parent lookup as a function, so these tests feed it made-up trees; the last test reads the
 * running process's real parent.
 */
#include "platform/audio/linux/process_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

namespace morvo::platform::audio::pulse {
namespace {

struct StatCase {
  const char* name;
  std::string stat;
  std::optional<int> parent;
};

class ParentPidFromStat : public ::testing::TestWithParam<StatCase> {};

// The name may itself hold blanks and parentheses, so the last ")" ends it: in "77 (Web Content
// (x) ) R 1234" the state R and then the parent 1234 follow it.
TEST_P(ParentPidFromStat, ReadsTheFieldAfterTheProgramName) {
  EXPECT_EQ(parent_pid_from_stat(GetParam().stat), GetParam().parent);
}

INSTANTIATE_TEST_SUITE_P(Stats, ParentPidFromStat,
                         ::testing::Values(StatCase{"Plain", "4242 (paplay) S 17 4242 17 0 -1", 17},
                                           StatCase{"BlanksAndParenthesesInName",
                                                    "77 (Web Content (x) ) R 1234 77 77 0", 1234},
                                           StatCase{"ParentZero", "1 (init) S 0 1 1 0", 0},
                                           StatCase{"NoClosingParenthesis", "12 (broken S 3 4",
                                                    std::nullopt},
                                           StatCase{"Truncated", "12 (x)", std::nullopt},
                                           StatCase{"NotANumber", "12 (x) S ab 4", std::nullopt}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(IsInProcessTree, FollowsParentsUpToTheRoot) {
  // 1 <- 10 (root) <- 20 <- 30; 1 <- 40 <- 50; 60 is gone.
  const std::map<int, int> parents{{10, 1}, {20, 10}, {30, 20}, {40, 1}, {50, 40}};
  auto parent_of = [&parents](int pid) -> std::optional<int> {
    auto it = parents.find(pid);
    return it == parents.end() ? std::nullopt : std::optional<int>(it->second);
  };
  // The root belongs to its own tree.
  EXPECT_TRUE(is_in_process_tree(10, 10, parent_of));
  EXPECT_TRUE(is_in_process_tree(30, 10, parent_of));
  // 50 leads to 40, then to 1, which has no entry: the walk ends without meeting 10.
  EXPECT_FALSE(is_in_process_tree(50, 10, parent_of));
  EXPECT_FALSE(is_in_process_tree(60, 10, parent_of));
  EXPECT_FALSE(is_in_process_tree(1, 10, parent_of));
}

// 5 and 6 name each other as parent, so neither 99 nor a missing parent ever turns up; the walk
// has to stop by itself.
TEST(IsInProcessTree, ALoopInWhatWasReportedEnds) {
  auto parent_of = [](int pid) -> std::optional<int> { return pid == 5 ? 6 : 5; };
  EXPECT_FALSE(is_in_process_tree(5, 99, parent_of));
}

TEST(ProcParentPid, ReadsThisProcesssParent) {
  EXPECT_EQ(proc_parent_pid(::getpid()), ::getppid());
}

}  // namespace
}  // namespace morvo::platform::audio::pulse
