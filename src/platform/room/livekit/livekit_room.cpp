#include "platform/room/livekit/livekit_room.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "async/channel.h"
#include "async/oneshot.h"
#include "async/spawn.h"
#include "async/time.h"
#include "platform/room/livekit/room_media.h"
#include "platform/room/livekit/signal_session.h"
#include "platform/room/livekit/websocket.h"

namespace morvo::platform::room::livekit {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 10s;
constexpr auto kFirstMessageTimeout = 10s;
constexpr auto kTickPeriod = 500ms;
constexpr auto kCloseGrace = 1s;  // for the server to see the leave before the socket is cut
// Delays before the attempts to get a lost connection back; the last failure ends the room.
constexpr std::chrono::milliseconds kRetryDelays[] = {0ms, 300ms, 1000ms, 2000ms, 4000ms};
constexpr int kProtocolVersion = 16;

constexpr std::string_view kJoinTimeoutText = "the server did not answer the join in time";
constexpr std::string_view kBadUrlText = "the server address is not a ws, wss, http or https URL";

std::string url_escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The signalling endpoint below whatever path the server URL has.
std::optional<WebSocketUrl> signalling_url(const std::string& server_url, const std::string& token,
                                           const RoomOptions& options,
                                           const std::string& resume_sid) {
  auto parsed = parse_websocket_url(server_url);
  if (!parsed) return std::nullopt;
  std::string base = parsed->target.substr(0, parsed->target.find('?'));
  if (base.empty() || base.back() != '/') base += '/';
  parsed->target = base + signal_target(token, options, resume_sid);
  return parsed;
}

// A signalling socket that has delivered its first message.
struct Opened {
  std::unique_ptr<WebSocket> socket;
  async::Receiver<std::string> messages;
  Output first;
};

async::Task<std::variant<Opened, RoomError>> open_signalling(async::Executor io, WebSocketUrl url,
                                                             SignalSession& session) {
  auto attempt = [](async::Executor ex, WebSocketUrl u) {
    return WebSocket::connect(std::move(ex), std::move(u));
  };
  auto connected = co_await async::with_timeout(kConnectTimeout, attempt(io, url));
  if (!connected) co_return RoomError{RoomErrorKind::Timeout, "the server did not answer in time"};
  if (auto* failure = std::get_if<WebSocketFailure>(&*connected)) {
    const bool refused = failure->http_status >= 400 && failure->http_status < 500;
    co_return RoomError{refused ? RoomErrorKind::Refused : RoomErrorKind::Connection,
                        failure->text};
  }
  auto socket = std::move(std::get<0>(*connected));
  auto socket_messages = socket->take_messages();
  Opened opened{std::move(socket), std::move(socket_messages), {}};
  for (;;) {
    auto next = co_await async::with_timeout(kFirstMessageTimeout, opened.messages.recv());
    if (!next) co_return RoomError{RoomErrorKind::Timeout, std::string(kJoinTimeoutText)};
    if (!next->has_value())
      co_return RoomError{RoomErrorKind::Connection, "the server closed the connection"};
    opened.first = session.receive(as_bytes(**next), steady_now());
    if (opened.first.ended) {
      if (opened.first.ended->error) co_return *opened.first.ended->error;
      co_return RoomError{RoomErrorKind::Refused,
                          "the server ended the session: " +
                              std::string(disconnect_reason_name(opened.first.ended->reason))};
    }
    if (opened.first.joined || opened.first.resumed) co_return opened;
  }
}

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(async::Executor io, std::string url, std::string token, RoomOptions options)
      : io_(std::move(io)), url_(std::move(url)), options_(options), token_(std::move(token)) {}

