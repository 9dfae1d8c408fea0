#pragma once
// The request/reply model between the pages and the native side. The desktop shell builds a
// Request for every command a page invokes and hands it to the dispatcher; whoever holds the
// Request's Reply must answer it exactly once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "async/channel.h"

namespace morvo::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A per-call channel handed over by a page (`onEvent`, `onFrame`). Sends queue and return at
// once from any thread; they never wait for the main thread. Sends after the page is gone are
// dropped silently.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(Json message) = 0;
  virtual void send_bytes(Bytes message) = 0;
};

// Turns the channel reference a page put into a command's arguments into a Channel bound to
// that page. Returns null when the reference is not one this shell issued.
class ChannelResolver {
 public:
  virtual ~ChannelResolver() = default;
  virtual std::shared_ptr<Channel> resolve(const Json& reference) = 0;
};

// Events to every page ("hotkey", "tray-action"). Never blocks, callable from any thread.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit_all(std::string_view event, Json payload) = 0;
};

// The outcome of one command: a JSON value, or an error text.
struct ReplyValue {
  bool ok = true;
  Json value;  // the result when ok, the error text as a JSON string otherwise

  static ReplyValue success(Json result = nullptr) { return {true, std::move(result)}; }
  static ReplyValue failure(std::string text) { return {false, Json(std::move(text))}; }
  // Success without a value, or the failure `error` names.
  static ReplyValue from_error(const std::optional<std::string>& error) {
    return error ? failure(*error) : success();
  }
};

// Move-only handle that answers one request exactly once. Answering twice is a programming
// error (checked in debug builds); so is destroying it unanswered, except when the process is
// ending and a task is dropped (see abandon()). The sink may be called from any thread: the
// shell's sink must hand the answer to the page without waiting for the main thread.
class Reply {
 public:
  using Sink = std::function<void(ReplyValue)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(Json value = nullptr);
  void error(std::string text);
  void answer(ReplyValue value) { send(std::move(value)); }
  // Gives the reply up without answering. Only for a task that is dropped because the runtime
  // is shutting down with the process; the page never hears back.
  void abandon() { sink_ = nullptr; }
  [[nodiscard]] bool answered() const { return !sink_; }

 private:
  void send(ReplyValue value);
  Sink sink_;
};

// A raw body handed to its command while it is still arriving (see Dispatcher::stream_body): its
// announced length and its pieces in order. The channel ends with the last byte; a channel that
// ends short of `length` means the body was cut off (the page went, or a piece came wrong). The
// shell sees the command stop listening when its sends fail, and stops taking pieces.
struct BodyStream {
  std::size_t length = 0;
  async::Receiver<Bytes> pieces;
};

// Top-level argument key -> an object key that occurs twice somewhere inside its value. The JSON
// value keeps only one of the two, so the decoder refuses such arguments instead of guessing.
using DuplicateKeys = std::map<std::string, std::string, std::less<>>;

// One command from a page: a name and either JSON arguments or a raw byte body, whole or still
// arriving. Build the JSON arguments with parse_arguments (bridge/arguments.h) so that duplicated
// keys are recorded.
struct Request {
  std::string name;
  std::variant<Json, Bytes, BodyStream> body = Json::object();
  DuplicateKeys duplicate_keys;
  std::shared_ptr<ChannelResolver> channels;  // null when the caller can hand over no channels
  Reply reply;
};

}  // namespace morvo::bridge
