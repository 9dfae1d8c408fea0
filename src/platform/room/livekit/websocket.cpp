/*
 * Runs the client side of a WebSocket over TCP or TLS with asio coroutines. A URL is parsed and
 * checked, connect performs the HTTP upgrade, and two detached loops on one strand then carry the
 * traffic: the reader turns bytes into messages, and the writer frames and masks what callers
 * queue. The loops and the WebSocket object share one State, which lives until the last of them
 * lets go. Callers on other threads never touch the socket: they put entries in a channel under a
 * mutex, or post to the strand. The reader ends the connection by queueing a shutdown entry, so
 * that a close frame queued earlier still goes out first.
 */
#include "platform/room/livekit/websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include "platform/room/livekit/websocket_frames.h"

namespace morvo::platform::room::livekit {

namespace {

// Checked between reads of at most 16 KiB, so up to 32 KiB may be held before the answer is given
// up.
constexpr std::size_t kMaxHeaderBytes = 16u << 10;
constexpr std::size_t kMaxErrorBodyBytes = 4096;
// Fixed by the WebSocket standard; client and server must use the same text or the accept values
// differ.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Queued after the frames to send: not a frame, it tells the writer to end the connection.
constexpr std::uint8_t kShutdown = 0xFF;

// The code goes high byte first, as the protocol wants: 1002 is 0x03EA and becomes the bytes 03
// EA.
std::string close_payload(std::uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// One entry for the writer. The payload is kept plain; header and mask are added in write_loop.
// WebSocket opcodes have four bits, so kShutdown cannot be mistaken for one.
struct Outgoing {
  std::uint8_t opcode = kBinary;
  std::string payload;
};

std::string base64(const unsigned char* data, std::size_t size) {
  // Four characters for each started group of three bytes: 16 bytes give 24 characters, 20 give
  // 28. EVP_EncodeBlock also writes a final zero, which falls on the string's own terminator and
  // is not in the returned count.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The hash runs over the base64 text of the key, not over the 16 bytes behind it. connect compares
// the result with the server's header.
std::string accept_for(const std::string& key) {
  const std::string joined = key + std::string(kAcceptGuid);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  return base64(digest.data(), digest.size());
}

std::string lower(std::string s) {
  // The character goes through unsigned char because tolower is undefined for negative values.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A carriage return is removed at the end only, where a line break may have left one.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case

  // The name must be given in lower case, as the keys are stored. The first of several equal
  // headers wins, and a missing header looks the same as an empty one.
  [[nodiscard]] std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return {};
  }
};

// Expects the head up to and including the line break of its last line. Returns nothing when the
// status line is not HTTP with a three-digit status.
std::optional<HttpResponse> parse_response_head(std::string_view head) {
  HttpResponse response;
  std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  if (status_line.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::size_t space = status_line.find(' ');
  // In "HTTP/1.1 101" the space is at 8 and the size is 12, so the three digits at 9 to 11 just
  // fit.
  if (space == std::string_view::npos || space + 4 > status_line.size()) return std::nullopt;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(status_line[i]))) return std::nullopt;
    response.status = response.status * 10 + (status_line[i] - '0');
  }
  // Each pass starts behind the previous line break. The final break leaves an empty line, which
  // ends the loop.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? head.size() - start : line_end - start);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped and does not fail the whole answer.
    if (colon == std::string_view::npos) continue;
    // Split at the first colon, so a value may hold colons itself.
    response.headers.emplace_back(lower(std::string(line.substr(0, colon))),
                                  trim(line.substr(colon + 1)));
  }
  return response;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The path and query as they may stand in a request line: every byte that is not allowed there
// (spaces, CR and LF, other controls, non-ASCII, quotes and brackets) percent-encoded, and a '%'
// that does not start an escape encoded too. Escapes already present are kept.
std::string request_target(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // Two characters must follow the '%': "%41" stays as it is, while "%4" becomes "%254". The two
    // digits of a kept escape pass as ordinary characters on the next rounds.
    const bool escape = c == '%' && i + 2 < raw.size() && is_hex(raw[i + 1]) && is_hex(raw[i + 2]);
    if (std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos ||
        escape) {
      out.push_back(static_cast<char>(c));
    } else {
      // One byte becomes three characters: a space, 0x20, turns into "%20".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  // Encoding a result again changes nothing; connect relies on this to recognise a target that is
  // already encoded.
  return out;
}

// A host name or IPv4 address (letters, digits, '-', '.', '_'): nothing that could leave the
// Host header.
bool valid_name(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// What sits inside brackets: an IPv6 address, optionally with a zone of letters and digits after
// '%'. Brackets around anything else (`[localhost]`, `[%]`) are refused, so that "holds a ':'"
// is the one rule by which a host is an IPv6 literal everywhere.
bool valid_ipv6(std::string_view host) {
  // inet_pton knows no zones, so the zone is cut off and checked apart: "fe80::1%eth0" gives
  // "fe80::1" and "eth0".
  const std::size_t percent = host.find('%');
  const std::string address(host.substr(0, percent));
  in6_addr parsed{};
  if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = host.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) != 0;
  });
}

