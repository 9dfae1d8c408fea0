#pragma once
// Stand-ins for the desktop shell in dispatcher tests: the application handle, the page's
// channel table (what resolves {"__channel__": n}), and the reply sink that records every
// answer a request gets.

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_handle.h"
#include "bridge/arguments.h"
#include "bridge/ipc.h"

namespace morvo::bridge::testing {

// Stands in for a page's channels: ids the page opened resolve to a recording channel.
class FakePageChannels final : public ChannelResolver {
 public:
  class Recording final : public Channel {
   public:
    void send(Json message) override { messages.push_back(std::move(message)); }
    void send_bytes(Bytes message) override { frames.push_back(std::move(message)); }
    std::vector<Json> messages;
    std::vector<Bytes> frames;
  };

  std::shared_ptr<Recording> open(std::uint64_t id) {
    auto channel = std::make_shared<Recording>();
    channels_[id] = channel;
    return channel;
  }

  std::shared_ptr<Channel> resolve(const Json& reference) override {
    auto it = channels_.find(reference.at("__channel__").get<std::uint64_t>());
    return it == channels_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::uint64_t, std::shared_ptr<Recording>> channels_;
};

// Stands in for the shell's reply path to the page: counts every answer of one request.
class ReplyLog {
 public:
  Reply make_reply() {
    return Reply([this](ReplyValue value) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(value));
    });
  }
  [[nodiscard]] std::vector<ReplyValue> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ReplyValue> answers_;
};

// Stands in for the Qt shell's application handle.
class FakeShellHandle final : public AppHandle {
 public:
  class Events final : public EventEmitter {
   public:
    void emit_all(std::string_view event, Json payload) override {
      emitted.emplace_back(std::string(event), std::move(payload));
    }
    std::vector<std::pair<std::string, Json>> emitted;
  };

  StateRegistry& states() override { return states_; }
  EventEmitter& events() override { return events_; }
  void show_main_window() override { ++show_calls; }
  void request_exit(int code) override { exit_codes.push_back(code); }
  platform::Tray* tray() override { return tray_; }
  std::span<const std::string> arguments() const override { return arguments_; }

  void set_tray(platform::Tray* tray) { tray_ = tray; }
  void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

  int show_calls = 0;
  std::vector<int> exit_codes;

 private:
  StateRegistry states_;
  Events events_;
  platform::Tray* tray_ = nullptr;
  std::vector<std::string> arguments_{"/usr/bin/morvo"};
};

// A request with JSON arguments parsed the way the shell parses a page's text.
inline Request make_request(std::string name, std::string_view json_args, ReplyLog& log,
                            std::shared_ptr<ChannelResolver> channels = nullptr) {
  ParsedArguments parsed = parse_arguments(name, json_args);
  Request request;
  request.name = std::move(name);
  request.body = std::move(parsed.value);
  request.duplicate_keys = std::move(parsed.duplicate_keys);
  request.channels = std::move(channels);
  request.reply = log.make_reply();
  return request;
}

// A request with a raw byte body.
inline Request make_bytes_request(std::string name, Bytes body, ReplyLog& log) {
  Request request;
  request.name = std::move(name);
  request.body = std::move(body);
  request.reply = log.make_reply();
  return request;
}

}  // namespace morvo::bridge::testing
