#pragma once

// A scriptable loopback capture for tests: it stands in for the system's capture device. A test
// keeps the FakeLoopbackSystem, hands `open()` to the code under test (which calls it on its own
// capture thread) and scripts the activation, the packets and the failures from its own thread.
// The real rules hold: packets stay valid until released, wait_packet returns once a packet is
// pending or its time-out passed (measured on the fake's own clock when the activation or the
// packets are scripted to wait), and nothing is delivered after stop().

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/loopback_capture.h"

namespace morvo::platform::audio::fake {

struct FakePacket {
  std::vector<std::int16_t> samples;  // frames * 2 values (ignored when silent or null_data)
  std::size_t frames = 0;
  bool silent = false;
  bool null_data = false;  // delivered with a null pointer
};

class FakeLoopbackSystem : public std::enable_shared_from_this<FakeLoopbackSystem> {
 public:
  enum class Activation { Completes, Never };

  // --- scripting (any thread)
  void set_activation(Activation activation);
  void fail_start(LoopbackError error);
  // The n-th next_packet call (counting from 1) fails with this error.
  void fail_next_packet_call(int n, LoopbackError error);
  void fail_release(LoopbackError error);
  void push_packet(FakePacket packet);
  // Runs on the capture thread at every next_packet call with the call's number (from 1).
  void on_next_packet(std::function<void(int)> hook);

  // --- for the code under test: makes the capture (one per system).
  [[nodiscard]] std::unique_ptr<LoopbackCapture> open();

  // --- observation
  // Every time-out passed to wait_packet, in order.
  [[nodiscard]] std::vector<std::chrono::milliseconds> packet_waits() const;
  // Time the fake's clock moved while the capture waited for an activation that never came.
  [[nodiscard]] std::chrono::milliseconds activation_waited() const;
  // What happened to the capture, in order: "open", "start", "release <frames>", "stop",
  // "destroyed".
  [[nodiscard]] std::vector<std::string> log() const;
  // Appends an entry to the log (tests put their own observations in line).
  void note(std::string entry);
  [[nodiscard]] std::size_t pending_packets() const;

 private:
  friend class FakeLoopbackCapture;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Activation activation_ = Activation::Completes;   // guarded by mutex_
  std::optional<LoopbackError> start_error_;        // guarded by mutex_
  std::optional<LoopbackError> release_error_;      // guarded by mutex_
  int failing_call_ = 0;                            // guarded by mutex_
  LoopbackError next_packet_error_;                 // guarded by mutex_
  int next_packet_calls_ = 0;                       // guarded by mutex_
  std::function<void(int)> hook_;                   // guarded by mutex_ (called outside it)
  std::deque<FakePacket> packets_;                  // guarded by mutex_
  std::vector<std::chrono::milliseconds> waits_;    // guarded by mutex_
  std::chrono::milliseconds activation_waited_{0};  // guarded by mutex_
  std::vector<std::string> log_;                    // guarded by mutex_
  bool stopped_ = false;                            // guarded by mutex_
};

}  // namespace morvo::platform::audio::fake
