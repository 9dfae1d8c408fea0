#pragma once

// A small RFC 6455 WebSocket client over asio: ws:// and wss:// (TLS with the system's trust
// store and host name check), client-masked frames, fragmented messages, ping/pong and the
// close handshake. Enough for a signalling socket: no extensions, no subprotocols.
//
// connect() runs the opening handshake on the calling task. The open socket then runs two loops
// of its own on one strand (reading and writing), so send() and close() may be called from any
// thread: send() queues, and messages arrive through messages(), which ends when the socket
// closes for whatever reason. Releasing the WebSocket aborts the connection without a close
// handshake; no loop touches anything of the caller's after that.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "async/channel.h"
#include "async/task.h"

namespace morvo::platform::room::livekit {

struct WebSocketUrl {
  bool secure = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, starting with '/'
};

// Parses ws://, wss://, http:// and https:// URLs (http maps to ws). Empty on anything else.
[[nodiscard]] std::optional<WebSocketUrl> parse_websocket_url(const std::string& url);

struct WebSocketFailure {
  int http_status = 0;  // the server's answer when it refused the upgrade; 0 when it never answered
  std::string text;     // what went wrong, or the server's response body
};

class WebSocket {
 public:
  struct State;

  // Connects and upgrades; the socket's loops run on `io`.
  [[nodiscard]] static async::Task<std::variant<std::unique_ptr<WebSocket>, WebSocketFailure>>
  connect(async::Executor io, WebSocketUrl url);

  explicit WebSocket(std::shared_ptr<State> state);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Whole messages as the server sent them (binary or text); ends when the socket closes.
  // May be taken once.
  [[nodiscard]] async::Receiver<std::string> take_messages();

  // Queues a binary message; false when the socket is closed.
  bool send(std::string message);

  // Starts the close handshake; the message stream ends once the server answers or the socket
  // drops.
  void close();

  // Ends the connection at once, without a close handshake.
  void abort();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvo::platform::room::livekit
