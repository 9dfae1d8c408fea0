/*
 * Plays back a scripted loopback capture. FakeLoopbackCapture forwards its calls to a shared
 * FakeLoopbackSystem, which keeps the packet queue, the scripted errors, the call counter and the
 * log behind one mutex, so a test thread and a capture thread can work at once. A packet enters
 * through push_packet, moves into the capture in next_packet and is dropped by release_packet.
 */
#include "platform/audio/fake/fake_loopback_capture.h"

#include <utility>

namespace morvo::platform::audio::fake {

// Shares ownership of the system, so the script stays alive until the capture is destroyed, even
// if the test lets go of it first.
class FakeLoopbackCapture final : public LoopbackCapture {
 public:
  explicit FakeLoopbackCapture(std::shared_ptr<FakeLoopbackSystem> system)
      : system_(std::move(system)) {
    system_->note("open");
  }
  ~FakeLoopbackCapture() override { system_->note("destroyed"); }

  bool wait_activated(std::chrono::milliseconds timeout) override {
    std::lock_guard lock(system_->mutex_);
    if (system_->activation_ == FakeLoopbackSystem::Activation::Completes) return true;
    system_->activation_waited_ += timeout;  // the fake's clock runs through the whole wait
    return false;
  }

  LoopbackStatus start() override {
    std::lock_guard lock(system_->mutex_);
    // Written straight to log_, because note() would lock mutex_ a second time and deadlock.
    system_->log_.push_back("start");
    return system_->start_error_;
  }

  void wait_packet(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(system_->mutex_);
    system_->waits_.push_back(timeout);
    // Real time, but short: tests push packets from their own thread and wake this wait.
    system_->changed_.wait_for(lock, timeout, [this] { return !system_->packets_.empty(); });
  }

  // The call number is taken under the lock, but the hook runs outside it and may therefore push
  // packets or add notes, which this same call then sees. After fail_next_packet_call(2, e), call
  // 1 can deliver a packet, while call 2 returns e and leaves `packet` and the queue untouched.
  LoopbackStatus next_packet(LoopbackPacket& packet) override {
    int call = 0;
    std::function<void(int)> hook;
    {
      std::lock_guard lock(system_->mutex_);
      call = ++system_->next_packet_calls_;
      hook = system_->hook_;
    }
    if (hook) hook(call);
    std::lock_guard lock(system_->mutex_);
    if (call == system_->failing_call_) return system_->next_packet_error_;
    packet = LoopbackPacket{};
    if (system_->stopped_ || system_->packets_.empty()) return std::nullopt;
    // current_ keeps the samples alive, as `packet` carries only a pointer into them; the next
    // delivery or release_packet ends that pointer's validity.
    current_ = std::move(system_->packets_.front());
    system_->packets_.pop_front();
    packet.frames = current_.frames;
    packet.silent = current_.silent;
    packet.samples = current_.null_data ? nullptr : current_.samples.data();
    return std::nullopt;
  }

  LoopbackStatus release_packet(std::size_t frames) override {
    std::lock_guard lock(system_->mutex_);
    system_->log_.push_back("release " + std::to_string(frames));
    // The packet is dropped even when a scripted release error is returned.
    current_ = FakePacket{};  // the samples handed out are gone now
    return system_->release_error_;
  }

  void stop() override {
    std::lock_guard lock(system_->mutex_);
    system_->stopped_ = true;
    system_->log_.push_back("stop");
  }

 private:
  const std::shared_ptr<FakeLoopbackSystem> system_;
  FakePacket current_;
};

void FakeLoopbackSystem::set_activation(Activation activation) {
  std::lock_guard lock(mutex_);
  activation_ = activation;
}

void FakeLoopbackSystem::fail_start(LoopbackError error) {
  std::lock_guard lock(mutex_);
  start_error_ = std::move(error);
}

void FakeLoopbackSystem::fail_next_packet_call(int n, LoopbackError error) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1, so 0 matches no call; a later request replaces this one.
  failing_call_ = n;
  next_packet_error_ = std::move(error);
}

void FakeLoopbackSystem::fail_release(LoopbackError error) {
  std::lock_guard lock(mutex_);
  release_error_ = std::move(error);
}

void FakeLoopbackSystem::push_packet(FakePacket packet) {
  {
    std::lock_guard lock(mutex_);
    packets_.push_back(std::move(packet));
  }
  changed_.notify_all();
}

void FakeLoopbackSystem::on_next_packet(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::unique_ptr<LoopbackCapture> FakeLoopbackSystem::open() {
  // The system must already be owned by a shared_ptr, or shared_from_this throws.
  return std::make_unique<FakeLoopbackCapture>(shared_from_this());
}

std::vector<std::chrono::milliseconds> FakeLoopbackSystem::packet_waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::chrono::milliseconds FakeLoopbackSystem::activation_waited() const {
  std::lock_guard lock(mutex_);
  return activation_waited_;
}

std::vector<std::string> FakeLoopbackSystem::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FakeLoopbackSystem::note(std::string entry) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(entry));
}

std::size_t FakeLoopbackSystem::pending_packets() const {
  std::lock_guard lock(mutex_);
  return packets_.size();
}

}  // namespace morvo::platform::audio::fake
