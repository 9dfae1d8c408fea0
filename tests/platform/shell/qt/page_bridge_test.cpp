// The page side of the bridge without a web engine: what a page would receive through the web
// channel is read from PageBridge's signals. FakeHost stands in for the running shell.
#include "platform/shell/qt/page_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

#include "bridge/arguments.h"

namespace morvo::platform::shell {
namespace {

struct Received {
  int channel;
  bool binary;
  QString data;
};

class FakeHost final : public PageBridge::Host {
 public:
  void on_invoke(PageBridge&, std::string name, PageBridge::InvokeBody body,
                 bridge::Reply reply) override {
    names.push_back(name);
    bodies.push_back(std::move(body));
    replies.push_back(std::move(reply));
  }
  std::optional<std::string> refuse_body(const std::string& name, std::size_t length) override {
    announced.emplace_back(name, length);
    if (length > max_body) return "too long: " + name;
    return std::nullopt;
  }
  bool streams_body(const std::string& name) override { return name == streamed; }
  void on_close_confirmed(PageBridge&) override { ++closes; }
  bool page_is_ours(const PageBridge&) const override { return ours; }

  bool ours = true;
  std::size_t max_body = 1000;
  std::vector<std::pair<std::string, std::size_t>> announced;
  int closes = 0;
  std::vector<std::string> names;
  std::string streamed;  // the command that takes its body in pieces
  std::vector<PageBridge::InvokeBody> bodies;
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

QString base64_of(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

TEST_F(PageBridgeTest, CallsCarryJsonTextOrBytesAndGetOneReplyFromAnyThread) {
  bridge_->invoke(7, QStringLiteral("tray_update"), QStringLiteral("{\"tooltip\":\"x\"}"));
  const QByteArray clip("\x00\x01\xfe\xff\x80", 5);
  ASSERT_TRUE(bridge_->beginBody(8, QStringLiteral("voice_play_sound"), 5));
  ASSERT_TRUE(bridge_->bodyChunk(8, 0, base64_of(clip)));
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

// Two bodies in pieces at once, interleaved as two calls of a page would be: each reaches the
// host whole, in its own order, with the piece that completes it and not before.
TEST_F(PageBridgeTest, ABodyInPiecesReachesTheHostWholeWithItsLastPiece) {
  QByteArray first;
  QByteArray second;
  for (int i = 0; i < 700; ++i) first.append(char(i * 7));
  for (int i = 0; i < 300; ++i) second.append(char(255 - i));
  ASSERT_TRUE(bridge_->beginBody(1, QStringLiteral("voice_play_sound"), first.size()));
  ASSERT_TRUE(bridge_->beginBody(2, QStringLiteral("voice_play_sound"), second.size()));
  ASSERT_TRUE(bridge_->bodyChunk(1, 0, base64_of(first.first(256))));
  ASSERT_TRUE(bridge_->bodyChunk(2, 0, base64_of(second.first(100))));
  ASSERT_TRUE(bridge_->bodyChunk(1, 256, base64_of(first.sliced(256, 256))));
  ASSERT_TRUE(bridge_->bodyChunk(2, 100, base64_of(second.sliced(100))));
  ASSERT_EQ(host_.names.size(), 1u);  // the second one is whole; the first is not yet
  ASSERT_TRUE(bridge_->bodyChunk(1, 512, base64_of(first.sliced(512))));
  ASSERT_EQ(host_.names.size(), 2u);
  EXPECT_EQ(std::get<bridge::Bytes>(host_.bodies[0]), bridge::Bytes(second.begin(), second.end()));
  EXPECT_EQ(std::get<bridge::Bytes>(host_.bodies[1]), bridge::Bytes(first.begin(), first.end()));
  for (auto& reply : host_.replies) reply.ok(nullptr);
  pump([&] { return replies_.size() == 2; });
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_EQ(replies_[0].id, 2);
  EXPECT_EQ(replies_[1].id, 1);
  // A piece for a call that is over is not taken.
  EXPECT_FALSE(bridge_->bodyChunk(1, 700, base64_of("x")));
  // An empty body has no pieces: the call is made on its announcement.
  ASSERT_TRUE(bridge_->beginBody(3, QStringLiteral("voice_play_sound"), 0));
  ASSERT_EQ(host_.names.size(), 3u);
  EXPECT_TRUE(std::get<bridge::Bytes>(host_.bodies[2]).empty());
  host_.replies[2].ok(nullptr);
}

// A body the host refuses on its length is answered at once and none of it is taken; nor is a
// length that is no byte count.
TEST_F(PageBridgeTest, AnAnnouncedBodyIsRefusedBeforeAnyPieceIsTaken) {
  struct Case {
    double length;
    const char* reply;
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1001, "\"too long: voice_play_sound\""},
      {-1, "\"the call's body did not arrive as announced\""},
      {2.5, "\"the call's body did not arrive as announced\""},
      {kNaN, "\"the call's body did not arrive as announced\""},
      {kInf, "\"the call's body did not arrive as announced\""},
      {1e300, "\"the call's body did not arrive as announced\""},
  };
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    replies_.clear();
    EXPECT_FALSE(bridge_->beginBody(id, QStringLiteral("voice_play_sound"), c.length)) << id;
    EXPECT_FALSE(bridge_->bodyChunk(id, 0, base64_of("ab"))) << id;
    pump([&] { return !replies_.empty(); });
    ASSERT_EQ(replies_.size(), 1u) << id;
    EXPECT_EQ(replies_[0].id, id);
    EXPECT_FALSE(replies_[0].ok);
    EXPECT_EQ(replies_[0].value, QString::fromUtf8(c.reply)) << id;
  }
  // Only the whole count reached the host, which was asked with the command's name.
  ASSERT_EQ(host_.announced.size(), 1u);
  EXPECT_EQ(host_.announced[0], std::make_pair(std::string("voice_play_sound"), std::size_t{1001}));
  EXPECT_TRUE(host_.names.empty());
}

// A piece that does not continue the body (a gap, a repeat, past the announced end, damaged
// base64) ends the call with one error; the pieces after it are not taken.
TEST_F(PageBridgeTest, APieceOutOfPlaceEndsItsCallWithOneError) {
  struct Case {
    double offset;
    QString data;
  };
  const Case cases[] = {
      {5, base64_of("fghij")},         // the piece at 5 again (0..9 came already)
      {12, base64_of("klmno")},        // a gap: 0..4 came, this starts at 12
      {5, base64_of("fghijklmnopq")},  // runs past the 16 bytes announced
      {5, QStringLiteral("@@@@")},     // not base64
  };
  int id = 10;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ++id;
    replies_.clear();
    ASSERT_TRUE(bridge_->beginBody(id, QStringLiteral("voice_play_sound"), 16));
    ASSERT_TRUE(bridge_->bodyChunk(id, 0, base64_of("abcde")));
    if (i == 0) {
      ASSERT_TRUE(bridge_->bodyChunk(id, 5, base64_of("fghij")));
    }
    EXPECT_FALSE(bridge_->bodyChunk(id, cases[i].offset, cases[i].data)) << i;
    EXPECT_FALSE(bridge_->bodyChunk(id, 10, base64_of("klmnop"))) << i;
    pump([&] { return !replies_.empty(); });
    ASSERT_EQ(replies_.size(), 1u) << i;
    EXPECT_EQ(replies_[0].id, id);
    EXPECT_FALSE(replies_[0].ok);
  }
  EXPECT_TRUE(host_.names.empty());
}

// A page that reloads (or goes) while a body is on its way: the body is dropped unanswered,
// its later pieces are refused, and the new page's call of the same number is its own.
TEST_F(PageBridgeTest, ABodyCutOffByAReloadIsDroppedWithoutACall) {
  ASSERT_TRUE(bridge_->beginBody(1, QStringLiteral("voice_play_sound"), 10));
  ASSERT_TRUE(bridge_->bodyChunk(1, 0, base64_of("abcde")));
  bridge_->reset();
  bridge_->ready();
  EXPECT_FALSE(bridge_->bodyChunk(1, 5, base64_of("fghij")));
  ASSERT_TRUE(bridge_->beginBody(1, QStringLiteral("voice_play_sound"), 3));
  ASSERT_TRUE(bridge_->bodyChunk(1, 0, base64_of("xyz")));
  ASSERT_EQ(host_.names.size(), 1u);
  EXPECT_EQ(std::get<bridge::Bytes>(host_.bodies[0]), (bridge::Bytes{'x', 'y', 'z'}));
  host_.replies[0].ok(nullptr);
  pump([&] { return !replies_.empty(); });
  EXPECT_EQ(replies_.size(), 1u);
  // A bridge that goes with a body half sent leaves nothing unanswered behind.
  ASSERT_TRUE(bridge_->beginBody(2, QStringLiteral("voice_play_sound"), 10));
  ASSERT_TRUE(bridge_->bodyChunk(2, 0, base64_of("abcde")));
  bridge_.reset();
}

bridge::Bytes bytes_of(std::string_view text) { return bridge::Bytes(text.begin(), text.end()); }

// A command that streams its body is called on the announcement, and each piece reaches it as
// the page sends it: a clip plays from its first piece, not its last. The last piece ends the
// stream; the command, which holds the reply, answers once.
TEST_F(PageBridgeTest, AStreamedBodyIsHandedOverOnItsAnnouncementAndItsPiecesFollow) {
  host_.streamed = "voice_play_sound";
  ASSERT_TRUE(bridge_->beginBody(1, QStringLiteral("voice_play_sound"), 10));
  ASSERT_EQ(host_.names.size(), 1u);
  auto& stream = std::get<bridge::BodyStream>(host_.bodies[0]);
  EXPECT_EQ(stream.length, 10u);
  EXPECT_FALSE(stream.pieces.try_recv().has_value());
  ASSERT_TRUE(bridge_->bodyChunk(1, 0, base64_of("abc")));
  EXPECT_EQ(stream.pieces.try_recv(), bytes_of("abc"));
  EXPECT_FALSE(stream.pieces.ended());
  ASSERT_TRUE(bridge_->bodyChunk(1, 3, base64_of("defghij")));
  EXPECT_EQ(stream.pieces.try_recv(), bytes_of("defghij"));
  EXPECT_TRUE(stream.pieces.ended());
  EXPECT_FALSE(bridge_->bodyChunk(1, 10, base64_of("k")));
  host_.replies[0].ok(nullptr);
  pump([&] { return !replies_.empty(); });
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].id, 1);
  EXPECT_TRUE(replies_[0].ok);
}

