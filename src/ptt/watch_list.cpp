/*
 * Decodes the pages' key bindings and keeps the resulting list for the polling thread. A request
 * passes through decode_bindings, then hotkeys_watch, which maps the names and swaps in the new
 * list; each access to the list or the readable flag takes the same mutex.
 */
#include "ptt/watch_list.h"

#include "bridge/decode_detail.h"
#include "ptt/key_table.h"

namespace morvo::ptt {
namespace {

using Json = nlohmann::json;

}  // namespace

void WatchList::set_keys_readable(bool readable) {
  std::lock_guard lock(mutex_);
  keys_readable_ = readable;
}

bool WatchList::keys_readable() const {
  std::lock_guard lock(mutex_);
  return keys_readable_;
}

void WatchList::replace(std::vector<WatchedKey> keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
}

void to_json(Json& out, const BindingResult& result) {
  out = Json::array({result.id, result.status == BindingStatus::Ok ? "ok" : "unsupported"});
}

// All or nothing: the first bad element ends decoding with its error. An empty array is valid and
// gives no bindings, which makes hotkeys_watch clear the list.
std::variant<std::vector<Binding>, BindingsError> decode_bindings(const Json& value) {
  if (!value.is_array()) return BindingsError{bridge::invalid_type_detail(value, "a sequence")};
  std::vector<Binding> bindings;
  bindings.reserve(value.size());
  for (const Json& pair : value) {
    if (!pair.is_array())
      return BindingsError{bridge::invalid_type_detail(pair, "a tuple of size 2")};
    if (pair.size() != 2) {
      return BindingsError{"invalid length " + std::to_string(pair.size()) +
                           ", expected a tuple of size 2"};
    }
    for (const Json& text : pair) {
      if (!text.is_string()) return BindingsError{bridge::invalid_type_detail(text, "a string")};
    }
    bindings.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return bindings;
}

std::vector<BindingResult> hotkeys_watch(WatchList& watched, const std::vector<Binding>& bindings) {
  // Read once, so all bindings of one call are judged alike.
  bool readable = watched.keys_readable();
  std::vector<WatchedKey> keys;
  std::vector<BindingResult> results;
  results.reserve(bindings.size());
  for (const Binding& binding : bindings) {
    auto virtual_key = readable ? virtual_key_for_code(binding.code) : std::nullopt;
    // Records start as not pressed, so a key already held down is reported as down at the next
    // poll.
    if (virtual_key) keys.push_back({binding.id, *virtual_key, false});
    results.push_back({binding.id, virtual_key ? BindingStatus::Ok : BindingStatus::Unsupported});
  }
  // The list is built outside the lock and swapped in whole, so a poll sees either the old list or
  // the new one.
  watched.replace(std::move(keys));
  return results;
}

}  // namespace morvo::ptt
