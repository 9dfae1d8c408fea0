/*
 * Turns a page's JSON text into checked arguments, and single arguments into typed values or error
 * texts. During the parse a DuplicateFinder watches the parser's events and fills the result's
 * table of repeated keys while the value is built. That table takes effect later, when
 * find_argument is asked for a key listed in it. The decode overloads return a detail text, which
 * their callers wrap with the command and key into an ArgumentError; parsing reports through its
 * result instead.
 */
#include "bridge/arguments.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace morvo::bridge {

namespace {

std::string type_detail(std::string_view expected, const Json& value) {
  std::string text = "type must be ";
  text += expected;
  text += ", but is ";
  text += value.type_name();
  return text;
}

// Thrown out of the parser at the first container nested deeper than kMaxArgumentDepth, so that
// no deeper value is ever built: copying, comparing or dumping one recurses once per level.
struct TooDeep {
  std::string top_key;
};

// Follows the parser's events to find, per top-level key, an object key given twice anywhere
// inside its value. Objects and arrays nest; only objects have keys.
class DuplicateFinder {
 public:
  explicit DuplicateFinder(DuplicateKeys& found) : found_(found) {}

  // `depth` is the number of containers open around the event.
  bool on_event(int depth, Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // The container being opened is not yet counted in `depth`: the outermost arrives with 0,
        // the 64th with 63, and the 65th, arriving with 64, is refused. Returning false would only
        // discard the value and parse on, so throwing is what stops the parser.
        if (depth >= kMaxArgumentDepth) throw TooDeep{top_key_};
        containers_.push_back(Container{true, {}});
        break;
      case Json::parse_event_t::array_start:
        if (depth >= kMaxArgumentDepth) throw TooDeep{top_key_};
        containers_.push_back(Container{false, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!containers_.empty()) containers_.pop_back();
        break;
      case Json::parse_event_t::key:
        on_key(parsed.get_ref<const std::string&>());
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;  // keep every value
  }

 private:
  struct Container {
    bool is_object;
    // Keys seen so far in this one container; the same name in a sibling or nested object is no
    // repeat.
    std::set<std::string, std::less<>> keys;
  };

  void on_key(const std::string& key) {
    // Only the arguments of an object have top-level keys to blame.
    if (containers_.empty() || !containers_.front().is_object || !containers_.back().is_object)
      return;
    // Only a key directly in the arguments object moves the blame; repeats further in are charged
    // to the last one set here.
    if (containers_.size() == 1) top_key_ = key;
    // For {"a": {"x": 1, "x": 2}} the second x fails to insert, and a maps to x. A repeated
    // top-level key maps to itself. try_emplace keeps the first repeat found under each top-level
    // key.
    if (!containers_.back().keys.insert(key).second) found_.try_emplace(top_key_, key);
  }

  DuplicateKeys& found_;
  std::vector<Container> containers_;
  std::string top_key_;
};

// A value as it appears in an error text: its JSON, cut short when long, so that a page cannot
// make a reply as big as what it sent.
std::string short_dump(const Json& value) {
  constexpr std::size_t kMaxChars = 80;
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kMaxChars) {
    text.resize(kMaxChars);
    text += "...";
  }
  return text;
}

// A JSON number that is whole and within [Min, Max]; a float far outside the range (1e300) must
// never reach the integer conversion, which would be undefined behaviour.
template <class Int>
bool whole_number_in_range(const Json& value, Int& out) {
  constexpr auto kMin = std::numeric_limits<Int>::min();
  constexpr auto kMax = std::numeric_limits<Int>::max();
  // Unsigned has to be tested first: is_number_integer is also true for unsigned values, and
  // reading one above the signed 64-bit maximum as int64 would change it.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) return false;
    out = static_cast<Int>(number);
    return true;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < static_cast<std::int64_t>(kMin) || number > static_cast<std::int64_t>(kMax)) {
      return false;
    }
    out = static_cast<Int>(number);
    return true;
  }
  const double number = value.get<double>();
  // The negated in-range test also refuses NaN, for which both comparisons are false. The bounds
  // of the 32-bit types decoded here are exact in a double. 3.0 passes and becomes 3, while 2.5
  // fails the floor test.
  if (!(number >= static_cast<double>(kMin) && number <= static_cast<double>(kMax)) ||
      std::floor(number) != number) {
    return false;
  }
  out = static_cast<Int>(number);
  return true;
}

}  // namespace

