#pragma once
// Command arguments: the parser the shell runs on a page's JSON text, and the decoder that
// command bodies use to take typed values out of a Request. The decoder's error texts are what
// the page receives, word for word.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/ipc.h"

namespace morvo::bridge {

// ---- Parsing (shell side) ----

// The deepest nesting of objects and arrays accepted in a command's arguments, the arguments'
// own object counting as the first level. Far beyond what any command takes, and far below what
// the recursive copies and dumps of a value can survive on a thread's stack.
inline constexpr int kMaxArgumentDepth = 64;

// A page's arguments as parsed JSON plus the top-level keys whose value repeats an object key.
// `error` is non-empty (and `value` null) when the text is not JSON at all, or when it nests
// deeper than kMaxArgumentDepth (`too_deep`); then it is the reply to give.
struct ParsedArguments {
  Json value;
  DuplicateKeys duplicate_keys;
  std::string error;
  bool too_deep = false;
};

// Parses the JSON text of `command`'s arguments, recording for every top-level key whether an
// object anywhere inside its value (or the top-level object itself, for that key) names a key
// twice. A value nested too deep is refused with the invalid-args error of its top-level key
// before any of it deeper than the limit is built. Never throws.
[[nodiscard]] ParsedArguments parse_arguments(std::string_view command, std::string_view text);

// ---- Error texts ----

[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string invalid_args_text(std::string_view command, std::string_view key,
                                            std::string_view detail);
[[nodiscard]] std::string state_missing_text(std::string_view command, std::string_view parameter);
// The shell's answer for a name the dispatcher does not handle.
[[nodiscard]] std::string command_not_found_text(std::string_view command);
// The answer to a raw body that did not arrive as announced: a piece out of place, or cut off.
inline constexpr std::string_view kBodyNotAsAnnounced =
    "the call's body did not arrive as announced";

// An argument could not be extracted; `what()` is the reply text. Thrown by the decoder and
// turned into the command's error reply by the dispatcher; a body that catches it must reply
// with its text itself.
class ArgumentError : public std::exception {
 public:
  explicit ArgumentError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// ---- Decoding (command side) ----

namespace detail {

// The JSON value of `key`, or null when the key is absent. Throws the bytes-payload error for a
// raw body and the invalid-args error when the key's value repeats an object key.
const Json* find_argument(const Request& request, std::string_view key);

// Typed conversions. bool, text, float (any JSON number), int and uint32 (a whole number
// that fits) are checked strictly; any other T goes through nlohmann's from_json, whose
// exception message becomes the detail. Return the detail text on failure.
std::optional<std::string> decode(const Json& value, bool& out);
std::optional<std::string> decode(const Json& value, std::string& out);
std::optional<std::string> decode(const Json& value, float& out);
std::optional<std::string> decode(const Json& value, int& out);
std::optional<std::string> decode(const Json& value, std::uint32_t& out);
std::optional<std::string> decode(const Json& value, Json& out);

template <class T>
std::optional<std::string> decode(const Json& value, T& out) {
  try {
    value.get_to(out);
    return std::nullopt;
  } catch (const Json::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace detail

// A required argument. Missing key -> missing-key error; wrong type or shape -> invalid-args.
template <class T>
T required_argument(const Request& request, std::string_view key) {
  const Json* value = detail::find_argument(request, key);
  if (value == nullptr) throw ArgumentError(missing_key_text(request.name, key));
  T out{};
  if (auto detail_text = detail::decode(*value, out)) {
    throw ArgumentError(invalid_args_text(request.name, key, *detail_text));
  }
  return out;
}

// An optional argument: a missing key and null are both absent.
template <class T>
std::optional<T> optional_argument(const Request& request, std::string_view key) {
  const Json* value = detail::find_argument(request, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  T out{};
  if (auto detail_text = detail::decode(*value, out)) {
    throw ArgumentError(invalid_args_text(request.name, key, *detail_text));
  }
  return out;
}

// A channel argument: {"__channel__": <number>} resolved through the request's resolver. A
// missing key is the missing-key error; another shape or an id the resolver does not know is
// the invalid-args error for the key.
std::shared_ptr<Channel> channel_argument(const Request& request, std::string_view key);

}  // namespace morvo::bridge
