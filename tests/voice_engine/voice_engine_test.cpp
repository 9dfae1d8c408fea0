/*
 * Drives the voice commands end to end against fakes for the room client, playback, audio
 * processing and process priority, and checks what each one replies and leaves behind. A test
 * sends a command, gets a pending reply, and steps the runtime with run_until until a condition
 * holds; the time that took is returned, so waits can be compared exactly. The outcome is then
 * read from the current session, the count of live calls, the rooms' closed state and the priority
 * requests. The last test uses a real runtime and a real blocked thread instead, since it is about
 * a worker that cannot run.
 */
#include "voice_engine/voice_engine.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "voice_engine/exit_shutdown.h"
#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using platform::room::DisconnectReason;
using platform::room::FakeRoom;
using platform::room::FakeRoomClient;
using platform::room::RoomError;
using platform::room::RoomErrorKind;
using Level = platform::FakeProcessPriority::Level;

using VoiceEngineTest = VoiceFixture;

TEST_F(VoiceEngineTest, ConnectThenDisconnectLeavesNothingBehind) {
  // The extra arguments are JSON text starting with a comma, because they are appended to the
  // members connect() already writes.
  auto joining = connect(1, R"(,"device":"Mic A","speaker":"Speaker B")");
  run_until([&] { return joining.answered(); });
  ASSERT_TRUE(joining.answer().ok) << joining.answer().value;
  EXPECT_EQ(joining.answer().value, nullptr);

  ASSERT_EQ(rooms.connects().size(), 1u);
  EXPECT_EQ(rooms.connects()[0].url, "wss://media.test");
  EXPECT_EQ(rooms.connects()[0].token, "tok-1");
  EXPECT_TRUE(rooms.connects()[0].options.auto_subscribe);
  auto call = session();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->capture_device.selected_name(), "Mic A");
  EXPECT_EQ(call->playback_device.selected_name(), "Speaker B");
  EXPECT_EQ(playback.starts, 1);
  EXPECT_EQ(live_calls(), 1u);
  EXPECT_EQ(process.timer_requests(), 1);
  // One live call means one timer request and a raised priority level; both must be back to their
  // resting values once the call is gone.
  EXPECT_EQ(process.level(), Level::AboveNormal);
  ASSERT_FALSE(channels->get(1)->of_type("state").empty());
  // Drops the test's own hold on the session. A call stays counted while its session is held, so
  // keeping this pointer would make the wait for zero live calls below run out its 3 s.
  call.reset();

  auto leaving = send("voice_disconnect");
  run_until([&] { return leaving.answered(); });
  EXPECT_TRUE(leaving.answer().ok);
  EXPECT_EQ(leaving.answer().value, nullptr);
  EXPECT_EQ(session(), nullptr);
  EXPECT_TRUE(rooms.room(0)->closed());

  // The statistics task lets the session go at its next tick; then the call's hold is gone.
  run_until([&] { return live_calls() == 0; }, 3s);
  EXPECT_EQ(live_calls(), 0u);
  EXPECT_EQ(process.timer_requests(), 0);
  EXPECT_EQ(process.level(), Level::Normal);
}

TEST_F(VoiceEngineTest, ConnectFailureRepliesTheRoomClientsTextAndCountsNoCall) {
  rooms.script_connect({.error = RoomError{RoomErrorKind::Refused, "invalid token"}});
  auto joining = connect();
  run_until([&] { return joining.answered(); });
  EXPECT_FALSE(joining.answer().ok);
  EXPECT_EQ(joining.answer().value, "invalid token");
  EXPECT_EQ(session(), nullptr);
  EXPECT_EQ(live_calls(), 0u);
  EXPECT_EQ(process.timer_requests(), 0);
  // Stronger than a level that is back to normal: no request was made at all, so the priority is
  // not raised and lowered again around a connect that fails.
  EXPECT_TRUE(process.requests().empty());
  EXPECT_EQ(playback.starts, 0);
}

