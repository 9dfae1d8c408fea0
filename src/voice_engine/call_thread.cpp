/*
 * Gives a call's threads a join with a time limit, which std::thread itself lacks. The end of a
 * body sets a flag shared by the thread and its owner, and the owner waits on that flag. A thread
 * that misses the bound moves, together with its flag, to a process-wide list that joins it later.
 * The list's lock is taken before a thread's flag lock, never the other way round.
 */
#include "voice_engine/call_thread.h"

#include <utility>

namespace morvo::voice_engine {

namespace {

struct Lingering {
  std::thread thread;
  std::shared_ptr<CallThread::Ended> ended;
};

// Threads that outlived their join bound. Joined once ended; detached at exit if still stuck.
class LingeringThreads {
 public:
  ~LingeringThreads() {
    std::lock_guard lock(mutex_);
    for (auto& t : threads_) {
      if (is_ended(*t.ended)) {
        t.thread.join();
      } else {
        t.thread.detach();  // the process is ending; waiting could hang the exit
      }
    }
  }

  void adopt(Lingering lingering) {
    std::lock_guard lock(mutex_);
    sweep_locked();
    threads_.push_back(std::move(lingering));
  }

  std::size_t sweep() {
    std::lock_guard lock(mutex_);
    sweep_locked();
    return threads_.size();
  }

 private:
  static bool is_ended(CallThread::Ended& ended) {
    std::lock_guard lock(ended.mutex);
    return ended.ended;
  }
  void sweep_locked() {
    std::erase_if(threads_, [](Lingering& t) {
      if (!is_ended(*t.ended)) return false;
      t.thread.join();  // it has returned from its body: the join is immediate
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Lingering> threads_;  // guarded by mutex_
};

LingeringThreads& lingering() {
  static LingeringThreads threads;
  return threads;
}

}  // namespace

void CallThread::mark_ended(Ended& ended) {
  {
    std::lock_guard lock(ended.mutex);
    ended.ended = true;
  }
  ended.changed.notify_all();
}

CallThread& CallThread::operator=(CallThread&& other) noexcept {
  // The old thread is settled first, because assigning over a joinable std::thread terminates the
  // process. This can block for the whole bound.
  if (this != &other) {
    (void)join_for(kCallThreadJoinBound);
    thread_ = std::move(other.thread_);
    ended_ = std::move(other.ended_);
  }
  return *this;
}

CallThread::~CallThread() { (void)join_for(kCallThreadJoinBound); }

bool CallThread::join_for(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return true;
  bool ended = false;
  {
    std::unique_lock lock(ended_->mutex);
    // The predicate also covers a body that ended before the wait began, whose notification would
    // otherwise be missed.
    ended = ended_->changed.wait_for(lock, bound, [&] { return ended_->ended; });
  }
  if (ended) {
    thread_.join();
    return true;
  }
  // The flag's lock is already released here, which keeps the lock order when the list checks its
  // threads.
  lingering().adopt(Lingering{std::move(thread_), std::move(ended_)});
  return false;
}

std::size_t sweep_lingering_call_threads() { return lingering().sweep(); }

void CallThreads::add(CallThread thread) {
  if (!thread.holds_thread()) return;
  std::unique_lock lock(mutex_);
  if (!joined_) {
    threads_.push_back(std::move(thread));
    return;
  }
  lock.unlock();
  (void)thread.join_for(std::chrono::milliseconds(0));
}

void CallThreads::join_all(std::chrono::milliseconds bound) {
  std::vector<CallThread> threads;
  {
    std::lock_guard lock(mutex_);
    joined_ = true;
    // Swapped out so that the waits run without the lock and other callers are not held up. The
    // threads are waited for in turn: two stuck ones with a bound of 2000 ms take about 4 seconds.
    threads.swap(threads_);
  }
  for (auto& thread : threads) (void)thread.join_for(bound);
}

bool CallThreads::any() const {
  std::lock_guard lock(mutex_);
  return !threads_.empty();
}

}  // namespace morvo::voice_engine