// Takes a host without brackets and without a port; a colon left in it therefore means IPv6.
bool valid_host(std::string_view host) {
  return host.find(':') != std::string_view::npos ? valid_ipv6(host) : valid_name(host);
}

}  // namespace

std::optional<WebSocketUrl> parse_websocket_url(const std::string& url) {
  WebSocketUrl parsed;
  std::string_view rest(url);
  if (rest.starts_with("wss://")) {
    parsed.secure = true;
    rest.remove_prefix(6);
  } else if (rest.starts_with("https://")) {
    parsed.secure = true;
    rest.remove_prefix(8);
  } else if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // A fragment means nothing to a WebSocket and never goes to the server: such a URL is refused.
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  // The authority is cut off first, so that an '@' or ':' in the path or query is not taken for
  // part of it.
  const std::size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  parsed.target = slash == std::string_view::npos ? "/" : request_target(rest.substr(slash));
  // The target is never empty here: it is "/" or begins with the '/' or '?' found above, which
  // encoding keeps.
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.front() == '[') {  // an IPv6 literal
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Stored without brackets, as the resolver wants it; connect puts them back for the Host
    // header.
    parsed.host = std::string(authority.substr(1, close - 1));
    if (!valid_ipv6(parsed.host)) return std::nullopt;
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority.front() != ':') return std::nullopt;
  } else {
    // An IPv6 address without brackets is refused: "fe80::1" is cut at its first colon, and the
    // remaining ":1" fails the digit check for the port.
    const std::size_t colon = authority.find(':');
    parsed.host = std::string(authority.substr(0, colon));
    authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
  }
  if (!authority.empty()) {
    authority.remove_prefix(1);
    // A colon must be followed by one to five digits; "host:" is refused and does not fall back to
    // the default port.
    if (authority.empty() || authority.size() > 5 ||
        !std::all_of(authority.begin(), authority.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    parsed.port = std::string(authority);
  } else {
    parsed.port = parsed.secure ? "443" : "80";
  }
  if (!valid_host(parsed.host)) return std::nullopt;
  return parsed;
}

// Kept alive by the WebSocket object and by both loops, so a loop can finish after the object is
// gone. Once the loops run, the socket is used on the strand alone; what callers on other threads
// touch is guarded by the mutex.
struct WebSocket::State : std::enable_shared_from_this<WebSocket::State> {
  explicit State(const async::Executor& io) : strand(asio::make_strand(io)), tcp(strand) {}

  asio::strand<async::Executor> strand;
  asio::ip::tcp::socket tcp;
  std::unique_ptr<asio::ssl::context> tls_context;
  // Refers to tcp and is declared after it, so it is destroyed first. Null means a plain
  // connection.
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls;
  std::string inbound;  // bytes read and not yet parsed; touched by connect, then the reader only
  std::mutex mutex;
  std::optional<async::Sender<Outgoing>> outgoing;            // guarded by mutex
  std::optional<async::Receiver<Outgoing>> outgoing_queue;    // taken by the writer
  std::optional<async::Receiver<std::string>> messages;       // guarded by mutex
  std::optional<async::Sender<std::string>> messages_sender;  // taken by the reader
  bool close_sent = false;                                    // guarded by mutex
  std::minstd_rand mask_random{std::random_device{}()};       // writer only

  async::Task<std::size_t> read_some(asio::mutable_buffer buffer) {
    if (tls) co_return co_await tls->async_read_some(buffer, asio::use_awaitable);
    co_return co_await tcp.async_read_some(buffer, asio::use_awaitable);
  }

  // The buffer must stay valid until this completes, and two writes must not overlap: connect
  // writes the request before the loops start, then the writer alone uses this.
  async::Task<void> write_all(asio::const_buffer buffer) {
    if (tls) {
      co_await asio::async_write(*tls, buffer, asio::use_awaitable);
    } else {
      co_await asio::async_write(tcp, buffer, asio::use_awaitable);
    }
  }

  // Reads until `inbound` holds at least `bytes`; false on end of stream or error.
  async::Task<bool> fill(std::size_t bytes) {
    // May leave more in `inbound` than was asked for, since a read takes what has arrived. On
    // failure, the bytes read so far stay there.
    std::array<char, 16384> chunk{};
    while (inbound.size() < bytes) {
      std::size_t n = 0;
      try {
        n = co_await read_some(asio::buffer(chunk));
      } catch (const std::system_error&) {
        co_return false;
      }
      inbound.append(chunk.data(), n);
    }
    co_return true;
  }

  // False once the sending side has ended. A second close frame is dropped but still reported as
  // true, because the close it asks for is already under way.
  bool queue(Outgoing frame) {
    std::lock_guard lock(mutex);
    if (!outgoing) return false;
    if (frame.opcode == kClose) {
      if (close_sent) return true;
      close_sent = true;
    }
    return outgoing->send(std::move(frame));
  }

  void shut() {
    // Errors are ignored because the socket may be unconnected or already closed; the writer and
    // abort can both get here. Closing also cancels a pending read, which ends the reader.
    asio::error_code ignored;
    tcp.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    tcp.close(ignored);
  }

  static async::Task<void> read_loop(std::shared_ptr<State> self) {
    // Moved into the coroutine so that the message stream ends for its receiver when this loop
    // returns.
    async::Sender<std::string> deliver = std::move(*self->messages_sender);
    self->messages_sender.reset();
    FrameReader reader;
    reader.append(self->inbound);  // what came after the upgrade's response head
    self->inbound.clear();
    // A frame the protocol does not allow fails the connection: a close frame with the reader's
    // code goes out (unless one already did) and the connection ends.
    for (bool reading = true; reading;) {
      FrameStep step = reader.next();
      switch (step.kind) {
        case FrameStep::Kind::NeedMore:
          // `inbound` is empty here, so asking for one byte waits for the next data. At end of
          // stream the loop stops without queueing a close frame.
          reading = co_await self->fill(1);
          reader.append(self->inbound);
          self->inbound.clear();
          break;
        case FrameStep::Kind::Message:
          deliver.send(std::move(step.payload));
          break;
        case FrameStep::Kind::Ping:
          // The answer carries the ping's own payload, as the protocol requires.
          self->queue({kPong, std::move(step.payload)});
          break;
        case FrameStep::Kind::Close:
          // Returns the peer's close payload. If this side sent its close first, queue drops the
          // frame and the handshake is complete.
          self->queue({kClose, std::move(step.payload)});
          reading = false;
          break;
        case FrameStep::Kind::Failed:
          self->queue({kClose, close_payload(step.close_code)});
          reading = false;
          break;
      }
    }
    {
      // From here a late close() cannot put a frame behind the shutdown entry. The lock is
      // released before queue is called, because queue takes the same mutex.
      std::lock_guard lock(self->mutex);
      self->close_sent = true;
    }
    // The writer may still send a close answer; it ends the connection after it.
    self->queue({kShutdown, {}});
    // Must come after the shutdown entry is queued, since queue refuses everything once the sender
    // is gone.
    std::lock_guard lock(self->mutex);
    self->outgoing.reset();
  }

  // The one place that writes after the upgrade, so frames cannot mix on the wire, however many
  // threads queue them.
  static async::Task<void> write_loop(std::shared_ptr<State> self) {
    async::Receiver<Outgoing> queue = std::move(*self->outgoing_queue);
    self->outgoing_queue.reset();
    std::string frame;
    for (;;) {
      std::optional<Outgoing> next = co_await queue.recv();
      // The queue ends without a shutdown entry when abort drops the sender.
      if (!next || next->opcode == kShutdown) break;
      frame.clear();
      // The top bit marks a final fragment: each payload goes out as one whole frame.
      frame.push_back(static_cast<char>(0x80 | next->opcode));
      const std::size_t n = next->payload.size();
      // The top bit of the length byte says that the payload is masked. Up to 125 the length
      // stands there itself; 126 announces two more bytes and 127 eight, high byte first. A
      // payload of 300 bytes gives FE 01 2C.
      if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
      } else if (n <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(n >> 8));
        frame.push_back(static_cast<char>(n & 0xFF));
      } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
          frame.push_back(static_cast<char>((std::uint64_t{n} >> shift) & 0xFF));
      }
      // A client must mask its frames, with a new mask for each. The four bytes go before the
      // payload, which is XORed with them in turn: payload byte 5 uses mask byte 1.
      const std::uint32_t mask_word = static_cast<std::uint32_t>(self->mask_random());
      std::array<char, 4> mask{};
      std::memcpy(mask.data(), &mask_word, 4);
      frame.append(mask.data(), 4);
      const std::size_t start = frame.size();
      frame += next->payload;
      for (std::size_t i = 0; i < n; ++i)
        frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
      try {
        co_await self->write_all(asio::buffer(frame));
      } catch (const std::system_error&) {
        break;
      }
    }
    // Reached after a shutdown entry, an ended queue or a failed write; closing the socket also
    // releases a reader still waiting for data.
    self->shut();
  }
};