// A new join takes the earlier call down even when its own connect then fails: the first room ends
// up closed and no session remains, rather than the old call carrying on.
TEST_F(VoiceEngineTest, ConnectFailureAfterAnEarlierCallLeavesNoCall) {
  auto first = connect(1);
  run_until([&] { return first.answered(); });
  // Scripted only after the first join has answered, so the failure falls on the second connect.
  rooms.script_connect(
      {.error = RoomError{RoomErrorKind::Connection, "could not reach the server"}});
  auto second = connect(2);
  run_until([&] { return second.answered(); });
  EXPECT_EQ(second.answer().value, "could not reach the server");
  EXPECT_TRUE(rooms.room(0)->closed());
  EXPECT_EQ(session(), nullptr);
  run_until([&] { return live_calls() == 0; }, 3s);
  EXPECT_EQ(live_calls(), 0u);
}

// Two overlapping joins: whichever finishes connecting last decides nothing by itself; the
// later command wins, the other's room is closed, and both reply null.
struct OverlapCase {
  const char* name;
  int first_delay_ms;
  int second_delay_ms;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in failure
// messages; without it the struct would appear as raw bytes.
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class Overlap : public VoiceFixture, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(Overlap, TheLaterConnectWinsAndTheEarlierRoomIsClosed) {
  const auto& c = GetParam();
  // Scripts are used up in the order they are added, one for each connect. The identity given here
  // is what later tells the two rooms apart.
  rooms.script_connect(
      {.delay = std::chrono::milliseconds(c.first_delay_ms), .local_identity = "first"});
  rooms.script_connect(
      {.delay = std::chrono::milliseconds(c.second_delay_ms), .local_identity = "second"});
  auto first = connect(1);
  auto second = connect(2);
  run_until([&] { return first.answered() && second.answered(); });
  EXPECT_TRUE(first.answer().ok);
  EXPECT_EQ(first.answer().value, nullptr);
  EXPECT_TRUE(second.answer().ok);
  EXPECT_EQ(second.answer().value, nullptr);

  auto call = session();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->room->local_participant().identity(), "second");
  for (const auto& room : rooms.rooms()) {
    // Checks both directions at once: the room called first must be closed, and the other must
    // still be open.
    EXPECT_EQ(room->closed(), room->local_participant().identity() == "first") << room->name();
  }
  EXPECT_TRUE(call->stop.is_set() == false);
  call.reset();
  // The earlier call may stay counted for a moment after both replies, so the count is awaited; it
  // has to settle at 1, not 0.
  run_until([&] { return live_calls() == 1; }, 3s);
  EXPECT_EQ(live_calls(), 1u);
  EXPECT_EQ(process.timer_requests(), 1);
  // The priority stayed applied throughout: never handed back between the two calls.
  EXPECT_EQ(process.requests(), std::vector<bool>{true});
}

// With 500 and 0, the second join is stored at once, and the first finds itself overtaken when its
// room arrives at 500 ms and has to close that room. With 0 and 300, the first is stored at once
// and is taken down by the second, which is stored at 300 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overlap,
    ::testing::Values(OverlapCase{"earlier_still_connecting_when_later_stores", 500, 0},
                      OverlapCase{"earlier_stored_before_later_starts_over", 0, 300}),
    [](const ::testing::TestParamInfo<OverlapCase>& p) { return std::string(p.param.name); });

TEST_F(VoiceEngineTest, DisconnectDuringConnectMakesTheConnectCloseItsNewRoom) {
  rooms.script_connect({.delay = 1s});
  auto joining = connect();
  // Puts the leave in the middle of the join: 100 ms into a connect that takes 1 s.
  runtime.advance(100ms);
  auto leaving = send("voice_disconnect");
  // The limit of 50 ms is far below the 900 ms the connect still needs, so an answer within it
  // shows that leaving does not wait for the join.
  run_until([&] { return leaving.answered(); }, 50ms);
  EXPECT_TRUE(leaving.answered());
  EXPECT_FALSE(joining.answered());

  run_until([&] { return joining.answered(); });
  // A join overtaken by a leave replies success with null, not an error; that there is no call
  // shows only in the empty session and the closed room.
  EXPECT_TRUE(joining.answer().ok);
  EXPECT_EQ(joining.answer().value, nullptr);
  EXPECT_EQ(session(), nullptr);
  ASSERT_EQ(rooms.rooms().size(), 1u);
  EXPECT_TRUE(rooms.room(0)->closed());
  run_until([&] { return live_calls() == 0; }, 3s);
  EXPECT_EQ(live_calls(), 0u);
  EXPECT_EQ(process.timer_requests(), 0);
}

