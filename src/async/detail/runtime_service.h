#pragma once
// What a runtime attaches to its io_context so that code holding only an executor (a task)
// finds the runtime's clock and blocking pool.

#include <atomic>
#include <exception>

#include <asio/execution_context.hpp>
#include <asio/thread_pool.hpp>

#include "async/task.h"

namespace morvo::async {
class ManualClock;
}

namespace morvo::async::detail {

// The pool for blocking work, with a count of jobs whose completion has not been handed back
// yet (a TestRuntime waits for them before it moves its clock).
class BlockingPool {
 public:
  explicit BlockingPool(unsigned threads) : pool_(threads) {}
  asio::thread_pool& pool() { return pool_; }
  void join() { pool_.join(); }
  std::atomic<int> in_flight{0};

 private:
  asio::thread_pool pool_;
};

class RuntimeService : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit RuntimeService(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  ManualClock* clock = nullptr;  // null: real time (steady_clock)
  BlockingPool* blocking = nullptr;

 private:
  void shutdown() override {}
};

// The service of the context behind `executor`.
RuntimeService& runtime_service(const Executor& executor);

// Completion of a detached task: a task that ends with an exception leaves one line on stderr.
void report_task_failure(std::exception_ptr error);

}  // namespace morvo::async::detail
