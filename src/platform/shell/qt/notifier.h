#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. Title and
// body are plain text: the title is plain by protocol, and the body is escaped when the server
// reads markup in bodies.
//
// Every call is asynchronous: a notification server that answers late (or never) delays only
// the answer, never the main thread with the windows and the tray on it.

#include <QString>
#include <functional>

class QObject;

namespace morvo::platform::shell {

// Shows one notification; `done` runs on the main thread with an error text, or an empty text
// once the server took it. Pending calls go with `owner`, and `done` with them.
void show_notification(QObject* owner, const QString& app_name, const QString& title,
                       const QString& body, std::function<void(const QString& error)> done);

// Whether a notification server is on the session bus, answered to `done` like the above.
void check_notification_server(QObject* owner, std::function<void(bool available)> done);

}  // namespace morvo::platform::shell