ParsedArguments parse_arguments(std::string_view command, std::string_view text) {
  ParsedArguments result;
  DuplicateFinder finder(result.duplicate_keys);
  try {
    result.value = Json::parse(text.begin(), text.end(),
                               [&finder](int depth, Json::parse_event_t event, Json& parsed) {
                                 return finder.on_event(depth, event, parsed);
                               });
  } catch (const Json::exception& e) {
    result.value = nullptr;
    // The finder writes straight into the result, so a parse that breaks off can leave entries
    // behind.
    result.duplicate_keys.clear();
    result.error = e.what();
  } catch (const TooDeep& too_deep) {
    result.value = nullptr;
    result.duplicate_keys.clear();
    result.too_deep = true;
    const std::string detail =
        "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels";
    // When the outermost container is an array, on_key records no top-level key, so the text can
    // name only the command.
    result.error = too_deep.top_key.empty()
                       ? "the arguments of command `" + std::string(command) + "` are " + detail
                       : invalid_args_text(command, too_deep.top_key, detail);
  }
  return result;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " expected a value for key ";
  text += key;
  text += " but the IPC call used a bytes payload";
  return text;
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

std::string state_missing_text(std::string_view command, std::string_view parameter) {
  std::string text = "managed state `";
  text += parameter;
  text += "` is not registered for command `";
  text += command;
  text += "`";
  return text;
}

std::string command_not_found_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not found";
  return text;
}

namespace detail {

const Json* find_argument(const Request& request, std::string_view key) {
  const Json* args = std::get_if<Json>(&request.body);
  if (args == nullptr) throw ArgumentError(bytes_payload_text(request.name, key));
  // Arguments that are not an object, such as null or an array, count as lacking the key: a
  // required argument then gives the missing-key error and an optional one is absent.
  if (!args->is_object()) return nullptr;
  auto it = args->find(key);
  if (it == args->end()) return nullptr;
  // Checked only for the key asked for, so a repeat under another key does not fail this lookup.
  if (auto dup = request.duplicate_keys.find(key); dup != request.duplicate_keys.end()) {
    throw ArgumentError(
        invalid_args_text(request.name, key, "duplicate key `" + dup->second + "`"));
  }
  // Points into the request's body, so it is valid only while the request lives unchanged.
  return &*it;
}

std::optional<std::string> decode(const Json& value, bool& out) {
  if (!value.is_boolean()) return type_detail("boolean", value);
  out = value.get<bool>();
  return std::nullopt;
}

std::optional<std::string> decode(const Json& value, std::string& out) {
  if (!value.is_string()) return type_detail("string", value);
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> decode(const Json& value, float& out) {
  if (!value.is_number()) return type_detail("number", value);
  out = static_cast<float>(value.get<double>());
  return std::nullopt;
}

std::optional<std::string> decode(const Json& value, int& out) {
  if (!value.is_number()) return type_detail("number", value);
  if (whole_number_in_range(value, out)) return std::nullopt;
  return "number " + value.dump() + " is not a 32-bit integer";
}

std::optional<std::string> decode(const Json& value, std::uint32_t& out) {
  if (!value.is_number()) return type_detail("number", value);
  if (whole_number_in_range(value, out)) return std::nullopt;
  return "number " + value.dump() + " is not an unsigned 32-bit integer";
}

// A full copy, recursing once per nesting level; kMaxArgumentDepth bounds that for parsed
// arguments.
std::optional<std::string> decode(const Json& value, Json& out) {
  out = value;
  return std::nullopt;
}

}  // namespace detail

std::shared_ptr<Channel> channel_argument(const Request& request, std::string_view key) {
  const Json* value = detail::find_argument(request, key);
  if (value == nullptr) throw ArgumentError(missing_key_text(request.name, key));
  // The order matters: the const operator[] requires the key to exist, which contains has
  // established by then. The unsigned test refuses -1 and 1.0, and a null value fails as a bad
  // shape, not as a missing key.
  const bool well_formed = value->is_object() && value->size() == 1 &&
                           value->contains("__channel__") &&
                           (*value)["__channel__"].is_number_unsigned();
  if (!well_formed) {
    throw ArgumentError(invalid_args_text(
        request.name, key,
        "expected a channel reference {\"__channel__\": <number>}, got " + short_dump(*value)));
  }
  // A request without a resolver gets the same answer as an id the resolver does not know.
  std::shared_ptr<Channel> channel = request.channels ? request.channels->resolve(*value) : nullptr;
  if (!channel) {
    throw ArgumentError(
        invalid_args_text(request.name, key, "unknown channel " + (*value)["__channel__"].dump()));
  }
  return channel;
}

}  // namespace morvo::bridge
