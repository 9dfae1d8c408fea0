#include "platform/shell/qt/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "platform/shell/notification_text.h"

namespace morvo::platform::shell {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// Nothing waits on the answer but the page's promise, so a busy server gets a while.
constexpr int kCallTimeoutMs = 10000;

QString escaped(const QString& text) {
  return QString::fromStdString(escape_notification_markup(text.toStdString()));
}

QDBusMessage server_call(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kService), QString::fromLatin1(method));
}

// Sends `message` and hands its pending answer to `on_answer` on the main thread. The watcher
// belongs to `owner`, so an answer that comes after the owner is gone reaches nobody.
void call_async(QObject* owner, const QDBusConnection& bus, const QDBusMessage& message,
                std::function<void(QDBusPendingCallWatcher&)> on_answer) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [on_answer = std::move(on_answer)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     on_answer(*finished);
                   });
}

}  // namespace

void check_notification_server(QObject* owner, std::function<void(bool available)> done) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(false);
    return;
  }
  auto ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << QString::fromLatin1(kService);
  call_async(owner, bus, ask, [done = std::move(done)](QDBusPendingCallWatcher& answer) {
    const QDBusPendingReply<bool> reply = answer;
    done(!reply.isError() && reply.value());
  });
}

void show_notification(QObject* owner, const QString& app_name, const QString& title,
                       const QString& body, std::function<void(const QString& error)> done) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(QStringLiteral("no session bus"));
    return;
  }
  // Servers that announce body markup would render tags and entities from the text, so the
  // capabilities come first.
  call_async(
      owner, bus, server_call("GetCapabilities"),
      [owner, bus, app_name, title, body,
       done = std::move(done)](QDBusPendingCallWatcher& answer) mutable {
        const QDBusPendingReply<QStringList> caps = answer;
        const bool markup = !caps.isError() && caps.value().contains(QStringLiteral("body-markup"));
        // The summary is plain text by protocol (servers escape it themselves); only the
        // body may carry markup.
        QDBusMessage notify = server_call("Notify");
        notify << app_name << uint(0) << QString() << title << (markup ? escaped(body) : body)
               << QStringList() << QVariantMap() << int(-1);
        call_async(owner, bus, notify, [done = std::move(done)](QDBusPendingCallWatcher& sent) {
          const QDBusPendingReply<uint> reply = sent;
          done(reply.isError() ? reply.error().message() : QString());
        });
      });
}

}  // namespace morvo::platform::shell
