#include "platform/shell/qt/notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

#include "platform/shell/notification_text.h"

namespace morvo::platform::shell {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 2000;

QString escaped(const QString& text) {
  return QString::fromStdString(escape_notification_markup(text.toStdString()));
}

}  // namespace

bool notification_server_available() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  auto* iface = bus.interface();
  return iface && iface->isServiceRegistered(QString::fromLatin1(kService)).value();
}

QString show_notification(const QString& app_name, const QString& title, const QString& body) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return QStringLiteral("no session bus");
  QDBusInterface server(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                        QString::fromLatin1(kService), bus);
  server.setTimeout(kCallTimeoutMs);
  if (!server.isValid()) return QStringLiteral("no notification server");

  // Servers that announce body markup would render tags and entities from the text.
  bool markup = false;
  QDBusReply<QStringList> caps = server.call(QStringLiteral("GetCapabilities"));
  if (caps.isValid()) markup = caps.value().contains(QStringLiteral("body-markup"));

  // The summary is plain text by protocol (servers escape it themselves); only the body may
  // carry markup.
  const QString text = markup ? escaped(body) : body;
  QDBusReply<uint> reply = server.call(QStringLiteral("Notify"), app_name, uint(0), QString(),
                                       title, text, QStringList(), QVariantMap(), int(-1));
  if (!reply.isValid()) return reply.error().message();
  return {};
}

}  // namespace morvo::platform::shell
