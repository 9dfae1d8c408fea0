/*
 * Checks how thread names are set, shortened and inherited, reading each one back from the system
 * through pthread_getname_np. Renaming is done on short-lived threads, so the thread that runs the
 * tests keeps its own name. The last test reads the names of a Runtime's threads from inside its
 * tasks.
 */
#include "async/thread_name.h"

#include <pthread.h>

#include <array>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "async/blocking.h"
#include "async/runtime.h"

namespace morvo::async {
namespace {

std::string this_thread_name() {
  // The extra element holds the terminating null, which the return below needs to build the
  // string.
  std::array<char, kThreadNameChars + 1> name{};
  EXPECT_EQ(::pthread_getname_np(::pthread_self(), name.data(), name.size()), 0);
  return name.data();
}

// The name a new thread reports after naming itself `given`.
std::string named_on_new_thread(const std::string& given) {
  std::string seen;
  // The join ends the thread before seen is read, so the write through the reference cannot race
  // with the return.
  std::thread([&] {
    name_this_thread(given);
    seen = this_thread_name();
  }).join();
  return seen;
}

TEST(ThreadName, NamesAreKeptOrCutToWhatLinuxHolds) {
  // Linux refuses a name of 16 characters or more outright, which would leave the thread with
  // its creator's name: such names are cut instead.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"morvo-mic", "morvo-mic"},
      {"fifteen-chars-x", "fifteen-chars-x"},
      {"sixteen-chars-xx", "sixteen-chars-x"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(named_on_new_thread(given), expected) << given;
  }
}

TEST(ThreadName, ThreadsMadeUnderAnInheritedNameCarryItAndTheMakerGetsItsOwnBack) {
  std::thread([] {
    name_this_thread("maker");
    std::string child_name;
    {
      InheritedThreadName inherited("made-for-pool");
      // Linux gives a new thread its creator's name, so the child has to be started while
      // inherited is alive. It never names itself.
      std::thread([&] { child_name = this_thread_name(); }).join();
    }
    EXPECT_EQ(child_name, "made-for-pool");
    EXPECT_EQ(this_thread_name(), "maker");
  }).join();
}

TEST(ThreadName, RuntimeWorkersAndBlockingThreadsAreNamedAndTheirCreatorIsNot) {
  // Read before the Runtime exists, so the last check would notice a constructor that left its
  // caller renamed.
  const std::string creator = this_thread_name();
  Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
  auto names = []() -> Task<std::pair<std::string, std::string>> {
    std::string blocking = co_await spawn_blocking([] { return this_thread_name(); });
    co_return std::pair{this_thread_name(), std::move(blocking)};
  };
  const auto [worker, blocking] = runtime.block_on(names());
  EXPECT_EQ(worker, "morvo-task");
  EXPECT_EQ(blocking, "morvo-blocking");
  EXPECT_EQ(this_thread_name(), creator);
}

}  // namespace
}  // namespace morvo::async
