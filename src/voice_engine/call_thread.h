#pragma once
// The threads a call owns (its playback output thread and its microphone thread). Each ends on
// its own once the call's stop flag is set; the call joins them when it stops, before a new call
// may open its own streams, so a quick reconnect never runs two calls' devices at once.
//
// The join is bounded: a thread that has not ended within the bound (a device layer stuck in a
// call that does not return) is not waited for any longer and not destroyed joinable either. It
// is handed over to the process-wide lingering list, which joins it as soon as it has ended (at
// the next hand-over or sweep), and at process exit detaches what is still stuck, since waiting
// there could hang the exit. Until it ends, a stuck thread may still hold its device.
//
// Threads: CallThread is used by one thread at a time; CallThreads is safe from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvo::voice_engine {

// How long stopping a call waits for each of its threads.
inline constexpr std::chrono::milliseconds kCallThreadJoinBound{2000};

class CallThread {
 public:
  // No thread.
  CallThread() = default;
  // Runs `body` (a callable, may be move-only) on a new thread. Throws std::system_error when no
  // thread can be made.
  template <class Body>
  explicit CallThread(Body body) : ended_(std::make_shared<Ended>()) {
    thread_ = std::thread([body = std::move(body), ended = ended_]() mutable {
      body();
      mark_ended(*ended);
    });
  }
  CallThread(CallThread&&) noexcept = default;
  CallThread& operator=(CallThread&& other) noexcept;
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;
  // Joins within kCallThreadJoinBound, or hands the thread over to the lingering list.
  ~CallThread();

  // Waits up to `bound` for the body to end and joins the thread; true when it did (or when
  // there is no thread). Otherwise the thread goes to the lingering list and false is returned.
  // Either way this holds no thread afterwards.
  bool join_for(std::chrono::milliseconds bound);

  [[nodiscard]] bool holds_thread() const { return thread_.joinable(); }

  // Ended: the body has returned (or there is no thread).
  struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;  // guarded by mutex
  };

 private:
  static void mark_ended(Ended& ended);

  std::thread thread_;
  std::shared_ptr<Ended> ended_;
};

// Joins the lingering threads that have ended meanwhile; how many are still running.
std::size_t sweep_lingering_call_threads();

// The threads of one call.
class CallThreads {
 public:
  CallThreads() = default;
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;
  ~CallThreads() { join_all(kCallThreadJoinBound); }

  // Takes a started thread. After join_all (the call has stopped, so the thread ends at once)
  // it is handed straight over to the lingering list rather than waited for here.
  void add(CallThread thread);

  // Joins every thread, each within `bound` (see CallThread::join_for); call after the stop
  // flag is set. Blocks: not on a task worker. Later adds are not waited for.
  void join_all(std::chrono::milliseconds bound);

  // Whether a thread is held (join_all would wait).
  [[nodiscard]] bool any() const;

 private:
  mutable std::mutex mutex_;
  std::vector<CallThread> threads_;  // guarded by mutex_
  bool joined_ = false;              // guarded by mutex_
};

}  // namespace morvo::voice_engine
