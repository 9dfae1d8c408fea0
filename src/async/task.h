#pragma once
// The vocabulary of the async runtime: a task is an asio coroutine, an executor is where it
// runs. Everything in async/ is built on standalone asio with C++20 coroutines.

#include <chrono>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

namespace morvo::async {

// A coroutine run by the runtime. Start one with Runtime::spawn / TestRuntime::spawn, or await
// it from another task.
template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

// The runtime's time. Under a TestRuntime the values come from its manual clock and start at
// TimePoint{}; under a Runtime they are steady_clock's.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

}  // namespace morvo::async
