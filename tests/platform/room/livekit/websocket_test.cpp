// The WebSocket client: URL forms (nothing from a URL reaches the request line unescaped), the
// client's answer to each kind of server frame against a scripted server that sends exactly the
// bytes given, and against the media server stand-in (its WebSocket side is the Node `ws`
// library, an independent implementation): upgrade, binary messages both ways, a refused
// upgrade with the server's text, an unreachable server.

#include "platform/room/livekit/websocket.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <thread>
#include <variant>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "async/runtime.h"
#include "async/time.h"
#include "livekit/standin.h"
#include "platform/room/livekit/signal_session.h"

namespace morvo::platform::room::livekit {
namespace {

// When ok is false the remaining fields are not compared, which is why the refused URLs leave them
// false or empty.
struct UrlCase {
  const char* url;
  bool ok;
  bool secure;
  const char* host;
  const char* port;
  const char* target;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the URL in its messages
// instead of the raw bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class WebSocketUrlForms : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WebSocketUrlForms, ParseAsExpected) {
  const UrlCase& c = GetParam();
  const auto parsed = parse_websocket_url(c.url);
  // This has to be fatal: the lines below dereference the optional, which is empty if a URL that
  // should parse was refused.
  ASSERT_EQ(parsed.has_value(), c.ok) << c.url;
  if (!c.ok) return;
  EXPECT_EQ(parsed->secure, c.secure);
  EXPECT_EQ(parsed->host, c.host);
  EXPECT_EQ(parsed->port, c.port);
  EXPECT_EQ(parsed->target, c.target);
}

// The accepted forms also pin the defaults: wss and https give port 443, ws gives 80, and a
// missing path becomes "/", even directly before a query. IPv6 brackets are dropped from the host.
// In the escaping cases a valid escape such as %41 stays as it is, while the stray percent sign in
// %zz becomes %25.
INSTANTIATE_TEST_SUITE_P(
    Forms, WebSocketUrlForms,
    ::testing::Values(
        UrlCase{"ws://127.0.0.1:7880/rtc?a=1", true, false, "127.0.0.1", "7880", "/rtc?a=1"},
        UrlCase{"wss://example.org", true, true, "example.org", "443", "/"},
        UrlCase{"https://example.org?x", true, true, "example.org", "443", "/?x"},
        UrlCase{"http://[::1]:80/p", true, false, "::1", "80", "/p"},
        UrlCase{"ws://[fe80::1%eth0]:7880/", true, false, "fe80::1%eth0", "7880", "/"},
        // Brackets hold an IPv6 address and nothing else.
        UrlCase{"ws://[%]/", false, false, "", "", ""},
        UrlCase{"ws://[localhost]/", false, false, "", "", ""},
        UrlCase{"ws://[::1%]/", false, false, "", "", ""},
        UrlCase{"ws://[1.2.3.4]/", false, false, "", "", ""},
        UrlCase{"ws://host:99999999/", false, false, "", "", ""},
        UrlCase{"ws://user@host/", false, false, "", "", ""},
        UrlCase{"ftp://host/", false, false, "", "", ""},
        UrlCase{"ws://:80/", false, false, "", "", ""},
        // Nothing from the URL may end the request line early or add a header.
        UrlCase{"ws://h/a b\r\nX-Evil: 1?q=1 2", true, false, "h", "80",
                "/a%20b%0D%0AX-Evil:%201?q=1%202"},
        UrlCase{"ws://h/%41%zz%/\xc3\xbc\"<>", true, false, "h", "80",
                "/%41%25zz%25/%C3%BC%22%3C%3E"},
        UrlCase{"ws://h/p#fragment", false, false, "", "", ""},
        UrlCase{"ws://h\r\nX-Evil: 1/", false, false, "", "", ""},
        UrlCase{"ws://h x:80/", false, false, "", "", ""}));

// A frame as it travels: opcode, FIN, payload; no mask.
struct WireFrame {
  // Only the low four bits of the first byte are recorded for client frames, so the comparisons
  // below do not cover FIN or the reserved bits.
  std::uint8_t opcode = 0;
  std::string payload;
  friend bool operator==(const WireFrame&, const WireFrame&) = default;
};

void PrintTo(const WireFrame& f, std::ostream* os) {
  *os << "{op " << int(f.opcode) << ", " << f.payload.size() << " bytes";
  // A close payload starts with its code, high byte first: 0x03 0xE8 prints as 1000. Shorter
  // payloads, such as that of an empty close, have no code to print.
  if (f.opcode == 0x8 && f.payload.size() >= 2) {
    *os << ", code " << ((unsigned(std::uint8_t(f.payload[0])) << 8) | std::uint8_t(f.payload[1]));
  }
  *os << "}";
}

// The extended forms can be forced on a payload that does not need them, which lets the cases
// below send lengths a client must reject.
enum class Length { Minimal, Extended16, Extended64 };

// A server frame: first byte as given (FIN, reserved bits, opcode), unmasked, its length in the
// form asked for (a non-minimal form when the payload would fit a shorter one).
std::string server_frame(std::uint8_t first, const std::string& payload,
                         Length form = Length::Minimal) {
  std::string out(1, static_cast<char>(first));
  const std::uint64_t n = payload.size();
  // Up to 125 bytes the length is the second byte itself; 126 and 127 are kept as markers for the
  // longer forms. The mask bit, the top bit of that byte, stays clear.
  if (form == Length::Minimal && n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (form == Length::Extended16 || (form == Length::Minimal && n <= 0xFFFF)) {
    // The two length bytes go high byte first: 300 is sent as 126, 0x01, 0x2C.
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    // The marker 127 is followed by eight length bytes, again highest first. Without a forced
    // form, this branch is reached from 65536 bytes on.
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  return out + payload;
}

// Two bytes in network order, so 1000 becomes 0x03 0xE8. The braces build the string from exactly
// these two characters, including any zero byte.
std::string code_of(unsigned code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}
// 0x88 is the FIN bit (0x80) with the close opcode (0x8).
std::string close_frame(const std::string& payload) { return server_frame(0x88, payload); }
WireFrame close_reply(unsigned code) { return {0x8, code_of(code)}; }
// Many cases append this after a faulty frame as a probe: a client that let the fault pass would
// answer 1000 here instead of the expected 1002.
const std::string kNormalClose = close_frame(code_of(1000));

// Stands in for a WebSocket server that sends exactly the bytes it is given: accepts one
// client on loopback, answers its upgrade, writes the bytes, then records the client's frames
// until the client ends the connection (or 5 s pass).
class ScriptedServer {
 public:
  // Port 0 lets the system choose a free port. The acceptor is already listening when the
  // constructor returns, so a client may connect before the thread has reached accept().
  explicit ScriptedServer(std::string bytes)
      : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        thread_([this, bytes = std::move(bytes)] { serve(bytes); }) {}
  ~ScriptedServer() { thread_.join(); }

  [[nodiscard]] std::string port() const {
    return std::to_string(acceptor_.local_endpoint().port());
  }
  // Once the client has gone.
  [[nodiscard]] std::vector<WireFrame> client_frames() {
    // The join waits for serve() to finish, after which frames_ can be read without a lock. An
    // empty thread takes the old one's place because the destructor joins again, and joining a
    // thread that is no longer joinable throws.
    thread_.join();
    thread_ = std::thread([] {});
    return frames_;
  }

 private:
  void serve(const std::string& bytes) {
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket);
    // The limit applies to each receive, so a client that goes silent without closing ends the
    // recording after five seconds.
    const timeval limit{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::error_code error;
    std::string in;
    // read_until may take in more than the request head. It returns the length up to and including
    // the blank line, and whatever follows stays in the buffer as the start of the client's first
    // frame.
    const std::size_t head = asio::read_until(socket, asio::dynamic_buffer(in), "\r\n\r\n", error);
    if (error) return;
    const std::string marker = "Sec-WebSocket-Key: ";
    const auto at = in.find(marker);
    if (at == std::string::npos) return;
    // The key runs from just after the marker to the end of its line.
    const std::string key = in.substr(at + marker.size(), in.find("\r\n", at) - at - marker.size());
    // Only the head is removed, so frame parsing starts at the first byte after it.
    in.erase(0, head);
    // The handshake requires the client's key joined with this fixed text, hashed with SHA-1 and
    // sent back in Base64; a client checks the result before it accepts the upgrade.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
    std::array<char, 64> accept{};
    // The 20-byte digest encodes to 28 characters, and EVP_EncodeBlock adds a terminating zero, so
    // the array can be appended below as a C string.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept.data()), digest.data(), digest.size());
    // The scripted frames go out in the same write as the upgrade answer, so the client may
    // receive them together with the HTTP head and must not drop what follows it.
    const std::string reply =
        std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept.data() + "\r\n\r\n" + bytes;
    asio::write(socket, asio::buffer(reply), error);
    // Client frames are masked; read them until the client closes.
    auto need = [&](std::size_t n) {
      // Fills the buffer to at least n bytes. A receive may bring more, and the surplus waits
      // there for the next frame. The result is false once the client has closed, the receive
      // failed or the time limit passed.
      while (in.size() < n) {
        std::array<char, 4096> chunk{};
        // Plain recv: the receive time-out ends it (asio's blocking read would wait on).
        const ssize_t got = ::recv(socket.native_handle(), chunk.data(), chunk.size(), 0);
        if (got <= 0) return false;
        in.append(chunk.data(), static_cast<std::size_t>(got));
      }
      return true;
    };
    // Two bytes are enough to learn which length form follows, and each form then asks for the
    // rest of its header before reading it.
    while (need(2)) {
      const auto b0 = static_cast<std::uint8_t>(in[0]);
      // The top bit of the second byte is the mask flag, not part of the length.
      std::uint64_t length = static_cast<std::uint8_t>(in[1]) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (!need(4)) break;
        length = (std::uint64_t{static_cast<std::uint8_t>(in[2])} << 8) |
                 static_cast<std::uint8_t>(in[3]);
        header = 4;
      } else if (length == 127) {
        if (!need(10)) break;
        length = 0;
        // Each step shifts the earlier bytes up by eight, so the first byte received ends up as
        // the highest.
        for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[i]);
        header = 10;
      }
      // The four mask bytes sit between the length and the payload. A frame cut off by the end of
      // the connection is not recorded.
      if (!need(header + 4 + length)) break;
      std::string payload = in.substr(header + 4, length);
      // Masking is an XOR with the four mask bytes in turn, so applying it again restores the
      // payload: byte 5 uses mask byte 1.
      for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ in[header + i % 4]);
      // A pong arrives as 0x8A and is stored as opcode 0xA.
      frames_.push_back({static_cast<std::uint8_t>(b0 & 0x0F), std::move(payload)});
      // Bytes after this frame stay in the buffer, since one receive can hold several frames.
      in.erase(0, header + 4 + length);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<WireFrame> frames_;  // written by the server thread until it ends
  // Declared last so that the members serve() uses already exist when the constructor starts the
  // thread.
  std::thread thread_;
};

// One scripted exchange. The name also becomes part of the test's name, so it must be unique
// within its suite and hold only letters, digits and underscores.
struct FrameCase {
  std::string name;
  std::string server_sends;
  std::vector<std::string> delivered;   // messages the client hands on, in order
  std::vector<WireFrame> client_sends;  // the client's frames until it ends the connection
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class WebSocketServerFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WebSocketServerFrames, ClientAnswersAsTheProtocolSays) {
  const FrameCase& c = GetParam();
  // The server runs on its own thread from here on, so its port is known before the client
  // connects.
  ScriptedServer server(c.server_sends);
  async::Runtime runtime({.worker_threads = 2});
  std::vector<std::string> delivered;
  bool ended = false;
  // Kept until the server saw the connection end: releasing it would cut what is still queued.
  std::unique_ptr<WebSocket> socket;
  runtime.block_on([&]() -> async::Task<void> {
    WebSocketUrl url{false, "127.0.0.1", server.port(), "/"};
    auto connected = co_await WebSocket::connect(runtime.executor(), url);
    if (auto* failure = std::get_if<WebSocketFailure>(&connected)) {
      ADD_FAILURE() << failure->text;
      co_return;
    }
    socket = std::move(std::get<0>(connected));
    auto messages = socket->take_messages();
    auto drain = [&]() -> async::Task<void> {
      while (auto message = co_await messages.recv()) delivered.push_back(std::move(*message));
      // Reached only when the stream itself ends. If the five-second limit cuts the wait short,
      // the flag stays false and the check below reports it.
      ended = true;
    };
    (void)co_await async::with_timeout(std::chrono::seconds(5), drain());
  }());
  // This call waits for the server thread, so it has to come after the client's exchange. The
  // comparison is exact: an extra, missing or reordered frame fails the case.
  EXPECT_EQ(server.client_frames(), c.client_sends);
  EXPECT_TRUE(ended) << "the message stream did not end";
  EXPECT_EQ(delivered, c.delivered);
}

// 125 bytes is the most a control frame may carry, so the 200-byte ping is refused for its size.
// 300 bytes no longer fit the 7-bit length and need the 16-bit form.
const std::string k125(125, 'p');
const std::string k200(200, 'p');
const std::string k300(300, 'm');

// A close frame with each code: echoed when valid, else the connection fails with 1002.
std::vector<FrameCase> close_code_cases() {
  std::vector<FrameCase> cases;
  // The lists sit on both sides of the limits: 999 and 1000, 2999 and 3000, 4999 and 5000.
  for (unsigned code : {1000u, 1001u, 1003u, 1007u, 1011u, 3000u, 4999u}) {
    cases.push_back({"", close_frame(code_of(code)), {}, {close_reply(code)}});
  }
  for (unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1015u, 1016u, 2999u, 5000u, 65535u}) {
    cases.push_back({"", close_frame(code_of(code)), {}, {close_reply(1002)}});
  }
  // The name is read back from the frame itself: byte 0 is the opcode, byte 1 the length, and
  // bytes 2 and 3 the code, so 0x03 0xE8 gives close_code_1000.
  for (auto& c : cases) {
    const std::string& payload = c.server_sends;
    c.name = "close_code_" +
             std::to_string((unsigned(std::uint8_t(payload[2])) << 8) | std::uint8_t(payload[3]));
  }
  return cases;
}

// In the first byte, 0x80 is FIN, 0x40 a reserved bit and the low four bits the opcode: 0x02 opens
// a fragmented binary message, 0x80 ends it and 0x82 is a whole one. Hand-written frames pass
// their size (10 and 7) because a string built from the literal alone would stop at the first zero
// byte. The masked frame uses an all-zero mask, which leaves its payload unchanged, so the mask
// flag is the only fault.
INSTANTIATE_TEST_SUITE_P(
    Frames, WebSocketServerFrames,
    ::testing::Values(
        FrameCase{"ping_of_125_bytes_is_answered",
                  server_frame(0x89, k125) + kNormalClose,
                  {},
                  {{0xA, k125}, close_reply(1000)}},
        FrameCase{"ping_of_200_bytes_fails",
                  server_frame(0x89, k200) + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{"ping_without_fin_fails",
                  server_frame(0x09, "x") + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{
            "close_without_fin_fails", server_frame(0x08, code_of(1000)), {}, {close_reply(1002)}},
        FrameCase{"empty_close_is_answered_empty", close_frame(""), {}, {{0x8, ""}}},
        FrameCase{"close_reason_is_not_echoed",
                  close_frame(code_of(1000) + "bye"),
                  {},
                  {close_reply(1000)}},
        FrameCase{"one_byte_close_fails", close_frame("\x03"), {}, {close_reply(1002)}},
        FrameCase{"message_before_a_bad_frame_is_delivered",
                  server_frame(0x82, "ok") + server_frame(0x89, k200),
                  {"ok"},
                  {close_reply(1002)}},
        FrameCase{"length_16_bit_when_7_fit_fails",
                  server_frame(0x82, "short", Length::Extended16) + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{"length_64_bit_when_16_fit_fails",
                  server_frame(0x82, k300, Length::Extended64) + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{"length_with_top_bit_fails",
                  std::string("\x82\x7f\x80\0\0\0\0\x01\0\0", 10),
                  {},
                  {close_reply(1002)}},
        FrameCase{"minimal_16_bit_length_is_read",
                  server_frame(0x82, k300) + kNormalClose,
                  {k300},
                  {close_reply(1000)}},
        FrameCase{"ping_between_fragments_is_answered",
                  server_frame(0x02, "hello ") + server_frame(0x89, "p") +
                      server_frame(0x80, "world") + kNormalClose,
                  {"hello world"},
                  {{0xA, "p"}, close_reply(1000)}},
        FrameCase{"continuation_without_a_message_fails",
                  server_frame(0x80, "x") + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{"new_message_inside_a_fragmented_one_fails",
                  server_frame(0x02, "a") + server_frame(0x82, "b") + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{"reserved_opcode_fails",
                  server_frame(0x83, "x") + kNormalClose,
                  {},
                  {close_reply(1002)}},
        FrameCase{
            "reserved_bit_fails", server_frame(0xC2, "x") + kNormalClose, {}, {close_reply(1002)}},
        FrameCase{"masked_server_frame_fails",
                  std::string("\x82\x81\0\0\0\0x", 7) + kNormalClose,
                  {},
                  {close_reply(1002)}}),
    [](const ::testing::TestParamInfo<FrameCase>& p) { return p.param.name; });

// A second set of parameters for the same test body; the prefix keeps its test names apart from
// those under Frames.
INSTANTIATE_TEST_SUITE_P(CloseCodes, WebSocketServerFrames, ::testing::ValuesIn(close_code_cases()),
                         [](const ::testing::TestParamInfo<FrameCase>& p) { return p.param.name; });

std::string signal_path(const std::string& token) {
  return "/rtc?access_token=" + token + "&protocol=16&auto_subscribe=1";
}

WebSocketUrl url_of(const test::StandIn& server, const std::string& target) {
  auto url = parse_websocket_url(server.url());
  // The target is set after parsing, so it skips the parser's escaping and must already be fit for
  // a request line.
  url->target = target;
  return *url;
}

TEST(WebSocketAgainstStandIn, UpgradesCarriesBinaryMessagesAndEnds) {
  test::StandIn server;
  ASSERT_TRUE(server.running());
  async::Runtime runtime({.worker_threads = 2});
  const std::string token = server.token("ws-alice", "ws-room");
  runtime.block_on([&]() -> async::Task<void> {
    auto connected =
        co_await WebSocket::connect(runtime.executor(), url_of(server, signal_path(token)));
    // connect() gives either a socket or a failure. The failure is handled first because std::get
    // would throw on the wrong alternative.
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
    // The span only points into first, which therefore has to stay alive during the call.
    const Output out = session.receive(
        std::span(reinterpret_cast<const std::uint8_t*>(first->data()), first->size()),
        std::chrono::steady_clock::now());
    EXPECT_TRUE(out.joined.has_value());
    if (out.joined) {
      EXPECT_EQ(out.joined->identity, "ws-alice");
    }
    // A leave we send is seen by the server, which closes the socket: the stream ends.
    EXPECT_TRUE(socket->send(SignalSession::leave(DisconnectReason::ClientInitiated)));
    // The leave is handed over before the close is requested, while the socket still accepts
    // messages.
    socket->close();
    bool ended = false;
    auto drain = [&]() -> async::Task<void> {
      // Messages that arrive before the end are dropped; this part checks only that the stream
      // finishes.
      while (co_await messages.recv()) {
      }
      ended = true;
    };
    EXPECT_TRUE(co_await async::with_timeout(std::chrono::seconds(5), drain()));
    EXPECT_TRUE(ended);
  }());
}

TEST(WebSocketAgainstStandIn, RefusedUpgradeGivesStatusAndServerText) {
  test::StandIn server;
  ASSERT_TRUE(server.running());
  async::Runtime runtime({.worker_threads = 2});
  runtime.block_on([&]() -> async::Task<void> {
    auto connected =
        co_await WebSocket::connect(runtime.executor(), url_of(server, signal_path("not-a-token")));
    // The pointer is null if the upgrade went through; the block then ends before it is
    // dereferenced.
    const auto* failure = std::get_if<WebSocketFailure>(&connected);
    EXPECT_NE(failure, nullptr);
    if (!failure) co_return;
    // A status of 401 shows that the server answered and turned the token down, unlike a
    // connection that never came about.
    EXPECT_EQ(failure->http_status, 401);
    EXPECT_FALSE(failure->text.empty());
  }());
}

TEST(WebSocketAgainstStandIn, UnreachableServerFailsWithoutStatus) {
  async::Runtime runtime({.worker_threads = 2});
  runtime.block_on([&]() -> async::Task<void> {
    // Port 9 (discard) is closed on a test machine: the connection is refused at once.
    auto connected = co_await WebSocket::connect(runtime.executor(),
                                                 *parse_websocket_url("ws://127.0.0.1:9/rtc"));
    const auto* failure = std::get_if<WebSocketFailure>(&connected);
    EXPECT_NE(failure, nullptr);
    if (failure) {
      // No HTTP answer was ever received, so the status stays 0, which lets a caller tell this
      // failure from a refusal by the server.
      EXPECT_EQ(failure->http_status, 0);
    }
  }());
}

}  // namespace
}  // namespace morvo::platform::room::livekit
