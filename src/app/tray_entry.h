#pragma once
// A tray menu entry as the pages describe it, and its decoding from the `entries` argument of
// tray_update: [{"id": text, "label": text, "enabled"?: bool, "checked"?: bool|null}, ...].
// Other keys are ignored. An empty id makes the line a separator.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvo::app {

struct Entry {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<bool> checked;  // present: a check item in that state; absent: a plain item

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The decoder's complaint about a malformed value, e.g. "missing field `label`" or
// "invalid type: number, expected a string for `id`". The caller wraps it into the
// invalid-arguments text of its command.
struct DecodeError {
  std::string detail;
};

// Decodes one entry object / the whole entries list. Duplicate keys cannot be seen in a parsed
// value: the argument parser rejects them before this runs.
std::variant<Entry, DecodeError> decode_entry(const nlohmann::json& value);
std::variant<std::vector<Entry>, DecodeError> decode_entries(const nlohmann::json& value);

}  // namespace morvo::app
