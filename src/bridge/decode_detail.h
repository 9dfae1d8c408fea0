#pragma once
// The detail text of an argument whose JSON value has the wrong kind, in the form the argument
// decoder's messages use ("invalid type: integer `86`, expected a string"). Header-only so the
// areas that decode their own structured arguments (tray entries, key bindings) share it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvo::bridge {

// Names the JSON kind found where another was expected.
inline std::string json_kind_name(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Kind::string:
      return "string " + value.dump();
    case Kind::number_integer:
    case Kind::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Kind::number_float:
      return "floating point `" + value.dump() + "`";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    default:
      return "value";
  }
}

inline std::string invalid_type_detail(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + json_kind_name(value) + ", expected " + std::string(expected);
}

}  // namespace morvo::bridge
