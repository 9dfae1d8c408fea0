#pragma once
// Names for the threads the program starts, so that a per-thread CPU table (top -H, the call CPU
// bench, /proc/<pid>/task/*/comm) says what each one is instead of repeating the program's name.
// Linux keeps 15 characters of a name; longer ones are cut here rather than refused.
//
// A new thread starts with its creator's name. InheritedThreadName uses that for threads a
// library starts on our behalf without a hook to name them (asio's thread pool): the creating
// thread carries the name while they are made and gets its own back afterwards.

#include <pthread.h>

#include <array>
#include <string_view>

namespace morvo::async {

inline constexpr std::size_t kThreadNameChars = 15;

inline void name_this_thread(std::string_view name) {
  std::array<char, kThreadNameChars + 1> cut{};
  name.copy(cut.data(), kThreadNameChars);
  ::pthread_setname_np(::pthread_self(), cut.data());
}

class InheritedThreadName {
 public:
  explicit InheritedThreadName(std::string_view name) {
    had_name_ = ::pthread_getname_np(::pthread_self(), previous_.data(), previous_.size()) == 0;
    name_this_thread(name);
  }
  ~InheritedThreadName() {
    if (had_name_) ::pthread_setname_np(::pthread_self(), previous_.data());
  }
  InheritedThreadName(const InheritedThreadName&) = delete;
  InheritedThreadName& operator=(const InheritedThreadName&) = delete;

 private:
  std::array<char, kThreadNameChars + 1> previous_{};
  bool had_name_ = false;
};

}  // namespace morvo::async
