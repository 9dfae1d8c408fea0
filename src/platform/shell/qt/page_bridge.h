#pragma once
// The object one page talks to over Qt's web channel: command calls with one reply each,
// events to the page, per-call channels, and close requests the page may cancel. One per page;
// lives on the main thread. Replies, events and channel messages may be produced on any
// thread: they travel through PageLink, which outlives nothing it points to.

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "async/channel.h"
#include "bridge/ipc.h"

namespace morvo::platform::shell {

class PageBridge;

// What other threads hold to reach a page: a weak handle checked on the main thread.
struct PageLink {
  PageBridge* bridge = nullptr;  // main thread only; cleared when the bridge goes
};

// Delivers work to the main thread's event loop; callable from any thread. Work posted while
// no loop object is installed (before start or after teardown) is dropped.
void post_to_main(std::function<void()> work);
// Installs (non-null) or removes (null) the object whose thread runs posted work.
void set_main_poster(QObject* poster);

class PageBridge final : public QObject {
  Q_OBJECT

 public:
  using InvokeBody = std::variant<std::string, bridge::Bytes, bridge::BodyStream>;

  class Host {
   public:
    virtual ~Host() = default;
    // A page invoked `name` with the JSON text of its arguments, a raw byte body, or a raw body
    // still arriving; answer through `reply` exactly once.
    virtual void on_invoke(PageBridge& from, std::string name, InvokeBody body,
                           bridge::Reply reply) = 0;
    // A page announced a raw body of `length` bytes for `name`: the reply that refuses it before
    // any of it is sent, or nothing when it may come.
    [[nodiscard]] virtual std::optional<std::string> refuse_body(const std::string& name,
                                                                 std::size_t length) = 0;
    // Whether `name` takes its raw body in pieces: the call is then made on the announcement.
    [[nodiscard]] virtual bool streams_body(const std::string& name) = 0;
    virtual void on_close_confirmed(PageBridge& from) = 0;
    // Whether the page currently shows our own origin (the bridge answers nobody else).
    virtual bool page_is_ours(const PageBridge& from) const = 0;
  };

  PageBridge(Host& host, QString window_label, QObject* parent);
  ~PageBridge() override;

  [[nodiscard]] const QString& window_label() const { return window_label_; }
  [[nodiscard]] bool page_ready() const { return page_ready_; }
  [[nodiscard]] std::weak_ptr<PageLink> link() const { return link_; }

  // Main thread.
  void send_event(const QString& name, const QString& payload_json);
  // Drops messages for channels the page closed and for pages loaded since `generation`.
  void send_channel_message(int generation, int channel_id, bool binary, const QString& data);
  void send_reply(int generation, int id, const bridge::ReplyValue& value);
  [[nodiscard]] int generation() const { return generation_; }
  void request_close();
  // The page is gone or navigated: channels and pending calls are void.
  void reset();

  // Resolves {"__channel__": n} references this page opened.
  [[nodiscard]] std::shared_ptr<bridge::ChannelResolver> channel_resolver();
  [[nodiscard]] bool channel_open(int id) const { return open_channels_.count(id) != 0; }

  // Called by the page through the web channel.
  // A call with JSON arguments.
  Q_INVOKABLE void invoke(int id, const QString& name, const QString& payload);
  // A call with a raw body, which travels in base64 pieces so that neither the page nor this
  // thread is held by a big one: announced first with its length, which the host may refuse
  // before a byte is sent (false: the reply says why); then each piece with its offset, in
  // order (false: stop sending, the call has been answered, its command stopped listening or
  // the page is gone). The call is handed to the host with the last piece, or on the
  // announcement when its command streams the body.
  Q_INVOKABLE bool beginBody(int id, const QString& name, double length);
  Q_INVOKABLE bool bodyChunk(int id, double offset, const QString& base64);
  Q_INVOKABLE void openChannel(int id);
  Q_INVOKABLE void closeChannel(int id);
  Q_INVOKABLE void ready();
  Q_INVOKABLE void confirmClose();

 signals:
  void reply(int id, bool ok, const QString& value);
  void shellEvent(const QString& name, const QString& payload);
  void channelMessage(int id, bool binary, const QString& data);
  void closeRequested();

 private:
  // A body still arriving: collected here for the host, or passed on piece by piece to a
  // command that runs already (which then holds the reply).
  struct PendingBody {
    std::string name;
    std::size_t length = 0;
    std::size_t received = 0;
    bridge::Bytes bytes;
    bridge::Reply reply;
    std::optional<async::Sender<bridge::Bytes>> pieces;
  };

  [[nodiscard]] bridge::Reply reply_for(int id);
  void drop_pending_bodies();

  Host& host_;
  const QString window_label_;
  std::shared_ptr<PageLink> link_;
  std::set<int> open_channels_;
  std::map<int, PendingBody> bodies_;  // raw bodies still arriving, by call id
  bool page_ready_ = false;
  int generation_ = 0;  // bumped by reset(); replies of an earlier page are dropped
};

}  // namespace morvo::platform::shell
