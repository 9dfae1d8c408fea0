/*
 * Checks the unbounded channel between copyable senders and one receiver: order, closing from
 * either end, waking and cancellation. Two tests send from plain threads while a coroutine
 * receives under block_on. An end closes by being destroyed, so tests move it into a short-lived
 * local to close it at a known point.
 */
#include "async/channel.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"

namespace morvo::async {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ManyThreadsSendAndTheTaskReceivesEverythingInPerSenderOrder) {
  Runtime runtime({.worker_threads = 3});
  auto [tx, rx] = unbounded_channel<std::pair<int, int>>();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kThreads; ++p) {
    // Each thread owns its copy of the sender, which goes away when the thread ends. The last one
    // to go closes the channel and ends the drain loop.
    producers.emplace_back([sender = tx, p]() mutable {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(sender.send({p, i}));
    });
  }
  { auto last = std::move(tx); }  // only the threads' copies remain

  auto drain = [](Receiver<std::pair<int, int>> receiver) -> Task<std::vector<int>> {
    std::vector<int> next(kThreads, 0);
    while (auto item = co_await receiver.recv()) {
      // next[p] is the number expected from sender p, so a lost, repeated or swapped value fails
      // here, while values of different senders may mix freely.
      EXPECT_EQ(item->second, next[item->first]) << "sender " << item->first;
      next[item->first] = item->second + 1;
    }
    co_return next;
  };
  const std::vector<int> received = runtime.block_on(drain(std::move(rx)));
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, std::vector<int>(kThreads, kEach));
}

TEST(Channel, RecvEndsOnceEverySenderIsGoneAndTheQueueIsDrained) {
  TestRuntime runtime;
  auto [tx, rx] = unbounded_channel<int>();
  // A copy counts as a sender of its own, so the channel stays open until both are gone.
  auto second = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(second.send(2));
  { auto gone = std::move(tx); }
  { auto gone = std::move(second); }
  auto drain = [](Receiver<int>& receiver) -> Task<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await receiver.recv()) got.push_back(*v);
    co_return got;
  };
  EXPECT_EQ(runtime.block_on(drain(rx)), (std::vector<int>{1, 2}));
}

TEST(Channel, SenderSeesTheReceiverGoneAndQueuedValuesAreReleased) {
  auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(5);
  EXPECT_FALSE(tx.is_closed());
  EXPECT_TRUE(tx.send(value));
  // One reference is held here and one by the queue; the queued one must go with the receiver,
  // although the sender still exists.
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(tx.send(value));
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, AWaitingReceiverWakesForAValueFromAnotherThread) {
  Runtime runtime({.worker_threads = 2});
  auto [tx, rx] = unbounded_channel<int>();
  std::thread late([sender = std::move(tx)]() mutable {
    // Real time, to make it likely that recv() is already suspended and has to be woken by the
    // value.
    std::this_thread::sleep_for(20ms);
    sender.send(9);
  });
  auto one = [](Receiver<int>& receiver) -> Task<std::optional<int>> {
    co_return co_await receiver.recv();
  };
  EXPECT_EQ(runtime.block_on(one(rx)), 9);
  late.join();
}

TEST(Channel, ACancelledRecvLosesNoValue) {
  TestRuntime runtime;
  auto [tx, rx] = unbounded_channel<int>();
  // The outer optional is empty on a timeout, the inner one when the channel has ended, so the two
  // outcomes stay distinct.
  auto timed = [](Receiver<int>& receiver) -> Task<std::optional<std::optional<int>>> {
    co_return co_await with_timeout(10ms, receiver.recv());
  };
  EXPECT_EQ(runtime.block_on(timed(rx)), std::nullopt);
  // Sent after the wait was cancelled: a waiter left behind could swallow the value before
  // try_recv sees it.
  tx.send(4);
  EXPECT_EQ(rx.try_recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace morvo::async
