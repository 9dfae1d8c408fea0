#pragma once
// A call harness on virtual time: the voice commands registered on a real dispatcher, run by a
// TestRuntime, over a fake room client (stands in for the media server connection), a fake
// process-priority backend (stands in for the system scheduler), a fake audio host (stands in
// for the sound server), a no-op audio processing module and a playback starter that records
// instead of opening a device.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "bridge/dispatcher.h"
#include "bridge/fake_shell_handle.h"
#include "platform/apm/fake/no_op_audio_processor.h"
#include "platform/audio/fake/fake_audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/room/fake/fake_room.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/commands_voice.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine::testing {

using namespace std::chrono_literals;
using bridge::Json;

// Stands in for the page's onEvent channel; safe to send to from any thread.
class RecordingChannel final : public bridge::Channel {
 public:
  void send(Json message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  void send_bytes(bridge::Bytes) override {}
  [[nodiscard]] std::vector<Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages whose "type" is `type`.
  [[nodiscard]] std::vector<Json> of_type(const std::string& type) const {
    std::vector<Json> out;
    for (auto& m : messages()) {
      if (m.value("type", "") == type) out.push_back(m);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
};

// Stands in for the page's channel table: every id resolves to its own recording channel.
class Channels final : public bridge::ChannelResolver {
 public:
  std::shared_ptr<bridge::Channel> resolve(const Json& reference) override {
    return get(reference.at("__channel__").get<int>());
  }
  std::shared_ptr<RecordingChannel> get(int id) {
    std::lock_guard lock(mutex_);
    auto& channel = channels_[id];
    if (!channel) channel = std::make_shared<RecordingChannel>();
    return channel;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<RecordingChannel>> channels_;
};

// Records the configurations the echo path asked for.
struct ProcessingLog {
  std::mutex mutex;
  std::vector<platform::apm::Config> configs;
  platform::apm::AudioProcessorFactory factory() {
    return [this](const platform::apm::Config& config) {
      std::lock_guard lock(mutex);
      configs.push_back(config);
      return platform::apm::CreateResult::success(
          std::make_unique<platform::apm::NoOpAudioProcessor>());
    };
  }
};

// Counts playback thread starts; throws like a failed thread start when told to.
struct PlaybackLog {
  std::mutex mutex;
  int starts = 0;
  bool fail = false;
  PlaybackStarter starter() {
    return [this](platform::audio::AudioHost&, PlaybackOutputArgs) {
      std::lock_guard lock(mutex);
      if (fail) throw std::runtime_error("Resource temporarily unavailable");
      ++starts;
      return CallThread();
    };
  }
};

// One command in flight: its answers (exactly one expected).
struct Pending {
  std::shared_ptr<bridge::testing::ReplyLog> log = std::make_shared<bridge::testing::ReplyLog>();
  [[nodiscard]] bool answered() const { return !log->answers().empty(); }
  [[nodiscard]] bridge::ReplyValue answer() const {
    auto answers = log->answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? bridge::ReplyValue::failure("no answer") : answers.front();
  }
};

class VoiceFixture : public ::testing::Test {
 protected:
  VoiceFixture()
      : channels(std::make_shared<Channels>()),
        engine(std::make_shared<VoiceEngine>(VoiceServices{
            audio, rooms, priority, processing.factory(), playback.starter(), runtime.executor()})),
        dispatcher(app, runtime.executor()) {
    app.states().manage(engine);
    register_voice_commands(dispatcher);
  }

  // Tasks parked on a room's event stream are woken when the room lets its stream go; that must
  // happen while the runtime still runs, so every room is ended and every task let finish here.
  ~VoiceFixture() override {
    for (const auto& room : rooms.rooms()) {
      room->set_close_behavior(platform::room::FakeRoom::CloseBehavior::Complete);
      room->release_closes();
      room->disconnect(platform::room::DisconnectReason::ClientInitiated);
    }
    runtime.block_on(voice_disconnect(*engine));
    runtime.advance(3s);
    runtime.run_ready();
  }

  // Dispatches a command with these JSON arguments (text) and runs what is ready.
  Pending send(const std::string& name, const std::string& args = "{}") {
    Pending pending;
    EXPECT_TRUE(dispatcher.dispatch_command(
        bridge::testing::make_request(name, args, *pending.log, channels)));
    runtime.run_ready();
    return pending;
  }

  // voice_connect with the onEvent channel `channel`.
  Pending connect(int channel = 1, const std::string& extra = "") {
    return send("voice_connect", R"({"url":"wss://media.test","token":"tok-)" +
                                     std::to_string(channel) + R"(","onEvent":{"__channel__":)" +
                                     std::to_string(channel) + "}" + extra + "}");
  }

  // Advances virtual time in 10 ms steps until `done` holds or `limit` has passed; returns the
  // virtual time it took.
  template <class Pred>
  async::Duration run_until(Pred done, async::Duration limit = 10s) {
    const auto start = runtime.now();
    runtime.run_ready();
    while (!done() && runtime.now() - start < limit) {
      runtime.advance(10ms);
      runtime.run_ready();
    }
    return runtime.now() - start;
  }

  SharedVoiceSession session() { return runtime.block_on(current_session(*engine)); }
  std::size_t live_calls() {
    auto held = priority.lock_active_sessions();
    return held.count();
  }

  platform::audio::fake::FakeAudioHost audio;  // stands in for the sound server
  platform::FakeProcessPriority process;
  CallPriority priority{process};
  platform::room::FakeRoomClient rooms;
  ProcessingLog processing;
  PlaybackLog playback;
  std::shared_ptr<Channels> channels;
  bridge::testing::FakeShellHandle app;
  async::TestRuntime runtime;
  std::shared_ptr<VoiceEngine> engine;
  bridge::Dispatcher dispatcher;
};

}  // namespace morvo::voice_engine::testing
