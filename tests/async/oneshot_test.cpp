/*
 * Checks a channel that carries one reply from a sender to a receiver, whichever side acts or goes
 * away first. The waiting tests wrap rx.recv() in receive and drive it with block_on, so an empty
 * optional means the sender went away without a reply. The receiver is passed by reference and has
 * to outlive that call.
 */
#include "async/oneshot.h"

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"

namespace morvo::async {
namespace {

using namespace std::chrono_literals;

Task<std::optional<std::string>> receive(OneshotReceiver<std::string>& rx) {
  co_return co_await rx.recv();
}

TEST(Oneshot, TheReplyFromAnotherThreadReachesTheWaitingTask) {
  Runtime runtime({.worker_threads = 2});
  auto [tx, rx] = oneshot<std::string>();
  std::thread replier([sender = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(sender.send("Virtual_Mic"));
  });
  EXPECT_EQ(runtime.block_on(receive(rx)), "Virtual_Mic");
  replier.join();
}

TEST(Oneshot, ASenderDroppedWithoutReplyingEndsTheWaitEmpty) {
  TestRuntime runtime;
  auto [tx, rx] = oneshot<std::string>();
  // The sender travels as a parameter, which moves it into the coroutine frame; a capture would
  // die with the temporary closure.
  runtime.spawn([](OneshotSender<std::string> sender) -> Task<void> {
    co_await sleep_for(5ms);
    (void)sender;  // dropped here without a reply
  }(std::move(tx)));
  EXPECT_EQ(runtime.block_on(receive(rx)), std::nullopt);
}

TEST(Oneshot, SenderSeesTheReceiverGone) {
  auto [tx, rx] = oneshot<std::shared_ptr<int>>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto value = std::make_shared<int>(1);
  EXPECT_FALSE(tx.send(value));
  // A count of 1 shows that the refused send kept no copy.
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Oneshot, AReplySentBeforeTheWaitIsKept) {
  TestRuntime runtime;
  auto [tx, rx] = oneshot<std::string>();
  EXPECT_TRUE(tx.send("early"));
  EXPECT_EQ(runtime.block_on(receive(rx)), "early");
}

}  // namespace
}  // namespace morvo::async
