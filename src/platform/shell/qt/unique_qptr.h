#pragma once
// The sole owner of a QObject that something else (its parent, Qt itself) may delete first: the
// QPointer inside notices, and the holder then has nothing left to delete. Used where the order
// of deletion matters more than parent order gives (pages before views, every page before the
// web profile) or where there is no parent (top-level windows).

#include <QPointer>

namespace morvo::platform::shell {

template <class T>
class UniqueQPtr {
 public:
  UniqueQPtr() = default;
  explicit UniqueQPtr(T* object) : object_(object) {}
  UniqueQPtr(UniqueQPtr&& other) noexcept : object_(other.release()) {}
  UniqueQPtr& operator=(UniqueQPtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueQPtr(const UniqueQPtr&) = delete;
  UniqueQPtr& operator=(const UniqueQPtr&) = delete;
  ~UniqueQPtr() { reset(); }

  // Deletes the object, if it still exists, and takes `object` instead.
  void reset(T* object = nullptr) {
    T* old = object_.data();
    if (old == object) return;
    object_ = object;
    delete old;
  }
  // Gives up ownership without deleting; null when the object is gone.
  [[nodiscard]] T* release() {
    T* object = object_.data();
    object_ = nullptr;
    return object;
  }

  [[nodiscard]] T* get() const { return object_.data(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return !object_.isNull(); }

 private:
  QPointer<T> object_;
};

}  // namespace morvo::platform::shell
