// The page side of the bridge without a web engine: what a page would receive through the web
// channel is read from PageBridge's signals. FakeHost stands in for the running shell.
#include "platform/shell/qt/page_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <thread>

namespace morvo::platform::shell {
namespace {

struct Received {
  int channel;
  bool binary;
  QString data;
};

class FakeHost final : public PageBridge::Host {
 public:
  void on_invoke(PageBridge&, std::string name, std::variant<std::string, bridge::Bytes> body,
                 bridge::Reply reply) override {
    names.push_back(name);
    bodies.push_back(body);
    replies.push_back(std::move(reply));
  }
  void on_close_confirmed(PageBridge&) override { ++closes; }
  bool page_is_ours(const PageBridge&) const override { return ours; }

  bool ours = true;
  int closes = 0;
  std::vector<std::string> names;
  std::vector<std::variant<std::string, bridge::Bytes>> bodies;
  std::vector<bridge::Reply> replies;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "page_bridge_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    poster_ = std::make_unique<QObject>();
    set_main_poster(poster_.get());
    bridge_ = std::make_unique<PageBridge>(host_, QStringLiteral("main"), nullptr);
    QObject::connect(bridge_.get(), &PageBridge::channelMessage, bridge_.get(),
                     [this](int id, bool binary, const QString& data) {
                       received_.push_back({id, binary, data});
                     });
    QObject::connect(bridge_.get(), &PageBridge::reply, bridge_.get(),
                     [this](int id, bool ok, const QString& value) {
                       replies_.push_back({id, ok, value});
                     });
    bridge_->ready();
  }

  void TearDown() override {
    host_.replies.clear();
    set_main_poster(nullptr);
  }

  // Runs the main thread's queue until `done` or `limit_ms` passed (a test that expects
  // nothing to arrive waits the short limit out).
  template <class Done>
  void pump(Done done, int limit_ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
  }

  struct ReplySeen {
    int id;
    bool ok;
    QString value;
  };

  static inline QCoreApplication* app_ = nullptr;
  std::unique_ptr<QObject> poster_;
  FakeHost host_;
  std::unique_ptr<PageBridge> bridge_;
  std::vector<Received> received_;
  std::vector<ReplySeen> replies_;
};

TEST_F(PageBridgeTest, ChannelReferencesResolveOnlyForChannelsThePageOpened) {
  bridge_->openChannel(3);
  auto resolver = bridge_->channel_resolver();
  EXPECT_NE(resolver->resolve({{"__channel__", 3}}), nullptr);
  for (const auto& bad :
       {bridge::Json{{"__channel__", 4}}, bridge::Json{{"__channel__", 0}},
        bridge::Json{{"__channel__", -3}}, bridge::Json{{"__channel__", "3"}},
        bridge::Json{{"__channel__", 3.5}}, bridge::Json{{"__channel__", 3}, {"x", 1}},
        bridge::Json(3), bridge::Json(nullptr), bridge::Json::array({3})}) {
    EXPECT_EQ(resolver->resolve(bad), nullptr) << bad.dump();
  }
}

TEST_F(PageBridgeTest, SendsFromAnotherThreadArriveInOrderWithoutWaitingForTheMainThread) {
  bridge_->openChannel(1);
  auto channel = bridge_->channel_resolver()->resolve({{"__channel__", 1}});
  ASSERT_NE(channel, nullptr);
  constexpr int kMessages = 300;
  std::thread sender([&] {
    for (int i = 0; i < kMessages; ++i) {
      if (i % 3 == 2) {
        channel->send_bytes(bridge::Bytes(960, std::uint8_t(i)));
      } else {
        channel->send({{"type", "level"}, {"n", i}});
      }
    }
  });
  sender.join();  // every send returned while the main thread was not running its queue
  EXPECT_TRUE(received_.empty());
  pump([&] { return received_.size() == kMessages; });
  ASSERT_EQ(received_.size(), std::size_t(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_EQ(received_[i].channel, 1);
    if (i % 3 == 2) {
      ASSERT_TRUE(received_[i].binary);
      const QByteArray raw = QByteArray::fromBase64(received_[i].data.toLatin1());
      EXPECT_EQ(raw, QByteArray(960, char(std::uint8_t(i)))) << i;
    } else {
      ASSERT_FALSE(received_[i].binary);
      EXPECT_EQ(bridge::Json::parse(received_[i].data.toStdString())["n"], i);
    }
  }
}

TEST_F(PageBridgeTest, NothingArrivesOnAClosedChannelOrAfterThePageReloaded) {
  bridge_->openChannel(1);
  bridge_->openChannel(2);
  auto first = bridge_->channel_resolver()->resolve({{"__channel__", 1}});
  auto second = bridge_->channel_resolver()->resolve({{"__channel__", 2}});
  bridge_->closeChannel(1);
  first->send(bridge::Json("after close"));
  second->send(bridge::Json("still open"));
  pump([&] { return received_.size() >= 2; }, 200);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].channel, 2);

  // A new document reuses channel numbers; the old page's channel must not reach it.
  bridge_->reset();
  bridge_->ready();
  bridge_->openChannel(2);
  second->send(bridge::Json("from the old page"));
  pump([&] { return received_.size() >= 2; }, 200);
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(PageBridgeTest, CallsCarryJsonTextOrBytesAndGetOneReplyFromAnyThread) {
  bridge_->invoke(7, QStringLiteral("tray_update"), QStringLiteral("{\"tooltip\":\"x\"}"), false);
  const QByteArray clip("\x00\x01\xfe\xff\x80", 5);
  bridge_->invoke(8, QStringLiteral("voice_play_sound"), QString::fromLatin1(clip.toBase64()),
                  true);
  ASSERT_EQ(host_.names.size(), 2u);
  EXPECT_EQ(std::get<std::string>(host_.bodies[0]), "{\"tooltip\":\"x\"}");
  EXPECT_EQ(std::get<bridge::Bytes>(host_.bodies[1]),
            (bridge::Bytes{0x00, 0x01, 0xfe, 0xff, 0x80}));

  std::thread worker([&] {
    host_.replies[1].error("not in a call");
    host_.replies[0].ok({{"done", true}});
  });
  worker.join();
  pump([&] { return replies_.size() == 2; });
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[0].id, 8);
  EXPECT_FALSE(replies_[0].ok);
  EXPECT_EQ(replies_[0].value, QStringLiteral("\"not in a call\""));
  EXPECT_EQ(replies_[1].id, 7);
  EXPECT_TRUE(replies_[1].ok);
  EXPECT_EQ(replies_[1].value, QStringLiteral("{\"done\":true}"));
}

TEST_F(PageBridgeTest, APageOfAnotherOriginIsAnsweredWithoutReachingTheProgram) {
  host_.ours = false;
  bridge_->invoke(1, QStringLiteral("background_quit"), QStringLiteral("{}"), false);
  EXPECT_TRUE(host_.names.empty());
  pump([&] { return replies_.size() == 1; });
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_FALSE(replies_[0].ok);
}

TEST_F(PageBridgeTest, RepliesToAPageThatReloadedAreDropped) {
  bridge_->invoke(1, QStringLiteral("running_game"), QStringLiteral("{}"), false);
  bridge_->reset();
  host_.replies[0].ok(nullptr);
  pump([&] { return !replies_.empty(); }, 200);
  EXPECT_TRUE(replies_.empty());
}

}  // namespace
}  // namespace morvo::platform::shell