// A room whose close never completes must not hang the commands that tear calls down, nor keep
// the call counted.
struct HungCloseCase {
  const char* name;
  const char* command;
};

void PrintTo(const HungCloseCase& c, std::ostream* os) { *os << c.name; }

class HungClose : public VoiceFixture, public ::testing::WithParamInterface<HungCloseCase> {};

TEST_P(HungClose, RepliesWithinTheCloseDeadlineAndReleasesTheCall) {
  auto first = connect(1);
  run_until([&] { return first.answered(); });
  rooms.room(0)->set_close_behavior(FakeRoom::CloseBehavior::Never);

  const std::string command = GetParam().command;
  // A second join is a teardown too: it has to close the first call's room, so it meets the same
  // hung close as a plain leave.
  auto pending = command == "voice_connect" ? connect(2) : send(command);
  const auto took = run_until([&] { return pending.answered(); });
  ASSERT_TRUE(pending.answered());
  EXPECT_TRUE(pending.answer().ok) << pending.answer().value;
  // The lower bound shows the close was really given its full deadline; the upper one shows that
  // nothing but a small slack is added after it.
  EXPECT_GE(took, kRoomCloseDeadline);
  EXPECT_LE(took, kRoomCloseDeadline + 20ms);
  EXPECT_TRUE(session() == nullptr || command == "voice_connect");
  // One attempt only: a close that ran into the deadline is not tried again.
  EXPECT_EQ(rooms.room(0)->close_calls(), 1);

  // After a join the new call remains and holds the one timer request; after a leave nothing does.
  // The hung room must not add to either count.
  const std::size_t expected = command == "voice_connect" ? 1 : 0;
  run_until([&] { return live_calls() == expected; }, 3s);
  EXPECT_EQ(live_calls(), expected);
  EXPECT_EQ(process.timer_requests(), static_cast<int>(expected));
}

