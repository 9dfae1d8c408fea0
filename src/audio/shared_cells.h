#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace morvo::audio {

// The small shared cells of a call. Each is a handle: copies share one cell, so the session and
// every thread of the call can hold their own copy. Loads and stores are lock-free except for
// DeviceSlot, whose lock is held only to copy the name.

// A shared atomic flag that is set once and never cleared. The two uses are distinct types so
// that one cannot be passed for the other.
template <typename Tag>
class SharedFlag {
 public:
  SharedFlag() : set_(std::make_shared<std::atomic<bool>>(false)) {}
  void set() const { set_->store(true, std::memory_order_release); }
  bool is_set() const { return set_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> set_;
};

// Set when the call (or the microphone test) is over; every thread and task of it ends on it.
using StopFlag = SharedFlag<struct StopFlagTag>;

// Set by a stream's error callback when the stream must be reopened. A fresh flag per opened
// stream; once set it stays set for that stream.
using StreamErrorFlag = SharedFlag<struct StreamErrorFlagTag>;

// A 32-bit float kept as its bit pattern in an atomic word: plain loads and stores, no
// read-modify-write. NaN and infinities round-trip unchanged.
class SharedF32 {
 public:
  explicit SharedF32(float initial = 0.0f)
      : bits_(std::make_shared<std::atomic<std::uint32_t>>(std::bit_cast<std::uint32_t>(initial))) {
  }
  float load() const { return std::bit_cast<float>(bits_->load(std::memory_order_relaxed)); }
  void store(float value) const {
    bits_->store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
  }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> bits_;
};

// The device a call wants: a name, or absent for the system default.
class DeviceSlot {
 public:
  explicit DeviceSlot(std::optional<std::string> name = std::nullopt)
      : cell_(std::make_shared<Cell>(std::move(name))) {}

  // A copy of the wanted name (absent = system default); a short lock.
  std::optional<std::string> selected_name() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->name;
  }
  // Whether the wanted name equals `name`, compared under the lock without copying (the capture
  // loop asks this every wait and must not allocate).
  bool is_selected(const std::optional<std::string>& name) const {
    std::lock_guard lock(cell_->mutex);
    return cell_->name == name;
  }
  void set(std::optional<std::string> name) const {
    std::lock_guard lock(cell_->mutex);
    cell_->name = std::move(name);
  }

 private:
  struct Cell {
    explicit Cell(std::optional<std::string> n) : name(std::move(n)) {}
    std::mutex mutex;
    std::optional<std::string> name;
  };
  std::shared_ptr<Cell> cell_;
};

// The device-loop name for DeviceSlot::selected_name.
inline std::optional<std::string> selected_device_name(const DeviceSlot& slot) {
  return slot.selected_name();
}

// A value behind its own mutex, shared by reference count (the halves of the echo canceller's
// reverse ring, the echo statistics, the processing module).
template <typename T>
struct Locked {
  template <typename... Args>
  explicit Locked(Args&&... args) : value(std::forward<Args>(args)...) {}
  std::mutex mutex;
  T value;
};

}  // namespace morvo::audio
