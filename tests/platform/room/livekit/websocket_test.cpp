// The WebSocket client: URL forms, and against the media server stand-in (its WebSocket side is
// the Node `ws` library, an independent implementation): upgrade, binary messages both ways,
// a refused upgrade with the server's text, an unreachable server.

#include "platform/room/livekit/websocket.h"

#include <gtest/gtest.h>

#include <variant>

#include "platform/room/livekit/signal_session.h"
#include "livekit/standin.h"
#include "rt/runtime.h"
#include "rt/time.h"

namespace morvo::platform::room::livekit {
namespace {

struct UrlCase {
  const char* url;
  bool ok;
  bool secure;
  const char* host;
  const char* port;
  const char* target;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class WebSocketUrlForms : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WebSocketUrlForms, ParseAsExpected) {
  const UrlCase& c = GetParam();
  const auto parsed = parse_websocket_url(c.url);
  ASSERT_EQ(parsed.has_value(), c.ok) << c.url;
  if (!c.ok) return;
  EXPECT_EQ(parsed->secure, c.secure);
  EXPECT_EQ(parsed->host, c.host);
  EXPECT_EQ(parsed->port, c.port);
  EXPECT_EQ(parsed->target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WebSocketUrlForms,
    ::testing::Values(UrlCase{"ws://127.0.0.1:7880/rtc?a=1", true, false, "127.0.0.1", "7880", "/rtc?a=1"},
                      UrlCase{"wss://example.org", true, true, "example.org", "443", "/"},
                      UrlCase{"https://example.org?x", true, true, "example.org", "443", "/?x"},
                      UrlCase{"http://[::1]:80/p", true, false, "::1", "80", "/p"},
                      UrlCase{"ws://host:99999999/", false, false, "", "", ""},
                      UrlCase{"ws://user@host/", false, false, "", "", ""},
                      UrlCase{"ftp://host/", false, false, "", "", ""},
                      UrlCase{"ws://:80/", false, false, "", "", ""}));

std::string signal_path(const std::string& token) { return "/rtc?access_token=" + token + "&protocol=16&auto_subscribe=1"; }

WebSocketUrl url_of(const test::StandIn& server, const std::string& target) {
  auto url = parse_websocket_url(server.url());
  url->target = target;
  return *url;
}

TEST(WebSocketAgainstStandIn, UpgradesCarriesBinaryMessagesAndEnds) {
  test::StandIn server;
  ASSERT_TRUE(server.running());
  rt::Runtime runtime({.worker_threads = 2});
  const std::string token = server.token("ws-alice", "ws-room");
  runtime.block_on([&]() -> rt::Task<void> {
    auto connected = co_await WebSocket::connect(runtime.executor(), url_of(server, signal_path(token)));
    if (auto* failure = std::get_if<WebSocketFailure>(&connected)) {
      ADD_FAILURE() << failure->text;
      co_return;
    }
    auto socket = std::move(std::get<0>(connected));
    auto messages = socket->take_messages();
    // The first message is the join response, whole and readable.
    auto first = co_await messages.recv();
    EXPECT_TRUE(first.has_value());
    if (!first) co_return;
    SignalSession session;
    const Output out = session.receive(
        std::span(reinterpret_cast<const std::uint8_t*>(first->data()), first->size()), std::chrono::steady_clock::now());
    EXPECT_TRUE(out.joined.has_value());
    if (out.joined) {
      EXPECT_EQ(out.joined->identity, "ws-alice");
    }
    // A leave we send is seen by the server, which closes the socket: the stream ends.
    EXPECT_TRUE(socket->send(SignalSession::leave(DisconnectReason::ClientInitiated)));
    socket->close();
    bool ended = false;
    auto drain = [&]() -> rt::Task<void> {
      while (co_await messages.recv()) {
      }
      ended = true;
    };
    EXPECT_TRUE(co_await rt::with_timeout(std::chrono::seconds(5), drain()));
    EXPECT_TRUE(ended);
  }());
}

TEST(WebSocketAgainstStandIn, RefusedUpgradeGivesStatusAndServerText) {
  test::StandIn server;
  ASSERT_TRUE(server.running());
  rt::Runtime runtime({.worker_threads = 2});
  runtime.block_on([&]() -> rt::Task<void> {
    auto connected = co_await WebSocket::connect(runtime.executor(), url_of(server, signal_path("not-a-token")));
    const auto* failure = std::get_if<WebSocketFailure>(&connected);
    EXPECT_NE(failure, nullptr);
    if (!failure) co_return;
    EXPECT_EQ(failure->http_status, 401);
    EXPECT_FALSE(failure->text.empty());
  }());
}

TEST(WebSocketAgainstStandIn, UnreachableServerFailsWithoutStatus) {
  rt::Runtime runtime({.worker_threads = 2});
  runtime.block_on([&]() -> rt::Task<void> {
    // Port 9 (discard) is closed on a test machine: the connection is refused at once.
    auto connected = co_await WebSocket::connect(runtime.executor(), *parse_websocket_url("ws://127.0.0.1:9/rtc"));
    const auto* failure = std::get_if<WebSocketFailure>(&connected);
    EXPECT_NE(failure, nullptr);
    if (failure) {
      EXPECT_EQ(failure->http_status, 0);
    }
  }());
}

}  // namespace
}  // namespace morvo::platform::room::livekit
