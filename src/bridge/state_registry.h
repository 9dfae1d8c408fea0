#pragma once
// The shell's managed states: at most one shared value per type, registered by the setup hook
// and looked up by the dispatcher for the commands that declare them.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace morvo::bridge {

class StateRegistry {
 public:
  // Inserts the value unless one of this type is already registered; returns whether it did.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value of this type, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace morvo::bridge
