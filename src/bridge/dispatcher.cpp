/*
 * Maps command names to bodies and turns each body's result or exception into the reply.
 * Registration checks the name against kCommands and stores an Entry in bodies_; limits and
 * streaming are settings on that Entry, so they must follow registration. dispatch_command finds
 * the Entry, wraps the request in a Call, then runs a sync body in place or spawns run_task.
 * bodies_ has no lock, so set-up must be finished before requests arrive.
 */
#include "bridge/dispatcher.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

namespace morvo::bridge {

namespace {

// Turns whatever a body threw into the command's error reply, so that every request is
// answered exactly once.
ReplyValue failure_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArgumentError& e) {
    return ReplyValue::failure(e.text());
  } catch (const std::exception& e) {
    return ReplyValue::failure(e.what());
  } catch (...) {
    return ReplyValue::failure("the command failed");
  }
}

// Owns the Call for the whole task. When the runtime drops the task before it finishes (the
// process is ending), the reply is abandoned instead of tripping the unanswered-reply check.
async::Task<void> run_task(Call call, TaskBody body) {
  // Locals of a coroutine are destroyed before its parameters, so this guard empties the reply
  // while `call` still exists, ahead of the assertion in Reply's destructor.
  struct AbandonUnlessAnswered {
    Call& call;
    ~AbandonUnlessAnswered() {
      if (!call.reply().answered()) call.reply().abandon();
    }
  } guard{call};

  ReplyValue value;
  std::exception_ptr error;
  try {
    value = co_await body(call);
  } catch (...) {
    error = std::current_exception();
  }
  // Outside the try on purpose: Reply::send clears its sink before calling it, so an exception
  // from the sink must not lead to a second answer.
  call.reply().answer(error ? failure_of(error) : std::move(value));
}

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  // A linear scan, because kCommands is ordered by name length and not alphabetically.
  auto it = std::find_if(kCommands.begin(), kCommands.end(),
                         [name](const CommandSpec& spec) { return spec.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

Dispatcher::Dispatcher(AppHandle& app, async::Executor tasks)
    : app_(app), tasks_(std::move(tasks)) {}

BodyPieces* Call::body_pieces() {
  // The body is moved out of the request only once; later calls return the same BodyPieces. A JSON
  // body matches neither branch and gives null.
  if (!pieces_) {
    if (auto* whole = std::get_if<Bytes>(&request_.body)) {
      pieces_.emplace(std::move(*whole));
    } else if (auto* stream = std::get_if<BodyStream>(&request_.body)) {
      pieces_.emplace(std::move(*stream));
    }
  }
  return pieces_ ? &*pieces_ : nullptr;
}

void Dispatcher::register_sync(std::string_view name, SyncBody body) {
  add(name, Entry{CommandKind::Sync, std::move(body), nullptr, std::nullopt, {}, false});
}

void Dispatcher::register_task(std::string_view name, TaskBody body) {
  add(name, Entry{CommandKind::Task, nullptr, std::move(body), std::nullopt, {}, false});
}

void Dispatcher::add(std::string_view name, Entry entry) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error("not a command: " + std::string(name));
  if (spec->kind != entry.kind)
    throw std::logic_error("registered with the wrong kind: " + std::string(name));
  // An empty std::function would otherwise be noticed only when a request calls it.
  if (!(entry.sync || entry.task))
    throw std::logic_error("empty body for command: " + std::string(name));
  if (!bodies_.try_emplace(std::string(name), std::move(entry)).second) {
    throw std::logic_error("registered twice: " + std::string(name));
  }
}

bool Dispatcher::is_registered(std::string_view name) const {
  return bodies_.find(name) != bodies_.end();
}

void Dispatcher::limit_body(std::string_view name, std::size_t max_bytes, std::string refusal) {
  auto it = bodies_.find(name);
  if (it == bodies_.end())
    throw std::logic_error("limit for an unregistered command: " + std::string(name));
  it->second.max_body = max_bytes;
  it->second.body_refusal = std::move(refusal);
}

void Dispatcher::stream_body(std::string_view name) {
  auto it = bodies_.find(name);
  if (it == bodies_.end())
    throw std::logic_error("streamed body for an unregistered command: " + std::string(name));
  if (it->second.kind != CommandKind::Task)
    throw std::logic_error("a sync command cannot stream its body: " + std::string(name));
  it->second.streamed_body = true;
}

bool Dispatcher::streams_body(std::string_view name) const {
  auto it = bodies_.find(name);
  return it != bodies_.end() && it->second.streamed_body;
}

std::optional<std::string> Dispatcher::check_body(std::string_view name, std::size_t length) const {
  auto it = bodies_.find(name);
  if (it == bodies_.end()) return command_not_found_text(name);
  // The limit itself is allowed: with max_body 100, a length of 100 passes and 101 is refused.
  // Without a limit any length passes.
  if (it->second.max_body && length > *it->second.max_body) return it->second.body_refusal;
  return std::nullopt;
}

bool Dispatcher::dispatch_command(Request&& request) {
  auto it = bodies_.find(std::string_view(request.name));
  if (it == bodies_.end()) return false;
  const Entry& entry = it->second;

  // The request is moved only after the lookup succeeded, so a false return leaves it whole for
  // the shell to answer.
  Call call(app_, std::move(request));
  if (entry.kind == CommandKind::Task) {
    // run_task takes its own copy of the body, which keeps a coroutine lambda's captures alive
    // across suspensions.
    asio::co_spawn(asio::make_strand(tasks_), run_task(std::move(call), entry.task),
                   asio::detached);
    return true;
  }

  ReplyValue value;
  try {
    value = entry.sync(call);
  } catch (...) {
    value = failure_of(std::current_exception());
  }
  call.reply().answer(std::move(value));
  return true;
}

}  // namespace morvo::bridge