INSTANTIATE_TEST_SUITE_P(Commands, HungClose,
                         ::testing::Values(HungCloseCase{"disconnect", "voice_disconnect"},
                                           HungCloseCase{"connect", "voice_connect"}),
                         [](const ::testing::TestParamInfo<HungCloseCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(VoiceEngineTest, AFailingCloseIsIgnored) {
  auto joining = connect();
  run_until([&] { return joining.answered(); });
  rooms.room(0)->set_close_behavior(FakeRoom::CloseBehavior::Fail, 200ms);
  auto leaving = send("voice_disconnect");
  const auto took = run_until([&] { return leaving.answered(); });
  EXPECT_TRUE(leaving.answer().ok);
  // The failure ends the wait as soon as it is reported, at 200 ms, and the leave still replies
  // success.
  EXPECT_EQ(took, 200ms);
  EXPECT_EQ(session(), nullptr);
}

// Playback starts after the room has connected, so its failure comes with a room already open. The
// join must close that room, give back the priority and reply with the playback error's own text.
TEST_F(VoiceEngineTest, PlaybackThatCannotStartTearsTheHalfBuiltCallDown) {
  playback.fail = true;
  auto joining = connect();
  run_until([&] { return joining.answered(); });
  EXPECT_FALSE(joining.answer().ok);
  EXPECT_EQ(joining.answer().value, "Resource temporarily unavailable");
  EXPECT_EQ(session(), nullptr);
  ASSERT_EQ(rooms.rooms().size(), 1u);
  EXPECT_TRUE(rooms.room(0)->closed());
  run_until([&] { return live_calls() == 0; }, 3s);
  EXPECT_EQ(live_calls(), 0u);
  EXPECT_EQ(process.timer_requests(), 0);
  EXPECT_EQ(process.level(), Level::Normal);

  // The next join works from scratch.
  playback.fail = false;
  auto again = connect(2);
  run_until([&] { return again.answered(); });
  EXPECT_TRUE(again.answer().ok);
  EXPECT_EQ(live_calls(), 1u);
}

struct EchoCase {
  const char* name;
  const char* extra_args;
  bool echo_cancellation;
  bool noise_suppression;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoPathArguments : public VoiceFixture, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoPathArguments, BuildTheProcessingModuleAsAsked) {
  auto joining = connect(1, GetParam().extra_args);
  run_until([&] { return joining.answered(); });
  ASSERT_TRUE(joining.answer().ok);
  // One join builds exactly one processing module, so index 0 below is this call's.
  ASSERT_EQ(processing.configs.size(), 1u);
  EXPECT_EQ(processing.configs[0].echo_cancellation, GetParam().echo_cancellation);
  EXPECT_EQ(processing.configs[0].noise_suppression, GetParam().noise_suppression);
  // Gain control stays off and the high-pass filter on in every case; no argument tried here
  // changes them.
  EXPECT_FALSE(processing.configs[0].gain_control);
  EXPECT_TRUE(processing.configs[0].high_pass_filter);
}

// Only an explicit false turns echo cancellation off; null counts as not given. The suppression
// name is matched with its case, so "Off" is an unknown value and falls back to the standard,
// which is on. Both "off" and "rnnoise" switch the module's own noise suppression off.
INSTANTIATE_TEST_SUITE_P(
    Cases, EchoPathArguments,
    ::testing::Values(EchoCase{"defaults", "", true, true},
                      EchoCase{"echo_null_counts_as_on", R"(,"echoCancellation":null)", true, true},
                      EchoCase{"echo_off", R"(,"echoCancellation":false)", false, true},
                      EchoCase{"suppression_other_case_is_standard", R"(,"suppression":"Off")",
                               true, true},
                      EchoCase{"suppression_off", R"(,"suppression":"off")", true, false},
                      EchoCase{"suppression_rnnoise", R"(,"suppression":"rnnoise")", true, false}),
    [](const ::testing::TestParamInfo<EchoCase>& p) { return std::string(p.param.name); });

TEST_F(VoiceEngineTest, MissingArgumentsAreRefusedBeforeAnythingHappens) {
  auto joining = send("voice_connect", R"({"url":"wss://media.test","onEvent":{"__channel__":1}})");
  run_until([&] { return joining.answered(); });
  EXPECT_FALSE(joining.answer().ok);
  EXPECT_EQ(joining.answer().value, bridge::missing_key_text("voice_connect", "token"));
  EXPECT_TRUE(rooms.connects().empty());
  // Still at its starting value: the arguments are checked before the join touches the engine, so
  // a refused command cannot disturb it.
  EXPECT_EQ(engine->generation(), 0u);
}

TEST_F(VoiceEngineTest, DisconnectedByTheServerStopsTheCallButKeepsItUntilLeaving) {
  auto joining = connect();
  run_until([&] { return joining.answered(); });
  rooms.room(0)->disconnect(DisconnectReason::ServerShutdown);
  run_until([&] { return !channels->get(1)->of_type("disconnected").empty(); }, 100ms);
  auto ends = channels->get(1)->of_type("disconnected");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], (Json{{"type", "disconnected"}, {"reason", "ServerShutdown"}}));
  auto call = session();
  ASSERT_NE(call, nullptr);
  // The call is told to stop at once, but the session stays in place until voice_disconnect
  // removes it. Code that finds a session must therefore not take it for a running call.
  EXPECT_TRUE(call->stop.is_set());
  call.reset();
  auto leaving = send("voice_disconnect");
  run_until([&] { return leaving.answered(); });
  EXPECT_EQ(session(), nullptr);
}

struct ShutdownCase {
  const char* name;
  bool with_call;
  FakeRoom::CloseBehavior close;
  // Compared for equality, not as an upper limit: a shutdown that returns early fails the case as
  // well as one that returns late.
  async::Duration expected;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class Shutdown : public VoiceFixture, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(Shutdown, CompletesWithinTheDeadline) {
  const auto& c = GetParam();
  if (c.with_call) {
    auto joining = connect();
    run_until([&] { return joining.answered(); });
    // The 300 ms is how long a completing close takes; a close that never completes is bounded by
    // the shutdown's own limit instead.
    rooms.room(0)->set_close_behavior(c.close, 300ms);
  }
  bool done = false;
  // The lambda captures nothing and takes references as parameters on purpose. Parameters are kept
  // in the coroutine's frame, while captures would live in the temporary lambda, which is
  // destroyed at the end of this statement with the task possibly still suspended.
  runtime.spawn([](VoiceEngine& e, bool& flag) -> async::Task<void> {
    co_await voice_shutdown(e);
    flag = true;
  }(*engine, done));
  const auto took = run_until([&] { return done; });
  EXPECT_TRUE(done);
  EXPECT_EQ(took, c.expected);
  EXPECT_EQ(session(), nullptr);
  if (c.with_call) {
    EXPECT_EQ(rooms.room(0)->close_calls(), 1);
  }
}

// Without a call the shutdown finishes with no time passing. A close of 300 ms is waited for in
// full, and one that never completes is given up at 1500 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shutdown,
    ::testing::Values(ShutdownCase{"no_call", false, FakeRoom::CloseBehavior::Complete, 0ms},
                      ShutdownCase{"call_closes", true, FakeRoom::CloseBehavior::Complete, 300ms},
                      ShutdownCase{"close_never_completes", true, FakeRoom::CloseBehavior::Never,
                                   1500ms}),
    [](const ::testing::TestParamInfo<ShutdownCase>& p) { return std::string(p.param.name); });

TEST_F(VoiceEngineTest, ExitShutdownFindsTheEngineAndLeavesTheCall) {
  auto joining = connect();
  run_until([&] { return joining.answered(); });
  runtime.block_on(shutdown_on_exit(app.states()));
  EXPECT_EQ(session(), nullptr);
  EXPECT_TRUE(rooms.room(0)->closed());

  // A registry that holds no engine, as when the program exits before one was registered: the
  // shutdown must simply return.
  bridge::StateRegistry without_engine;
  runtime.block_on(shutdown_on_exit(without_engine));
}

// The exit path's wait on a real runtime: done at once when a worker is free, and given up at
// its deadline when every worker is stuck for good (a deadlocked command), so that the process
// still exits.
TEST(ExitShutdownOnRuntime, KeepsItsDeadlineWhenEveryWorkerIsStuck) {
  bridge::StateRegistry states;  // outlives the runtime, whose teardown task may still run late
  // Declared outside the inner block so that it outlives the runtime, whose worker is still using
  // it when the block ends.
  std::mutex stuck;
  std::unique_lock held(stuck);
  {
    // A single worker, so one blocked handler is enough to leave the runtime with nobody to run
    // the teardown.
    async::Runtime real({.worker_threads = 1});
    // True means the teardown finished in time. The worker is free here, so the 10 s are only a
    // ceiling.
    EXPECT_TRUE(shutdown_on_exit(real, states, 10s));
    std::atomic<bool> worker_stuck{false};
    asio::post(real.executor(), [&] {
      // Set before the lock is tried. Once the test thread sees it, the only worker is inside this
      // handler and cannot leave it until the mutex is released, so the next shutdown is sure to
      // find no free worker.
      worker_stuck = true;
      std::lock_guard wait_forever(stuck);
    });
    while (!worker_stuck) std::this_thread::yield();
    EXPECT_FALSE(shutdown_on_exit(real, states, 200ms));
    held.unlock();  // lets the runtime end
  }
}

}  // namespace
}  // namespace morvo::voice_engine::testing
