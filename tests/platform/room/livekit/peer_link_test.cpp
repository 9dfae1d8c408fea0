// Two peer links in one process, one offering (with the publisher's data channel) and one
// answering, reach Connected over loopback once their candidates are exchanged; a mute never
// waits for a callback of the link in progress; none of libwebrtc's threads runs under real-time
// scheduling; bad input is refused rather than applied.

#include "platform/room/livekit/webrtc/peer_link.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "platform/room/livekit/webrtc/video_bridge.h"

#include "async/channel.h"
#include "async/runtime.h"
#include "async/time.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;

// Two links' candidate and state callbacks, each into a channel of its own, and the exchange that
// connects them over loopback.
struct LoopbackPair {
  async::Runtime runtime{{.worker_threads = 2}};
  // Each link's end of its channels: its callbacks send, the exchange receives.
  template <typename T>
  using Channel = std::pair<async::Sender<T>, async::Receiver<T>>;
  Channel<std::string> a_candidates = async::unbounded_channel<std::string>();
  Channel<std::string> b_candidates = async::unbounded_channel<std::string>();
  Channel<LinkState> a_states = async::unbounded_channel<LinkState>();
  Channel<LinkState> b_states = async::unbounded_channel<LinkState>();
  std::string offer_sdp;  // the offerer's last offer

  LinkCallbacks offerer_callbacks() { return callbacks_into(a_candidates.first, a_states.first); }
  LinkCallbacks answerer_callbacks() { return callbacks_into(b_candidates.first, b_states.first); }

  // Offer, answer, then trickle candidates both ways; true when both links reached Connected
  // within 10 s.
  bool connect(PeerLink& offerer, PeerLink& answerer) {
    return runtime.block_on(exchange(offerer, answerer));
  }

 private:
  static LinkCallbacks callbacks_into(async::Sender<std::string> candidates,
                                      async::Sender<LinkState> states) {
    return LinkCallbacks{[c = std::move(candidates)](std::string candidate) mutable {
                           c.send(std::move(candidate));
                         },
                         [s = std::move(states)](LinkState state) mutable { s.send(state); }};
  }

  async::Task<bool> exchange(PeerLink& offerer, PeerLink& answerer) {
    auto offer = co_await offerer.offer(false);
    EXPECT_EQ(offer.index(), 0u) << std::get<1>(offer);
    if (offer.index() != 0) co_return false;
    offer_sdp = std::get<0>(offer);
    auto answer = co_await answerer.answer(offer_sdp);
    EXPECT_EQ(answer.index(), 0u);
    if (answer.index() != 0) co_return false;
    auto accepted = co_await offerer.accept_answer(std::get<0>(answer));
    EXPECT_EQ(accepted.index(), 0u);
    if (accepted.index() != 0) co_return false;
    bool a_connected = false;
    bool b_connected = false;
    for (int round = 0; round < 1000 && !(a_connected && b_connected); ++round) {
      while (auto candidate = a_candidates.second.try_recv())
        EXPECT_TRUE(answerer.add_candidate(*candidate)) << *candidate;
      while (auto candidate = b_candidates.second.try_recv())
        EXPECT_TRUE(offerer.add_candidate(*candidate)) << *candidate;
      while (auto state = a_states.second.try_recv())
        a_connected = a_connected || *state == LinkState::Connected;
      while (auto state = b_states.second.try_recv())
        b_connected = b_connected || *state == LinkState::Connected;
      co_await async::sleep_for(10ms);
    }
    co_return a_connected&& b_connected;
  }
};

TEST(PeerLinkLoopback, OfferAnswerAndCandidatesConnectBothSides) {
  LoopbackPair pair;
  std::string error;
  auto offerer = PeerLink::create({.with_data_channel = true}, pair.offerer_callbacks(), error);
  ASSERT_NE(offerer, nullptr) << error;
  auto answerer = PeerLink::create({}, pair.answerer_callbacks(), error);
  ASSERT_NE(answerer, nullptr) << error;

  EXPECT_TRUE(pair.connect(*offerer, *answerer));
  EXPECT_NE(pair.offer_sdp.find("m=application"), std::string::npos);
  EXPECT_EQ(offerer->state(), LinkState::Connected);
  EXPECT_EQ(answerer->state(), LinkState::Connected);
}

