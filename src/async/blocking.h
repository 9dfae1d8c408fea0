#pragma once
// Running blocking work (file, device or OS calls that may take long) off the task workers.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "async/detail/runtime_service.h"
#include "async/task.h"

namespace morvo::async {

// Runs f() on the runtime's blocking pool and resumes the calling task with its result (or
// rethrows its exception) on the task's own executor. The job is not interrupted by
// cancellation: once started it runs to its end.
template <class F>
Task<std::invoke_result_t<F&>> spawn_blocking(F f) {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto executor = co_await asio::this_coro::executor;
  detail::BlockingPool& blocking = *detail::runtime_service(executor).blocking;
  std::optional<Stored> value;
  std::exception_ptr error;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&](auto handler) {
        blocking.in_flight.fetch_add(1);
        asio::post(blocking.pool(), [&, pool = &blocking, handler = std::move(handler)]() mutable {
          try {
            if constexpr (std::is_void_v<R>) {
              f();
              value.emplace();
            } else {
              value.emplace(f());
            }
          } catch (...) {
            error = std::current_exception();
          }
          auto resume_on = asio::get_associated_executor(handler);
          asio::post(resume_on, std::move(handler));
          pool->in_flight.fetch_sub(1);  // after the post: a TestRuntime sees the handler first
        });
      },
      asio::use_awaitable);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

}  // namespace morvo::async
