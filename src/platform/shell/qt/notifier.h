#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus. Title and
// body are plain text: the title is plain by protocol, and the body is escaped when the server
// reads markup in bodies.

#include <QString>

namespace morvo::platform::shell {

// Shows one notification; an error text on failure, empty on success. Main thread (blocking
// D-Bus call with a short timeout).
[[nodiscard]] QString show_notification(const QString& app_name, const QString& title,
                                        const QString& body);

// Whether a notification server is reachable on the session bus.
[[nodiscard]] bool notification_server_available();

}  // namespace morvo::platform::shell