// A failure has status 0 when no usable HTTP answer came, otherwise the server's status; 101 then
// means that the upgrade headers were wrong.
async::Task<std::variant<std::unique_ptr<WebSocket>, WebSocketFailure>> WebSocket::connect(
    async::Executor io, WebSocketUrl url) {
  auto state = std::make_shared<State>(io);
  auto fail = [](int status, std::string text) {
    return WebSocketFailure{status, std::move(text)};
  };
  // A URL not made by parse_websocket_url: nothing in it may break out of the request line or
  // the Host header.
  if (url.target.empty() || url.target.front() != '/' || request_target(url.target) != url.target ||
      !valid_host(url.host)) {
    co_return fail(0, "the server address cannot stand in a request");
  }
  std::string key;
  try {
    asio::ip::tcp::resolver resolver(state->strand);
    auto endpoints = co_await resolver.async_resolve(url.host, url.port, asio::use_awaitable);
    co_await asio::async_connect(state->tcp, endpoints, asio::use_awaitable);
    // Small frames go out at once and do not wait for earlier data to be acknowledged.
    state->tcp.set_option(asio::ip::tcp::no_delay(true));
    if (url.secure) {
      state->tls_context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      state->tls_context->set_default_verify_paths();
      state->tls_context->set_verify_mode(asio::ssl::verify_peer);
      state->tls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(state->tcp,
                                                                               *state->tls_context);
      // Both names must be set before the handshake: this one is checked against the certificate,
      // and the next tells the server which certificate to present.
      state->tls->set_verify_callback(asio::ssl::host_name_verification(url.host));
      SSL_set_tlsext_host_name(state->tls->native_handle(), url.host.c_str());
      co_await state->tls->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    }
    std::array<unsigned char, 16> nonce{};
    std::random_device random;
    for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
    key = base64(nonce.data(), nonce.size());
    // The Host header leaves out the scheme's usual port and restores the IPv6 brackets: "::1"
    // with port 7880 becomes "[::1]:7880".
    const bool default_port = url.port == (url.secure ? "443" : "80");
    const std::string host =
        (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) +
        (default_port ? "" : ":" + url.port);
    const std::string request =
        "GET " + url.target + " HTTP/1.1\r\nHost: " + host +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    co_await state->write_all(asio::buffer(request));
    // Read the response head; what follows it already belongs to the frames.
    std::size_t head_end = std::string::npos;
    while ((head_end = state->inbound.find("\r\n\r\n")) == std::string::npos) {
      if (state->inbound.size() > kMaxHeaderBytes)
        co_return fail(0, "the server's answer has too long a header");
      // Asking for one byte more than is held forces at least one read; the search then covers the
      // whole buffer, so a blank line split between reads is found.
      if (!co_await state->fill(state->inbound.size() + 1))
        co_return fail(0, "the server closed the connection");
    }
    // The two extra bytes keep the line break of the last header line, while the blank line stays
    // out.
    const auto response =
        parse_response_head(std::string_view(state->inbound).substr(0, head_end + 2));
    if (!response) co_return fail(0, "the server did not answer in HTTP");
    // Removes the blank line too. Frames that came in the same read stay in `inbound` for
    // read_loop.
    state->inbound.erase(0, head_end + 4);
    if (response->status != 101) {
      std::size_t length = kMaxErrorBodyBytes;
      const std::string declared = response->header("content-length");
      // Fewer than nine digits keeps stoul within range. A declared 120 reads 120 bytes, 99999999
      // is capped at 4096, and a missing or odd value reads up to 4096 or until the server closes.
      if (!declared.empty() && std::all_of(declared.begin(), declared.end(), ::isdigit) &&
          declared.size() < 9) {
        length = std::min<std::size_t>(std::stoul(declared), kMaxErrorBodyBytes);
      }
      (void)co_await state->fill(length);
      // A body cut short still serves as the error text, which is why the result of the read is
      // not checked.
      std::string body = trim(state->inbound.substr(0, std::min(length, state->inbound.size())));
      state->shut();
      co_return fail(response->status,
                     body.empty() ? "HTTP " + std::to_string(response->status) : body);
    }
    // The protocol name is compared without regard to case, but the accept value is base64 and
    // must match exactly.
    if (lower(response->header("upgrade")) != "websocket" ||
        response->header("sec-websocket-accept") != accept_for(key)) {
      state->shut();
      co_return fail(101, "the server's WebSocket upgrade does not match the request");
    }
  } catch (const std::system_error& error) {
    state->shut();
    co_return fail(0, error.code().message());
  }

  auto [out_sender, out_receiver] = async::unbounded_channel<Outgoing>();
  auto [in_sender, in_receiver] = async::unbounded_channel<std::string>();
  // The four channel ends must be in place before the loops start, because each loop moves its own
  // end out first.
  state->outgoing.emplace(std::move(out_sender));
  state->outgoing_queue.emplace(std::move(out_receiver));
  state->messages.emplace(std::move(in_receiver));
  state->messages_sender.emplace(std::move(in_sender));
  // Nobody awaits the loops; each holds its own reference to the state.
  asio::co_spawn(state->strand, State::read_loop(state), asio::detached);
  asio::co_spawn(state->strand, State::write_loop(state), asio::detached);
  co_return std::make_unique<WebSocket>(std::move(state));
}

