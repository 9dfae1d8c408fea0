// The room over signalling, two of our clients in one room on the media server stand-in:
// joining, attributes both ways, leaving, a dropped socket, a server leave, a refused token,
// and close when the server has gone.

#include "platform/room/livekit/livekit_room.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "async/runtime.h"
#include "async/time.h"
#include "livekit/attribute_sets.h"
#include "livekit/next_event.h"
#include "livekit/standin.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;

using test::next_event;

// The next attribute change of `identity` (a client also hears of its own changes).
async::Task<std::optional<ParticipantAttributesChanged>> next_attributes_of(
    async::Receiver<RoomEvent>& events, std::string identity) {
  for (;;) {
    auto change = co_await next_event<ParticipantAttributesChanged>(events);
    if (!change || change->participant_identity == identity) co_return change;
  }
}

async::Task<bool> stream_ends(async::Receiver<RoomEvent>& events, async::Duration limit = 5s) {
  auto drain = [](async::Receiver<RoomEvent>& r) -> async::Task<void> {
    while (co_await r.recv()) {
    }
  };
  co_return co_await async::with_timeout(limit, drain(events));
}

using test::kBack;
using test::kBusy;
using test::kBusySeatRemoved;
using test::kCalmAtSeat3;
using test::kHandUp;

class SignallingRoomOnStandIn : public ::testing::Test {
 protected:
  // `env` sets the stand-in's settings (tests/sfu/src/config.js).
  explicit SignallingRoomOnStandIn(const std::vector<std::string>& env = {}) : server_(env) {}
  void SetUp() override { ASSERT_TRUE(server_.running()); }

  async::Task<Connection> join(const std::string& identity) {
    auto result = co_await connect_signalling_room(runtime_.executor(), server_.url(),
                                                   server_.token(identity, room_), {});
    if (!result.ok()) throw std::runtime_error("join failed: " + result.error().text);
    co_return std::move(result.value());
  }

  void drop_socket(const std::string& identity) {
    server_.control("drop-socket", {{"identity", identity}, {"room", room_}});
  }
  void server_leave(const std::string& identity, const std::string& reason) {
    server_.control("leave", {{"identity", identity}, {"room", room_}, {"reason", reason}});
  }

  test::StandIn server_;
  async::Runtime runtime_{{.worker_threads = 2}};
  std::string room_ =
      "room-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(SignallingRoomOnStandIn, JoinAttributesBothWaysAndLeave) {
  runtime_.block_on([&]() -> async::Task<void> {
    Connection alice = co_await join("alice");
    Connection bob = co_await join("bob");
    EXPECT_EQ(alice.room->name(), room_);
    EXPECT_EQ(alice.room->local_participant().identity(), "alice");
    auto connected = co_await next_event<ParticipantConnected>(alice.events);
    EXPECT_TRUE(connected && connected->participant.identity == "bob");
    const auto others = bob.room->remote_participants();
    EXPECT_TRUE(others.size() == 1 && others[0].identity == "alice");

    auto set = co_await alice.room->local_participant().set_attributes(kCalmAtSeat3);
    EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error().text);
    auto seen = co_await next_attributes_of(bob.events, "alice");
    EXPECT_TRUE(seen.has_value());
    if (seen) {
      EXPECT_EQ(seen->participant_identity, "alice");
      EXPECT_EQ(seen->changed, kCalmAtSeat3);
    }
    EXPECT_EQ(alice.room->local_participant().attributes(), kCalmAtSeat3);

    // Replacing drops the keys left out; the other side sees them removed.
    EXPECT_TRUE((co_await bob.room->local_participant().set_attributes(kHandUp)).ok());
    EXPECT_TRUE((co_await alice.room->local_participant().set_attributes(kBusy)).ok());
    auto own = co_await next_attributes_of(alice.events, "alice");
    EXPECT_TRUE(own && own->changed == kCalmAtSeat3);  // our own change, as the server confirmed it
    auto bob_seen = co_await next_attributes_of(alice.events, "bob");
    EXPECT_TRUE(bob_seen && bob_seen->participant_identity == "bob" &&
                bob_seen->changed.at("hand") == "up");
    auto second = co_await next_attributes_of(bob.events, "alice");
    EXPECT_TRUE(second && second->changed == kBusySeatRemoved);

    EXPECT_TRUE((co_await alice.room->close()).ok());
    EXPECT_TRUE(co_await stream_ends(alice.events));
    auto left = co_await next_event<ParticipantDisconnected>(bob.events);
    EXPECT_TRUE(left && left->participant.identity == "alice");
    EXPECT_TRUE(bob.room->remote_participants().empty());
    auto after = co_await alice.room->local_participant().set_attributes(Attributes());
    EXPECT_TRUE(!after.ok() && after.error().kind == RoomErrorKind::Closed);
    (void)co_await bob.room->close();
  }());
}

