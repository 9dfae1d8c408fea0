#pragma once

#include <array>
#include <cassert>
#include <cstddef>

namespace morvo::audio {

// A first-in first-out list of at most N values that drops its oldest value when a new one
// arrives while full. Fixed storage: pushing never allocates. Index 0 is the oldest value.
template <typename T, std::size_t N>
class BoundedHistory {
 public:
  void push_back(const T& value) {
    values_[(start_ + size_) % N] = value;
    if (size_ < N) {
      ++size_;
    } else {
      start_ = (start_ + 1) % N;
    }
  }
  void clear() {
    start_ = 0;
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  const T& operator[](std::size_t i) const {
    assert(i < size_);
    return values_[(start_ + i) % N];
  }
  const T& back() const { return (*this)[size_ - 1]; }

 private:
  std::array<T, N> values_{};
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

}  // namespace morvo::audio