  // Takes over a joined session; returns the event stream and starts the driver.
  async::Receiver<RoomEvent> start(SignalSession session, Opened opened) {
    auto [events, receiver] = async::unbounded_channel<RoomEvent>();
    auto [alive, ended] = async::unbounded_channel<int>();
    async::Receiver<std::string> messages = std::move(opened.messages);
    {
      std::lock_guard lock(mutex_);
      session_ = std::move(session);
      socket_ = std::move(opened.socket);
      events_.emplace(std::move(events));
      driver_ended_.emplace(std::move(ended));
    }
    // The session's clock runs from the join on, before the connections are made (which takes
    // seconds on a loaded machine) and whatever keeps the driver busy.
    async::spawn(io_, keep_time(weak_from_this()));
    media_ = std::make_shared<RoomMedia>(io_, media_host());
    media_->make_links(ice_server_urls());
    async::spawn(io_, drive(shared_from_this(), std::move(messages), std::move(alive)));
    return std::move(receiver);
  }

  async::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> publish(
      LocalTrack track, TrackPublishOptions options) {
    if (is_closed()) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    co_return co_await media_->publish(std::move(track), std::move(options));
  }

  std::string room_name() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().room_name;
  }
  std::string identity() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().identity;
  }
  std::string name() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().name;
  }
  bool speaking() const {
    std::lock_guard lock(mutex_);
    return session_.local_speaking();
  }
  Attributes attributes() const {
    std::lock_guard lock(mutex_);
    return session_.local_attributes();
  }
  std::vector<RemoteParticipantInfo> remote_participants() const {
    std::lock_guard lock(mutex_);
    return session_.remote_participants();
  }

  async::Task<RoomResult<Done>> set_attributes(Attributes attributes) {
    auto [reply, answer] = async::oneshot<RequestAnswered>();
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      auto [bytes, id] = session_.update_attributes(attributes);
      pending_.emplace(id, std::move(reply));
      if (socket_) socket_->send(std::move(bytes));
    }
    auto answered = co_await async::with_timeout(std::chrono::milliseconds(kSetAttributesTimeoutMs),
                                                 answer.recv());
    if (!answered)
      co_return RoomError{RoomErrorKind::Timeout, std::string(kSetAttributesTimeoutText)};
    if (!answered->has_value())
      co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    if (!(*answered)->ok) {
      co_return RoomError{RoomErrorKind::Refused, (*answered)->text.empty()
                                                      ? "the server refused the attribute update"
                                                      : (*answered)->text};
    }
    co_return Done{};
  }

  async::Task<RoomResult<SessionStats>> get_stats() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      if (reconnecting_) co_return RoomError{RoomErrorKind::Connection, "the room is reconnecting"};
    }
    co_return co_await media_->stats();
  }

  async::Task<RoomResult<Done>> close() {
    std::optional<async::Receiver<int>> ended;
    {
      std::lock_guard lock(mutex_);
      if (!leave_locked()) co_return Done{};
      ended = std::move(driver_ended_);
      driver_ended_.reset();
    }
    if (!ended) co_return Done{};
    auto wait = [](async::Receiver<int>& r) -> async::Task<void> {
      while (co_await r.recv()) {
      }
    };
    if (!co_await async::with_timeout(kCloseGrace, wait(*ended))) {
      // The server never closed its side: cut the connection (the driver then ends at once).
      std::lock_guard lock(mutex_);
      if (socket_) socket_->abort();
    }
    media_->drop();
    co_return Done{};
  }

  // Ends the connection without waiting (a Room released without close).
  void abandon() {
    std::lock_guard lock(mutex_);
    if (!leave_locked()) return;
    if (socket_) {
      // The close frame goes out; the abort after it cuts the socket should the server not answer.
      auto socket = std::shared_ptr<WebSocket>(std::move(socket_));
      async::spawn(io_, [](std::shared_ptr<WebSocket> s) -> async::Task<void> {
        co_await async::sleep_for(kCloseGrace);
        s->abort();
      }(std::move(socket)));
    }
  }

 private:
  // Marks the room closed, fails whatever waits on the server, and sends the leave and the
  // close frame. False when the room was already closed. Called with mutex_ held.
  bool leave_locked() {
    if (closed_) return false;
    closed_ = true;
    events_.reset();
    pending_.clear();
    media_->fail_waits();
    if (socket_) {
      socket_->send(SignalSession::leave(DisconnectReason::ClientInitiated));
      socket_->close();
    }
    return true;
  }

  // Sends the session's pings every ping interval, in a task of its own: the driver may go
  // seconds without a quiet moment (candidates, descriptions and updates back to back while a
  // call is set up) or wait on the engine, and a server takes a client that stops pinging for
  // lost and closes its socket. When the pongs stop, the socket is cut: the driver then resumes
  // the session as after any lost socket. Ends with the room.
  static async::Task<void> keep_time(std::weak_ptr<Core> weak) {
    for (;;) {
      co_await async::sleep_for(kTickPeriod);
      auto self = weak.lock();
      if (!self) co_return;
      std::lock_guard lock(self->mutex_);
      if (self->closed_) co_return;
      // Between sockets the session has ended and keeps no time; the resumed one starts again.
      Output out = self->session_.tick(steady_now());
      if (!self->socket_) continue;
      for (auto& bytes : out.send) self->socket_->send(std::move(bytes));
      if (out.ended) self->socket_->abort();
    }
  }

  static async::Task<void> drive(std::shared_ptr<Core> self, async::Receiver<std::string> messages,
                                 async::Sender<int> alive) {
    (void)alive;  // dropped when the driver ends: close() waits for that
    for (;;) {
      // Wakes at least every kTickPeriod to look for a failed connection.
      auto next = co_await async::with_timeout(kTickPeriod, messages.recv());
      Output out;
      if (next) {
        if (!next->has_value()) {
          // The socket ended: by close(), or lost.
          if (self->is_closed()) co_return;
          if (!co_await self->recover(LeaveAction::Resume, DisconnectReason::SignalClose, messages))
            co_return;
          continue;
        }
        std::lock_guard lock(self->mutex_);
        out = self->session_.receive(as_bytes(**next), steady_now());
      }
      if (!co_await self->apply(std::move(out), messages)) co_return;
      // A failed connection never recovers by itself (the call would stay up in silence): a
      // full rejoin makes new ones and publishes again.
      if (self->media_->take_link_failure() &&
          !co_await self->recover(LeaveAction::Reconnect, DisconnectReason::MediaFailure, messages))
        co_return;
    }
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Carries out one output of the session; false once the room is over for the driver.
  async::Task<bool> apply(Output out, async::Receiver<std::string>& messages) {
    std::optional<SessionEnded> ended;
    {
      std::lock_guard lock(mutex_);
      deliver_locked(out);
      ended = std::move(out.ended);
    }
    if (!out.descriptions.empty() || !out.candidates.empty()) {
      co_await media_->apply(std::move(out.descriptions), std::move(out.candidates));
    }
    if (!ended) co_return true;
    if (ended->action == LeaveAction::Disconnect) {
      finish(ended->reason);
      co_return false;
    }
    co_return co_await recover(ended->action, ended->reason, messages);
  }

  void deliver_locked(Output& out) {
    if (closed_) return;
    if (socket_) {
      for (auto& bytes : out.send) socket_->send(std::move(bytes));
    }
    for (const auto& answer : out.answers) {
      auto it = pending_.find(answer.request_id);
      if (it == pending_.end()) continue;
      it->second.send(answer);
      pending_.erase(it);
    }
    for (auto& accepted : out.tracks_accepted) media_->track_accepted(std::move(accepted));
    if (events_) {
      for (auto& event : out.events) events_->send(std::move(event));
    }
  }

  std::vector<std::string> ice_server_urls() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().ice_server_urls;
  }

  // The media side's way to the socket, the events and the session.
  MediaHost media_host() {
    std::weak_ptr<Core> weak = weak_from_this();
    MediaHost host;
    host.send = [weak](std::string bytes) {
      auto core = weak.lock();
      if (!core) return false;
      std::lock_guard lock(core->mutex_);
      if (core->closed_) return false;
      if (core->socket_) core->socket_->send(std::move(bytes));
      return true;
    };
    host.emit = [weak](RoomEvent event) {
      auto core = weak.lock();
      if (!core) return;
      std::lock_guard lock(core->mutex_);
      if (core->events_ && !core->closed_) core->events_->send(std::move(event));
    };
    host.find_track = [weak](const std::string& track_sid) {
      std::optional<std::pair<std::string, TrackPublicationInfo>> found;
      if (auto core = weak.lock()) {
        std::lock_guard lock(core->mutex_);
        found = core->session_.find_track(track_sid);
      }
      return found;
    };
    host.participant_sid = [weak] {
      std::string sid;
      if (auto core = weak.lock()) {
        std::lock_guard lock(core->mutex_);
        sid = core->session_.join_info().participant_sid;
      }
      return sid;
    };
    return host;
  }

  // The last event of a room the server (or the network) ended.
  void finish(DisconnectReason reason) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      pending_.clear();
      media_->fail_waits();
      if (socket_) socket_->abort();
    }
    media_->drop();
    std::lock_guard lock(mutex_);
    if (events_) events_->send(Disconnected{reason});
    events_.reset();
  }

  // Gets a lost connection back: a resume of the same session where the server allows it,
  // else (or when the server asks for it) a full rejoin. Reports Reconnecting, then Reconnected
  // or, when every attempt failed, Disconnected.
  async::Task<bool> recover(LeaveAction action, DisconnectReason reason,
                            async::Receiver<std::string>& messages) {
    std::string participant_sid;
    bool resume = action == LeaveAction::Resume;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return false;
      reconnecting_ = true;
      if (socket_) socket_->abort();
      if (events_) events_->send(Reconnecting{});
      participant_sid = session_.join_info().participant_sid;
      resume = resume && session_.join_info().resume_allowed;
      if (!session_.refreshed_token().empty()) token_ = session_.refreshed_token();
    }
    for (const auto delay : kRetryDelays) {
      if (delay.count() > 0) co_await async::sleep_for(delay);
      if (is_closed()) co_return false;
      std::string token;
      {
        std::lock_guard lock(mutex_);
        token = token_;
      }
      auto url = signalling_url(url_, token, options_, resume ? participant_sid : std::string());
      if (!url) break;
      // A resume goes on from what the session knew (the old one has ended: a server leave or
      // a ping time-out ends it); a rejoin starts from nothing.
      SignalSession fresh;
      if (resume) {
        std::lock_guard lock(mutex_);
        fresh = session_.resumed(steady_now());
      }
      SignalSession* session = &fresh;
      auto opened = co_await open_signalling(io_, *url, *session);
      if (auto* error = std::get_if<RoomError>(&opened)) {
        // The session is gone (refused), or the server took the socket and never said it
        // resumed it: rejoin.
        if (error->kind == RoomErrorKind::Refused || error->text == kJoinTimeoutText)
          resume = false;
        continue;
      }
      Opened& up = std::get<Opened>(opened);
      if (!resume) {
        // A new session: the old connections lead nowhere. New ones are in place before the
        // driver reads the new session's offer.
        media_->drop(true);
        media_->make_links(session->join_info().ice_server_urls);
      }
      {
        std::lock_guard lock(mutex_);
        if (closed_) {
          up.socket->abort();
          co_return false;
        }
        if (!resume) report_rejoin_differences_locked(*session);
        session_ = std::move(*session);
        socket_ = std::move(up.socket);
        messages = std::move(up.messages);
        reconnecting_ = false;
        if (events_) events_->send(Reconnected{});
        deliver_locked(up.first);
      }
      // The media path may have moved with the socket: restart ICE on what we send. After a
      // full rejoin the server knows none of our tracks: publish them again.
      if (resume) {
        media_->after_resume();
      } else {
        media_->after_rejoin();
      }
      co_return true;
    }
    finish(reason);
    co_return false;
  }

  // After a full rejoin the room may have changed while we were away.
  void report_rejoin_differences_locked(const SignalSession& next) {
    if (!events_) return;
    const auto before = session_.remote_participants();
    const auto after = next.remote_participants();
    auto has = [](const std::vector<RemoteParticipantInfo>& list, const std::string& identity) {
      return std::any_of(list.begin(), list.end(),
                         [&](const auto& p) { return p.identity == identity; });
    };
    for (const auto& p : before) {
      if (!has(after, p.identity)) events_->send(ParticipantDisconnected{p});
    }
    for (const auto& p : after) {
      if (!has(before, p.identity)) events_->send(ParticipantConnected{p});
    }
  }

  const async::Executor io_;
  const std::string url_;
  const RoomOptions options_;
  mutable std::mutex mutex_;
  std::string token_;                                                       // guarded by mutex_
  SignalSession session_;                                                   // guarded by mutex_
  std::unique_ptr<WebSocket> socket_;                                       // guarded by mutex_
  std::optional<async::Sender<RoomEvent>> events_;                          // guarded by mutex_
  std::optional<async::Receiver<int>> driver_ended_;                        // guarded by mutex_
  std::map<std::uint32_t, async::OneshotSender<RequestAnswered>> pending_;  // guarded by mutex_
  bool closed_ = false;                                                     // guarded by mutex_
  bool reconnecting_ = false;                                               // guarded by mutex_

  std::shared_ptr<RoomMedia> media_;  // set by start(), before anything else may use it
};

