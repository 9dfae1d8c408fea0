#include "platform/shell/qt/page_bridge.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "bridge/arguments.h"

namespace morvo::platform::shell {

namespace {

constexpr std::string_view kForeignPage = "this page may not call the program";
constexpr double kMaxExactDouble = 9007199254740992.0;  // 2^53
// Memory taken ahead for an announced body; a longer one grows as its pieces arrive.
constexpr std::size_t kReserveAtMost = std::size_t{64} << 20;

std::mutex poster_mutex;
QObject* poster = nullptr;

std::string dump(const bridge::Json& value) {
  return value.dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
}

class PageChannel final : public bridge::Channel {
 public:
  PageChannel(std::weak_ptr<PageLink> link, int generation, int id)
      : link_(std::move(link)), generation_(generation), id_(id) {}

  void send(bridge::Json message) override { deliver(false, dump(message)); }

  void send_bytes(bridge::Bytes message) override {
    const QByteArray raw(reinterpret_cast<const char*>(message.data()), qsizetype(message.size()));
    deliver(true, raw.toBase64().toStdString());
  }

 private:
  void deliver(bool binary, std::string data) {
    post_to_main([link = link_, generation = generation_, id = id_, binary,
                  data = std::move(data)] {
      if (auto page = link.lock(); page && page->bridge) {
        page->bridge->send_channel_message(generation, id, binary, QString::fromStdString(data));
      }
    });
  }

  std::weak_ptr<PageLink> link_;
  int generation_;
  int id_;
};

class PageChannelResolver final : public bridge::ChannelResolver {
 public:
  PageChannelResolver(std::weak_ptr<PageLink> link, int generation)
      : link_(std::move(link)), generation_(generation) {}

  // On the main thread the page's open channels are checked at once; elsewhere the check
  // happens on delivery (a closed or foreign channel then receives nothing).
  std::shared_ptr<bridge::Channel> resolve(const bridge::Json& reference) override {
    if (!reference.is_object() || reference.size() != 1) return nullptr;
    const auto it = reference.find("__channel__");
    if (it == reference.end() || !it->is_number_integer()) return nullptr;
    const auto id = it->get<std::int64_t>();
    if (id <= 0 || id > std::numeric_limits<int>::max()) return nullptr;
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
      auto page = link_.lock();
      if (!page || !page->bridge || page->bridge->generation() != generation_ ||
          !page->bridge->channel_open(int(id))) {
        return nullptr;
      }
    }
    return std::make_shared<PageChannel>(link_, generation_, int(id));
  }

 private:
  std::weak_ptr<PageLink> link_;
  int generation_;
};

}  // namespace

void set_main_poster(QObject* object) {
  std::lock_guard lock(poster_mutex);
  poster = object;
}

void post_to_main(std::function<void()> work) {
  std::lock_guard lock(poster_mutex);
  if (!poster) return;
  QMetaObject::invokeMethod(poster, std::move(work), Qt::QueuedConnection);
}

PageBridge::PageBridge(Host& host, QString window_label, QObject* parent)
    : QObject(parent),
      host_(host),
      window_label_(std::move(window_label)),
      link_(std::make_shared<PageLink>(PageLink{this})) {}

PageBridge::~PageBridge() {
  link_->bridge = nullptr;
  drop_pending_bodies();
}

std::shared_ptr<bridge::ChannelResolver> PageBridge::channel_resolver() {
  return std::make_shared<PageChannelResolver>(link_, generation_);
}

void PageBridge::reset() {
  ++generation_;
  open_channels_.clear();
  drop_pending_bodies();
  page_ready_ = false;
}

void PageBridge::drop_pending_bodies() {
  // Their page is gone: nobody is left to answer. A command that streams its body sees the
  // pieces end short and answers into the void.
  for (auto& [id, pending] : bodies_) pending.reply.abandon();
  bodies_.clear();
}

bridge::Reply PageBridge::reply_for(int id) {
  const int generation = generation_;
  auto link = std::weak_ptr<PageLink>(link_);
  return bridge::Reply([link, generation, id](bridge::ReplyValue value) {
    post_to_main([link, generation, id, value = std::move(value)] {
      if (auto page = link.lock(); page && page->bridge)
        page->bridge->send_reply(generation, id, value);
    });
  });
}

