#pragma once

// The media server stand-in (tests/sfu, Node) as a child process of a test: started on a free
// port, driven through its HTTP control calls (tokens, dropped sockets, server leaves).

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include "rig/rig_env.h"

namespace morvo::test {

class StandIn {
 public:
  // `env` entries ("NAME=value") set the stand-in's settings (see tests/sfu/src/config.js).
  explicit StandIn(const std::vector<std::string>& env = {})
      : out_path_(std::string(::testing::TempDir()) + "standin-" + std::to_string(::getpid()) +
                  ".json"),
        process_({"node", std::string(MORVO_SOURCE_DIR) + "/tests/sfu/src/main.js"}, out_path_,
                 env) {
    // Only for a stand-in that never starts: at load 60 its start took over 20 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(out_path_);
      std::string line;
      if (std::getline(in, line) && !line.empty()) {
        const auto info = nlohmann::json::parse(line);
        url_ = info.at("url").get<std::string>();
        port_ = std::to_string(info.at("port").get<int>());
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~StandIn() {
    process_.stop(SIGTERM);
    std::remove(out_path_.c_str());
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // The server goes away at once, as after a crash.
  void kill() { process_.stop(SIGKILL); }

  [[nodiscard]] bool running() const { return !url_.empty(); }
  [[nodiscard]] const std::string& url() const { return url_; }

  [[nodiscard]] std::string token(const std::string& identity, const std::string& room) {
    return control("token", {{"identity", identity}, {"room", room}, {"name", identity}})
        .at("token")
        .get<std::string>();
  }

  // POSTs `body` to /control/<name> and returns the JSON answer.
  nlohmann::json control(const std::string& name, const nlohmann::json& body) {
    return request("POST", name, body.dump());
  }

  // The rooms, their participants and tracks as the stand-in sees them (GET /control/rooms).
  nlohmann::json rooms() { return request("GET", "rooms", ""); }

 private:
  nlohmann::json request(const std::string& method, const std::string& name,
                         const std::string& text) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::ip::tcp::resolver resolver(io);
    asio::connect(socket, resolver.resolve("127.0.0.1", port_));
    const std::string message =
        method + " /control/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
        "\r\n\r\n" + text;
    asio::write(socket, asio::buffer(message));
    std::string response;
    asio::error_code error;
    asio::read(socket, asio::dynamic_buffer(response), error);
    // The body is one JSON value (an object, or the list of rooms), possibly in chunked
    // encoding: take it from its first bracket to its last.
    const auto body_start = response.find("\r\n\r\n");
    const auto open =
        response.find_first_of("{[", body_start == std::string::npos ? 0 : body_start);
    const auto close = response.find_last_of("}]");
    if (open == std::string::npos || close == std::string::npos || close < open)
      return nlohmann::json::object();
    return nlohmann::json::parse(response.substr(open, close - open + 1), nullptr, false);
  }

  std::string out_path_;
  ChildProcess process_;
  std::string url_;
  std::string port_;
};

}  // namespace morvo::test
