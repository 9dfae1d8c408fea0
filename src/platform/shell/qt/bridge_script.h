#pragma once
// The script every page of our origin receives before its own scripts run: Qt's web channel
// client, a fetch() shim for our own scheme (Qt 6.4 refuses fetch of custom schemes) and
// window.__MORVO__ as web/src/shell/protocol.ts describes it.

#include <QString>

namespace morvo::platform::shell {

// The origin of every page: scheme "morvo", host "app".
inline constexpr char kScheme[] = "morvo";
inline constexpr char kHost[] = "app";

// The whole injected script for a page in window `window_label`.
[[nodiscard]] QString bridge_script(const QString& window_label);

}  // namespace morvo::platform::shell