class LocalSide final : public LocalParticipant {
 public:
  explicit LocalSide(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  std::string identity() const override { return core_->identity(); }
  std::string name() const override { return core_->name(); }
  bool is_speaking() const override { return core_->speaking(); }
  Attributes attributes() const override { return core_->attributes(); }
  async::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> publish_track(
      LocalTrack track, TrackPublishOptions options) override {
    return core_->publish(std::move(track), std::move(options));
  }
  async::Task<RoomResult<Done>> set_attributes(Attributes attributes) override {
    return core_->set_attributes(std::move(attributes));
  }

 private:
  std::shared_ptr<Core> core_;
};

class SignallingRoom final : public Room {
 public:
  explicit SignallingRoom(std::shared_ptr<Core> core) : core_(core), local_(std::move(core)) {}
  ~SignallingRoom() override { core_->abandon(); }

  std::string name() const override { return core_->room_name(); }
  LocalParticipant& local_participant() override { return local_; }
  std::vector<RemoteParticipantInfo> remote_participants() const override {
    return core_->remote_participants();
  }
  async::Task<RoomResult<SessionStats>> get_stats() override { return core_->get_stats(); }
  async::Task<RoomResult<Done>> close() override { return core_->close(); }

 private:
  std::shared_ptr<Core> core_;
  LocalSide local_;
};

}  // namespace

