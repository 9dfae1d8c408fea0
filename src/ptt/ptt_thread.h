#pragma once
// The push-to-talk thread. Construct it once at start-up (the setup hook), after registering
// the WatchList as managed state, and keep it for the life of the application; destroying it
// stops and joins the thread.
//
//   auto watched = std::make_shared<ptt::WatchList>();
//   app.states().manage(watched);
//   ptt_thread_ = std::make_unique<ptt::PttThread>(app.events(), watched);
//
// The constructor returns once the thread has tried to open the keyboard and recorded in the
// WatchList whether keys can be read; without a readable keyboard (no X display) the thread
// ends at once and every binding is answered "unsupported". Throws std::system_error when no
// thread can be started.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/keys/keys.h"
#include "ptt/watch_list.h"

namespace morvo::bridge {
class EventEmitter;
}

namespace morvo::ptt {

class PttThread {
 public:
  using KeyboardOpener = std::function<std::unique_ptr<platform::KeyboardState>()>;

  // `events` must outlive this object. `open` runs on the new thread, which then owns the
  // keyboard it returns.
  PttThread(bridge::EventEmitter& events, std::shared_ptr<WatchList> watched,
            KeyboardOpener open = platform::open_keyboard_state);
  ~PttThread();

  PttThread(const PttThread&) = delete;
  PttThread& operator=(const PttThread&) = delete;

  // Whether the thread found a keyboard it can read.
  bool keys_readable() const { return watched_->keys_readable(); }

 private:
  void run(KeyboardOpener open);

  bridge::EventEmitter& events_;
  const std::shared_ptr<WatchList> watched_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;  // guarded by mutex_
  bool stop_ = false;     // guarded by mutex_
  std::thread thread_;
};

}  // namespace morvo::ptt