WebSocket::WebSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Does not wait for the loops, which finish on the strand; frames still queued may be lost.
WebSocket::~WebSocket() { abort(); }

// Messages that arrive before this call wait in the unbounded channel, so none are missed between
// connect and here.
async::Receiver<std::string> WebSocket::take_messages() {
  std::lock_guard lock(state_->mutex);
  if (!state_->messages) {
    // Taken before: an ended stream.
    auto [sender, receiver] = async::unbounded_channel<std::string>();
    return std::move(receiver);
  }
  async::Receiver<std::string> messages = std::move(*state_->messages);
  state_->messages.reset();
  return messages;
}

// True means queued, not sent: a later write failure is not reported here.
bool WebSocket::send(std::string message) { return state_->queue({kBinary, std::move(message)}); }

void WebSocket::close() {
  // 0x03E8 is 1000, normal closure. After it is queued the reader goes on until the peer answers
  // or the connection ends.
  const std::string normal_closure("\x03\xe8", 2);
  state_->queue({kClose, normal_closure});
}

void WebSocket::abort() {
  {
    std::lock_guard lock(state_->mutex);
    // Unlike close(), this sends no close frame. Dropping the sender ends the writer's queue, and
    // calling it again does no harm.
    state_->close_sent = true;
    state_->outgoing.reset();
  }
  // Posted because the caller may be on another thread while the loops use the socket; the
  // captured state keeps it alive until then.
  asio::post(state_->strand, [state = state_] { state->shut(); });
}

}  // namespace morvo::platform::room::livekit
