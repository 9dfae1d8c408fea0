#pragma once
// The keys the pages want watched, shared by hotkeys_watch (main thread) and the push-to-talk
// polling thread. The polling thread holds the lock only to compare and store key states.

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvo::ptt {

struct WatchedKey {
  std::string id;  // the binding id from the page ("ptt", "mute", "deafen", ...)
  int virtual_key = 0;
  bool pressed = false;  // the key's state at the last poll
};

class WatchList {
 public:
  // Whether keys can be read at all on this machine; set once by the polling thread's start.
  // Until then (and for good when no keyboard can be opened) every binding is unsupported.
  void set_keys_readable(bool readable);
  bool keys_readable() const;

  // Replaces the whole list; the old records and their states are dropped without events.
  void replace(std::vector<WatchedKey> keys);

  // Runs `visit` on the records under the lock; returns how many records there are.
  template <class Visit>
  std::size_t with_keys(Visit&& visit) {
    std::lock_guard lock(mutex_);
    visit(keys_);
    return keys_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<WatchedKey> keys_;
  bool keys_readable_ = false;
};

// One binding of the hotkeys_watch command: [id, code name].
struct Binding {
  std::string id;
  std::string code;
  friend bool operator==(const Binding&, const Binding&) = default;
};

enum class BindingStatus { Ok, Unsupported };

// The reply element for one binding: [id, "ok" | "unsupported"].
struct BindingResult {
  std::string id;
  BindingStatus status;
  friend bool operator==(const BindingResult&, const BindingResult&) = default;
};
void to_json(nlohmann::json& out, const BindingResult& result);

// Decodes the `bindings` argument: a list of [text, text] pairs. On failure, the decoder's
// detail text for the invalid-arguments reply.
struct BindingsError {
  std::string detail;
};
std::variant<std::vector<Binding>, BindingsError> decode_bindings(const nlohmann::json& value);

// Maps every binding and replaces the watch list with the supported ones, in order (duplicate
// ids and shared keys are all kept). Returns one result per binding, in input order. When keys
// cannot be read on this machine every binding is unsupported and the list is emptied.
std::vector<BindingResult> hotkeys_watch(WatchList& watched, const std::vector<Binding>& bindings);

}  // namespace morvo::ptt