// The connection changes state while another thread mutes the link's track: the state callback
// (on libwebrtc's signalling thread) must not keep the mute waiting. A mute that waited for the
// callback, or for the signalling thread the callback occupies, would hang the caller for as long
// as the callback runs, and for good when the callback waits for that caller.
TEST(PeerLinkMute, NeverWaitsForACallbackOfTheLinkInProgress) {
  LoopbackPair pair;
  std::atomic<PeerLink*> muted_link{nullptr};
  std::atomic<int> mutes_in_callback{0};
  std::atomic<int> mutes_returned{0};
  std::mutex muters_mutex;
  std::vector<std::thread> muters;  // guarded by muters_mutex
  LinkCallbacks callbacks = pair.offerer_callbacks();
  callbacks.on_state = [&, forward = std::move(callbacks.on_state)](LinkState state) {
    PeerLink* link = muted_link.load();
    if (link != nullptr && mutes_in_callback < 3) {
      ++mutes_in_callback;
      auto returned = std::make_shared<std::promise<void>>();
      auto done = returned->get_future();
      std::unique_lock lock(muters_mutex);
      muters.emplace_back([link, returned, enabled = mutes_in_callback % 2 == 0] {
        link->set_track_enabled("mic", enabled);
        returned->set_value();
      });
      lock.unlock();
      if (done.wait_for(5s) == std::future_status::ready) ++mutes_returned;
    }
    forward(state);
  };
  std::string error;
  auto offerer = PeerLink::create({}, std::move(callbacks), error);
  ASSERT_NE(offerer, nullptr) << error;
  auto answerer = PeerLink::create({}, pair.answerer_callbacks(), error);
  ASSERT_NE(answerer, nullptr) << error;
  WebRtcAudioSource source(48000, 1);
  ASSERT_TRUE(offerer->add_audio_track(source, "mic", "stream", error)) << error;
  muted_link = offerer.get();

  const bool connected = pair.connect(*offerer, *answerer);
  muted_link = nullptr;
  EXPECT_TRUE(connected);
  std::vector<std::thread> started;
  {
    std::lock_guard lock(muters_mutex);
    started.swap(muters);
  }
  for (auto& thread : started) thread.join();
  EXPECT_GT(mutes_in_callback.load(), 0);
  EXPECT_EQ(mutes_returned.load(), mutes_in_callback.load());
}

// Whether this process may put a thread under real-time scheduling (root, or a user given
// real-time priority): only then could libwebrtc's threads get it.
bool real_time_scheduling_allowed() {
  bool allowed = false;
  std::thread probe([&allowed] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return allowed;
}

// The ids and names of the process's threads that run under real-time scheduling.
std::vector<std::string> real_time_threads() {
  std::vector<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const int tid = std::stoi(task.path().filename().string());
    const int policy = ::sched_getscheduler(tid);
    if (policy != SCHED_FIFO && policy != SCHED_RR) continue;
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    found.push_back(std::to_string(tid) + " " + name);
  }
  return found;
}

// libwebrtc's task queues ask for real-time threads, and the VP8 encoder's workers, started from
// its queue, inherit that and spin while they wait for one another: on two cores they took both
// for minutes and the encoder thread they waited for never ran. A link sending a screen-sized
// video must leave every thread, those of the encoder included, under ordinary scheduling.
TEST(PeerLinkThreads, NoneRunsUnderRealTimeSchedulingWhereTheProcessMayUseIt) {
  if (!real_time_scheduling_allowed())
    GTEST_SKIP() << "this process may not use real-time scheduling, so neither can libwebrtc";
  LoopbackPair pair;
  std::string error;
  auto offerer = PeerLink::create({}, pair.offerer_callbacks(), error);
  ASSERT_NE(offerer, nullptr) << error;
  auto answerer = PeerLink::create({}, pair.answerer_callbacks(), error);
  ASSERT_NE(answerer, nullptr) << error;
  WebRtcVideoSource source({1280, 720}, true);
  ASSERT_TRUE(
      offerer->add_video_track(source, "screen", "stream", VideoCodec::VP8, std::nullopt, error))
      << error;
  ASSERT_TRUE(pair.connect(*offerer, *answerer));
  // A second of changing pictures: the encoder is set up and its workers started.
  I420Frame frame = I420Frame::allocate(1280, 720);
  for (std::uint8_t n = 0; n < 30; ++n) {
    std::fill(frame.data_y.begin(), frame.data_y.end(), static_cast<std::uint8_t>(n * 8));
    source.capture_frame(frame, VideoRotation::R0, 0);
    std::this_thread::sleep_for(33ms);
  }
  EXPECT_EQ(real_time_threads(), std::vector<std::string>{});
}

TEST(PeerLinkInput, UnreadableDescriptionsAndCandidatesAreRefused) {
  async::Runtime runtime({.worker_threads = 2});
  std::string error;
  auto link = PeerLink::create({}, {}, error);
  ASSERT_NE(link, nullptr) << error;
  EXPECT_FALSE(link->add_candidate("not json"));
  EXPECT_FALSE(link->add_candidate(R"({"candidate": 5})"));
  EXPECT_FALSE(link->add_candidate(
      R"({"candidate": "candidate:garbage", "sdpMid": "0", "sdpMLineIndex": 0})"));
  runtime.block_on([&]() -> async::Task<void> {
    auto answer = co_await link->answer("v=0 garbage");
    EXPECT_EQ(answer.index(), 1u);
  }());
}

}  // namespace
}  // namespace morvo::platform::room::livekit
