/*
 * Runs the keyboard polling loop on its own thread and ties that thread's life to the owning
 * object. One mutex and one condition variable serve both handshakes: start-up, where the
 * constructor waits for started_, and shutdown, where the destructor sets stop_ and wakes the
 * sleeper.
 */
#include "ptt/ptt_thread.h"

#include <utility>

#include "async/thread_name.h"
#include "ptt/poll_loop.h"

namespace morvo::ptt {
namespace {

// Sleeps on the thread's condition variable so that destruction wakes it at once.
class StoppableSleeper final : public PollSleeper {
 public:
  StoppableSleeper(std::mutex& mutex, std::condition_variable& wake, const bool& stop)
      : mutex_(mutex), wake_(wake), stop_(stop) {}

  bool sleep_for(std::chrono::milliseconds period) override {
    std::unique_lock lock(mutex_);
    // The predicate's value comes back, so a plain timeout yields true (poll again) and a stop
    // yields false, even one set before the wait began.
    return !wake_.wait_for(lock, period, [&] { return stop_; });
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& wake_;
  const bool& stop_;
};

}  // namespace

PttThread::PttThread(bridge::EventEmitter& events, std::shared_ptr<WatchList> watched,
                     KeyboardOpener open)
    : events_(events), watched_(std::move(watched)) {
  thread_ = std::thread([this, open = std::move(open)]() mutable {
    async::name_this_thread("morvo-ptt");
    run(std::move(open));
  });
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return started_; });
}

PttThread::~PttThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PttThread::run(KeyboardOpener open) {
  std::unique_ptr<platform::KeyboardState> keys = open ? open() : nullptr;
  // Must come before started_ is set, since the constructor's caller may ask keys_readable() right
  // after it returns.
  watched_->set_keys_readable(keys != nullptr);
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  wake_.notify_all();
  if (!keys) return;
  StoppableSleeper sleeper(mutex_, wake_, stop_);
  ptt_poll_loop(events_, *watched_, *keys, sleeper);
}

}  // namespace morvo::ptt