void PageBridge::invoke(int id, const QString& name, const QString& payload) {
  bridge::Reply reply = reply_for(id);
  if (!host_.page_is_ours(*this)) {
    reply.error(std::string(kForeignPage));
    return;
  }
  host_.on_invoke(*this, name.toStdString(), payload.toStdString(), std::move(reply));
}

bool PageBridge::beginBody(int id, const QString& name, double length) {
  bridge::Reply reply = reply_for(id);
  if (!host_.page_is_ours(*this)) {
    reply.error(std::string(kForeignPage));
    return false;
  }
  // A length from the page is a JSON number: anything but a whole count that a double holds
  // exactly is refused before it is converted.
  if (!(length >= 0 && length <= kMaxExactDouble && length == std::floor(length)) ||
      bodies_.count(id) != 0) {
    reply.error(std::string(bridge::kBodyNotAsAnnounced));
    return false;
  }
  const auto bytes = std::size_t(length);
  std::string command = name.toStdString();
  if (auto refusal = host_.refuse_body(command, bytes)) {
    reply.error(std::move(*refusal));
    return false;
  }
  if (bytes == 0) {
    host_.on_invoke(*this, std::move(command), bridge::Bytes{}, std::move(reply));
    return true;
  }
  if (host_.streams_body(command)) {
    auto [sender, receiver] = async::unbounded_channel<bridge::Bytes>();
    PendingBody pending;
    pending.length = bytes;
    pending.pieces.emplace(std::move(sender));
    bodies_.emplace(id, std::move(pending));
    bridge::BodyStream stream{bytes, std::move(receiver)};
    host_.on_invoke(*this, std::move(command), std::move(stream), std::move(reply));
    return true;
  }
  PendingBody pending;
  pending.name = std::move(command);
  pending.length = bytes;
  pending.bytes.reserve(std::min(bytes, kReserveAtMost));
  pending.reply = std::move(reply);
  bodies_.emplace(id, std::move(pending));
  return true;
}

bool PageBridge::bodyChunk(int id, double offset, const QString& base64) {
  auto it = bodies_.find(id);
  if (it == bodies_.end()) return false;
  PendingBody& pending = it->second;
  const auto result =
      QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray& decoded = *result;
  // Pieces come in order over one web channel; one that does not continue the body, or that
  // runs past its announced end, means the body is not the one announced.
  if (!result || offset != double(pending.received) ||
      std::size_t(decoded.size()) > pending.length - pending.received) {
    // A command that streams the body sees its pieces end short and answers itself.
    if (!pending.pieces) pending.reply.error(std::string(bridge::kBodyNotAsAnnounced));
    bodies_.erase(it);
    return false;
  }
  pending.received += std::size_t(decoded.size());
  if (pending.pieces) {
    // A failed send: the command answered already and needs no more of the body.
    const bool listening = pending.pieces->send(bridge::Bytes(decoded.begin(), decoded.end()));
    // Letting the sender go with the last piece is what ends the body.
    if (!listening || pending.received == pending.length) bodies_.erase(it);
    return listening;
  }
  pending.bytes.insert(pending.bytes.end(), decoded.begin(), decoded.end());
  if (pending.received < pending.length) return true;
  PendingBody done = std::move(pending);
  bodies_.erase(it);
  host_.on_invoke(*this, std::move(done.name), std::move(done.bytes), std::move(done.reply));
  return true;
}

void PageBridge::send_reply(int generation, int id, const bridge::ReplyValue& value) {
  if (generation != generation_) return;
  emit reply(id, value.ok, QString::fromStdString(dump(value.value)));
}

void PageBridge::send_event(const QString& name, const QString& payload_json) {
  if (!page_ready_) return;
  emit shellEvent(name, payload_json);
}

void PageBridge::send_channel_message(int generation, int channel_id, bool binary,
                                      const QString& data) {
  if (generation != generation_ || !channel_open(channel_id)) return;
  emit channelMessage(channel_id, binary, data);
}

void PageBridge::request_close() { emit closeRequested(); }

void PageBridge::openChannel(int id) {
  if (id > 0) open_channels_.insert(id);
}

void PageBridge::closeChannel(int id) { open_channels_.erase(id); }

void PageBridge::ready() { page_ready_ = host_.page_is_ours(*this); }

void PageBridge::confirmClose() { host_.on_close_confirmed(*this); }

}  // namespace morvo::platform::shell