TEST_F(SignallingRoomOnStandIn, DroppedSocketResumesAndTheRoomGoesOn) {
  runtime_.block_on([&]() -> async::Task<void> {
    Connection alice = co_await join("alice");
    Connection bob = co_await join("bob");
    drop_socket("alice");
    EXPECT_TRUE(co_await next_event<Reconnecting>(alice.events));
    EXPECT_TRUE(co_await next_event<Reconnected>(alice.events));
    // Still in the room: an attribute change goes through and bob never saw alice leave.
    EXPECT_TRUE((co_await alice.room->local_participant().set_attributes(kBack)).ok());
    auto seen = co_await next_attributes_of(bob.events, "alice");
    EXPECT_TRUE(seen && seen->changed == kBack);
    EXPECT_EQ(bob.room->remote_participants().size(), 1u);
    (void)co_await alice.room->close();
    (void)co_await bob.room->close();
  }());
}

class BusySignalling : public SignallingRoomOnStandIn {
 protected:
  // Pings every second, lost after five without one: room for a stall of the client beside the
  // sanitizer builds, while pings that wait for a quiet moment never go at all.
  BusySignalling() : SignallingRoomOnStandIn({"SFU_PING_INTERVAL_S=1", "SFU_PING_TIMEOUT_S=5"}) {}
};

// The server keeps the socket busy, a message every 100 ms, as a room does while candidates,
// descriptions and updates come back to back: Alice's pings still go out, so the server never
// takes her for lost (her socket was closed after three seconds when pings waited for a quiet
// half second).
TEST_F(BusySignalling, PingsGoOutWhileMessagesKeepComing) {
  runtime_.block_on([&]() -> async::Task<void> {
    Connection alice = co_await join("alice");
    server_.control("chatter", {{"identity", "alice"}, {"room", room_}});
    // Over twice the server's ping time-out.
    EXPECT_FALSE(co_await next_event<Reconnecting>(alice.events, 11s))
        << "the server closed Alice's socket";
    server_.control("chatter", {{"identity", "alice"}, {"room", room_}, {"on", false}});
    (void)co_await alice.room->close();
  }());
}

struct ServerLeaveCase {
  const char* reason_name;
  DisconnectReason reason;
};

void PrintTo(const ServerLeaveCase& c, std::ostream* os) { *os << c.reason_name; }

class ServerLeave : public SignallingRoomOnStandIn,
                    public ::testing::WithParamInterface<ServerLeaveCase> {};

TEST_P(ServerLeave, EndsTheRoomWithTheReason) {
  runtime_.block_on([&]() -> async::Task<void> {
    Connection alice = co_await join("alice");
    server_leave("alice", GetParam().reason_name);
    auto ended = co_await next_event<Disconnected>(alice.events);
    EXPECT_TRUE(ended.has_value());
    if (ended) {
      EXPECT_EQ(ended->reason, GetParam().reason);
    }
    EXPECT_TRUE(co_await stream_ends(alice.events));
    auto after = co_await alice.room->local_participant().set_attributes(Attributes());
    EXPECT_TRUE(!after.ok() && after.error().kind == RoomErrorKind::Closed);
  }());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, ServerLeave,
    ::testing::Values(ServerLeaveCase{"ROOM_DELETED", DisconnectReason::RoomDeleted},
                      ServerLeaveCase{"PARTICIPANT_REMOVED", DisconnectReason::ParticipantRemoved},
                      ServerLeaveCase{"SERVER_SHUTDOWN", DisconnectReason::ServerShutdown}),
    [](const auto& param) { return std::string(param.param.reason_name); });

TEST_F(SignallingRoomOnStandIn, RefusedTokenFailsTheJoinWithTheServersText) {
  runtime_.block_on([&]() -> async::Task<void> {
    auto result =
        co_await connect_signalling_room(runtime_.executor(), server_.url(), "not-a-token", {});
    EXPECT_FALSE(result.ok());
    if (!result.ok()) {
      EXPECT_EQ(result.error().kind, RoomErrorKind::Refused);
      EXPECT_FALSE(result.error().text.empty());
    }
  }());
}

TEST_F(SignallingRoomOnStandIn, CloseCompletesWithinItsDeadlineWhenTheServerIsGone) {
  runtime_.block_on([&]() -> async::Task<void> {
    Connection alice = co_await join("alice");
    server_.kill();
    // The close deadline callers hold the room to.
    const bool closed_in_time =
        (co_await async::with_timeout(1500ms, alice.room->close())).has_value();
    EXPECT_TRUE(closed_in_time);
    EXPECT_TRUE(co_await stream_ends(alice.events, 1s));
  }());
}

}  // namespace
}  // namespace morvo::platform::room::livekit
