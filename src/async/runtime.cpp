/*
 * Builds, drives and tears down both runtimes, each around one io_context that a work guard keeps
 * from stopping while idle. Each constructor stores its blocking pool in the context's service,
 * where code holding only an executor finds it; TestRuntime adds its clock. Runtime's workers run
 * the context, while TestRuntime's caller polls it, alternating ready handlers with clock steps.
 */
#include "async/runtime.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "async/thread_name.h"

namespace morvo::async {

namespace {
thread_local bool tls_worker = false;
}

namespace detail {

RuntimeService& runtime_service(const Executor& executor) {
  auto& context = asio::query(executor, asio::execution::context);
  return asio::use_service<RuntimeService>(context);
}

void report_task_failure(std::exception_ptr error) {
  // A task that finished normally arrives here with a null error.
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    // A task cancelled on purpose (with_timeout, shutdown) is not a failure worth a line.
    if (e.code() == asio::error::operation_aborted) return;
    std::fprintf(stderr, "async: a task ended with an error: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "async: a task ended with an error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "async: a task ended with an unknown error\n");
  }
}

}  // namespace detail

Runtime::Runtime(Options options)
    : context_(static_cast<int>(options.worker_threads == 0
                                    ? std::max(2u, std::thread::hardware_concurrency())
                                    : options.worker_threads)),
      keep_running_(context_.get_executor()),
      // asio's pool makes its threads in its constructor, and they take the name of the thread
      // that makes them: the temporary holds the name until this member is initialised.
      blocking_((InheritedThreadName("morvo-blocking"), std::max(1u, options.blocking_threads))) {
  asio::use_service<detail::RuntimeService>(context_).blocking = &blocking_;
  // Zero on a machine with 8 hardware threads gives 8 workers; if the hardware count is unknown
  // (reported as 0), it gives 2.
  const unsigned count = options.worker_threads == 0
                             ? std::max(2u, std::thread::hardware_concurrency())
                             : options.worker_threads;
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      name_this_thread("morvo-task");
      tls_worker = true;
      context_.run();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  keep_running_.reset();
  // Workers finish the handler they are in and leave queued ones unrun; the pool's join below
  // instead waits for its outstanding jobs.
  context_.stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  blocking_.join();
}

bool Runtime::on_worker_thread() { return tls_worker; }

void Runtime::check_not_worker() const {
  if (tls_worker) throw std::logic_error("async: block_on called from a runtime worker");
}

TestRuntime::TestRuntime(unsigned blocking_threads)
    : keep_running_(context_.get_executor()), blocking_(std::max(1u, blocking_threads)) {
  auto& service = asio::use_service<detail::RuntimeService>(context_);
  service.clock = &clock_;
  service.blocking = &blocking_;
}

TestRuntime::~TestRuntime() {
  keep_running_.reset();
  context_.stop();
  blocking_.join();
}

// Repeats because handlers can post more. The work guard matters here: a context without work
// stops, and later polls would run nothing.
std::size_t TestRuntime::run_ready() {
  std::size_t total = 0;
  while (std::size_t ran = context_.poll()) total += ran;
  return total;
}

void TestRuntime::advance(Duration d) {
  const TimePoint target = clock_.now() + d;
  run_ready();
  while (clock_.fire_next(target)) run_ready();
  // From time 0 with a timer every 10 and d = 25, the loop fires at 10 and 20; this adds the last
  // 5.
  clock_.set(target);
  run_ready();
}

void TestRuntime::drive_once() {
  if (run_ready() > 0) return;
  // A job's result may be what the task waits for, so the clock holds still; jumping now could
  // fire a timeout early.
  if (blocking_.in_flight.load() > 0) {
    context_.run_one_for(std::chrono::milliseconds(1));
    return;
  }
  TimePoint next;
  if (clock_.next_deadline(next)) {
    clock_.fire_next(next);
    return;
  }
  // Nothing ready and no timer: only another thread can wake a task now.
  context_.run_one_for(std::chrono::milliseconds(10));
}

}  // namespace morvo::async