// A command that has answered before its body is all here (no call to play a clip in) no longer
// listens: the page is told to stop sending the rest.
TEST_F(PageBridgeTest, AStreamedBodyWhoseCommandStoppedListeningStopsThePage) {
  host_.streamed = "voice_play_sound";
  ASSERT_TRUE(bridge_->beginBody(1, QStringLiteral("voice_play_sound"), 1000));
  ASSERT_EQ(host_.names.size(), 1u);
  ASSERT_TRUE(bridge_->bodyChunk(1, 0, base64_of("abc")));
  host_.replies[0].ok(nullptr);
  host_.bodies[0] = std::string();  // the command is over: its end of the stream goes
  EXPECT_FALSE(bridge_->bodyChunk(1, 3, base64_of("def")));
  EXPECT_FALSE(bridge_->bodyChunk(1, 6, base64_of("ghi")));
  pump([&] { return !replies_.empty(); });
  EXPECT_EQ(replies_.size(), 1u);
}

// A streamed body that stops short (a piece out of place, or the page reloading) ends its stream
// after the pieces that did come; the bridge gives no answer of its own, since the command holds
// the reply and answers it once (the reloaded page never sees it).
TEST_F(PageBridgeTest, AStreamedBodyCutShortEndsItsStreamAndLeavesTheAnswerToItsCommand) {
  host_.streamed = "voice_play_sound";
  struct Case {
    const char* what;
    std::function<void(PageBridge&, int id)> cut;
    bool answer_reaches_page;
  };
  const Case cases[] = {
      {"gap", [](PageBridge& b, int id) { EXPECT_FALSE(b.bodyChunk(id, 6, base64_of("g"))); },
       true},
      {"not base64",
       [](PageBridge& b, int id) { EXPECT_FALSE(b.bodyChunk(id, 5, QStringLiteral("@@@@"))); },
       true},
      {"reload",
       [](PageBridge& b, int) {
         b.reset();
         b.ready();
       },
       false},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    replies_.clear();
    ASSERT_TRUE(bridge_->beginBody(id, QStringLiteral("voice_play_sound"), 10));
    ASSERT_EQ(host_.names.size(), std::size_t(id));
    ASSERT_TRUE(bridge_->bodyChunk(id, 0, base64_of("abcde")));
    c.cut(*bridge_, id);
    EXPECT_FALSE(bridge_->bodyChunk(id, 5, base64_of("fghij")));
    auto& stream = std::get<bridge::BodyStream>(host_.bodies.back());
    EXPECT_EQ(stream.pieces.try_recv(), bytes_of("abcde"));
    EXPECT_TRUE(stream.pieces.ended()) << "the command would wait for the rest for ever";
    pump([&] { return !replies_.empty(); }, 100);
    EXPECT_TRUE(replies_.empty());
    host_.replies.back().error(std::string(bridge::kBodyNotAsAnnounced));
    pump([&] { return !replies_.empty(); }, c.answer_reaches_page ? 2000 : 100);
    EXPECT_EQ(replies_.size(), c.answer_reaches_page ? 1u : 0u);
  }
}

TEST_F(PageBridgeTest, APageOfAnotherOriginIsAnsweredWithoutReachingTheProgram) {
  host_.ours = false;
  bridge_->invoke(1, QStringLiteral("background_quit"), QStringLiteral("{}"));
  EXPECT_FALSE(bridge_->beginBody(2, QStringLiteral("voice_play_sound"), 4));
  EXPECT_TRUE(host_.names.empty());
  pump([&] { return replies_.size() == 2; });
  ASSERT_EQ(replies_.size(), 2u);
  EXPECT_FALSE(replies_[0].ok);
  EXPECT_FALSE(replies_[1].ok);
  EXPECT_TRUE(host_.announced.empty());
}

TEST_F(PageBridgeTest, RepliesToAPageThatReloadedAreDropped) {
  bridge_->invoke(1, QStringLiteral("running_game"), QStringLiteral("{}"));
  bridge_->reset();
  host_.replies[0].ok(nullptr);
  pump([&] { return !replies_.empty(); }, 200);
  EXPECT_TRUE(replies_.empty());
}

}  // namespace
}  // namespace morvo::platform::shell