std::string signal_target(const std::string& token, const RoomOptions& options,
                          const std::string& resume_sid) {
  std::string target = "rtc?access_token=" + url_escape(token) +
                       "&protocol=" + std::to_string(kProtocolVersion) +
                       "&auto_subscribe=" + (options.auto_subscribe ? "1" : "0") +
                       "&adaptive_stream=" + (options.adaptive_stream ? "1" : "0") +
                       "&sdk=cpp&version=0.1.0&os=linux";
  if (!resume_sid.empty()) target += "&reconnect=1&sid=" + url_escape(resume_sid);
  return target;
}

async::Task<RoomResult<Connection>> connect_signalling_room(async::Executor io, std::string url,
                                                            std::string token,
                                                            RoomOptions options) {
  auto parsed = signalling_url(url, token, options, {});
  if (!parsed) co_return RoomError{RoomErrorKind::Internal, std::string(kBadUrlText)};
  SignalSession session;
  auto opened = co_await open_signalling(io, *parsed, session);
  if (auto* error = std::get_if<RoomError>(&opened)) co_return *error;
  auto core = std::make_shared<Core>(io, url, token, options);
  auto events = core->start(std::move(session), std::move(std::get<Opened>(opened)));
  co_return Connection{std::make_shared<SignallingRoom>(std::move(core)), std::move(events)};
}

}  // namespace morvo::platform::room::livekit
