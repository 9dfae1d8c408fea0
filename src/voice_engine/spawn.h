#pragma once
// Starting a detached task of a call on the runtime behind an executor, on a strand of its own
// (as Runtime::spawn does). An exception escaping it leaves one line on stderr.

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "async/detail/runtime_service.h"
#include "async/task.h"

namespace morvo::voice_engine {

template <class T>
void spawn_detached(const async::Executor& executor, async::Task<T> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task),
                 [](std::exception_ptr error, auto&&...) { async::detail::report_task_failure(error); });
}

}  // namespace morvo::voice_engine
