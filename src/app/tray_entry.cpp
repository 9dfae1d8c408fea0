#include "app/tray_entry.h"

#include <string_view>

namespace morvo::app {
namespace {

using Json = nlohmann::json;

// Names the JSON kind found where another was expected, as the decoder's messages do.
std::string kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

DecodeError invalid_type(const Json& value, std::string_view expected) {
  return DecodeError{"invalid type: " + kind_of(value) + ", expected " + std::string(expected)};
}

}  // namespace

std::variant<Entry, DecodeError> decode_entry(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Entry");
  Entry entry;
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
