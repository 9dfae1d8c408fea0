/*
 * Turns parsed JSON into Entry values, stopping at the first fault found. decode_entries runs
 * decode_entry on each array item in order, so one malformed item discards the whole list. Both
 * return a variant of result or DecodeError, and callers must check which one they hold.
 */
#include "app/tray_entry.h"

#include "bridge/decode_detail.h"

#include <string_view>

namespace morvo::app {
namespace {

using Json = nlohmann::json;

DecodeError invalid_type(const Json& value, std::string_view expected) {
  return DecodeError{bridge::invalid_type_detail(value, expected)};
}

}  // namespace

std::variant<Entry, DecodeError> decode_entry(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Entry");
  Entry entry;
  // Required keys are checked in this order, so an empty object reports the missing `id`, not
  // `label`.
  for (const char* key : {"id", "label"}) {
    auto it = value.find(key);
    if (it == value.end()) return DecodeError{std::string("missing field `") + key + "`"};
    if (!it->is_string()) return invalid_type(*it, "a string");
    (std::string_view(key) == "id" ? entry.id : entry.label) = it->get<std::string>();
  }
  if (auto it = value.find("enabled"); it != value.end()) {
    if (!it->is_boolean()) return invalid_type(*it, "a boolean");
    entry.enabled = it->get<bool>();
  }
  // A null `checked` counts as absent and leaves a plain item, whereas a null `enabled` above is a
  // type error.
  if (auto it = value.find("checked"); it != value.end() && !it->is_null()) {
    if (!it->is_boolean()) return invalid_type(*it, "a boolean");
    entry.checked = it->get<bool>();
  }
  return entry;
}

std::variant<std::vector<Entry>, DecodeError> decode_entries(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<Entry> entries;
  entries.reserve(value.size());
  for (const Json& item : value) {
    auto decoded = decode_entry(item);
    if (auto* error = std::get_if<DecodeError>(&decoded)) return std::move(*error);
    entries.push_back(std::move(std::get<Entry>(decoded)));
  }
  return entries;
}

}  // namespace morvo::app
