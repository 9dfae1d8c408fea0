#pragma once
// Starting a detached task from code that holds only an executor (a command body, a session
// starting its loops). Each task gets a strand of its own, so its parts (with_timeout's two
// legs, completions of its waits) never run on two threads at once, while different tasks run
// in parallel. An exception escaping the task leaves one line on stderr.

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "async/detail/runtime_service.h"
#include "async/task.h"

namespace morvo::async {

template <class T>
void spawn(const Executor& executor, Task<T> task) {
  asio::co_spawn(asio::make_strand(executor), std::move(task),
                 [](std::exception_ptr error, auto&&...) { detail::report_task_failure(error); });
}

}  // namespace morvo::async
