#pragma once
// Starting a detached task of a call on the runtime behind an executor, on a strand of its own
// (as Runtime::spawn does). An exception escaping it leaves one line on stderr.

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "rt/detail/runtime_service.h"
#include "rt/task.h"

namespace morvo::voice_engine {

template <class T>
void spawn_detached(const rt::Executor& executor, rt::Task<T> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task),
                 [](std::exception_ptr error, auto&&...) { rt::detail::report_task_failure(error); });
}

}  // namespace morvo::voice_engine
