// The pages' shell operations ("shell:*" in web/src/shell/protocol.ts). Each is checked
// against the grant table with the label of the window the call came from.

#include <QDesktopServices>
#include <QUrl>
#include <QWindow>

#include "platform/shell/permissions.h"
#include "platform/shell/qt/bridge_script.h"
#include "platform/shell/qt/notifier.h"
#include "platform/shell/qt/qt_application.h"
#include "platform/shell/qt/updater.h"

namespace morvo::platform::shell {

namespace {

using bridge::Json;

// Optional typed argument; `error` is set when present with the wrong type.
template <class T>
std::optional<T> optional_arg(const Json& args, const char* key, std::string& error) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    error = std::string("the argument ") + key + " has the wrong type";
    return std::nullopt;
  }
}

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 64) return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The settings of a window the page creates; nothing outside our origin may be loaded.
std::optional<WindowConfig> window_config_from(const Json& args, std::string& error) {
  WindowConfig config;
  auto label = optional_arg<std::string>(args, "label", error);
  if (!error.empty()) return std::nullopt;
  if (!label || !valid_label(*label)) {
    error = "a window needs a label of letters, digits and -_/:";
    return std::nullopt;
  }
  config.label = *label;
  config.url = optional_arg<std::string>(args, "url", error).value_or("index.html");
  const QUrl base(QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kHost)));
  if (!is_own_origin(base.resolved(QUrl(QString::fromStdString(config.url))))) {
    error = "a window may only show the program's own pages";
    return std::nullopt;
  }
  config.title = optional_arg<std::string>(args, "title", error).value_or("Morvo");
  config.width = optional_arg<int>(args, "width", error).value_or(800);
  config.height = optional_arg<int>(args, "height", error).value_or(600);
  config.x = optional_arg<int>(args, "x", error);
  config.y = optional_arg<int>(args, "y", error);
  config.resizable = optional_arg<bool>(args, "resizable", error).value_or(true);
  config.maximizable = optional_arg<bool>(args, "maximizable", error).value_or(true);
  config.minimizable = optional_arg<bool>(args, "minimizable", error).value_or(true);
  config.decorations = optional_arg<bool>(args, "decorations", error).value_or(true);
  config.always_on_top = optional_arg<bool>(args, "alwaysOnTop", error).value_or(false);
  config.skip_taskbar = optional_arg<bool>(args, "skipTaskbar", error).value_or(false);
  config.focus = optional_arg<bool>(args, "focus", error).value_or(true);
  config.visible = optional_arg<bool>(args, "visible", error).value_or(true);
  if (!error.empty()) return std::nullopt;
  if (config.width <= 0 || config.height <= 0 || config.width > 16384 || config.height > 16384) {
    error = "the window size is out of range";
    return std::nullopt;
  }
  return config;
}

}  // namespace

void QtApplication::run_shell_operation(PageBridge& from, const std::string& name,
                                        const Json& args, bridge::Reply reply) {
  const std::string caller = from.window_label().toStdString();
  if (!is_permitted(caller, name)) {
    reply.error(permission_denied_text(caller, name));
    return;
  }
  if (!args.is_object()) {
    reply.error(name + " takes an object of arguments");
    return;
  }
  std::string error;
  const std::string label = optional_arg<std::string>(args, "label", error).value_or(caller);
  if (!error.empty()) {
    reply.error(error);
    return;
  }
  auto target = [&]() -> WebWindow* {
    WebWindow* window = find_window(label);
    if (!window) reply.error("no window labelled " + label);
    return window;
  };

  if (name == "shell:window_show") {
    if (auto* w = target()) { w->show(); reply.ok(); }
  } else if (name == "shell:window_hide") {
    if (auto* w = target()) { w->hide(); reply.ok(); }
  } else if (name == "shell:window_unminimize") {
    if (auto* w = target()) {
      if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
      reply.ok();
    }
  } else if (name == "shell:window_set_focus") {
    if (auto* w = target()) { w->raise(); w->activateWindow(); reply.ok(); }
  } else if (name == "shell:window_close") {
    if (auto* w = target()) { w->request_close(); reply.ok(); }
  } else if (name == "shell:window_destroy") {
    if (auto* w = target()) { w->destroy_now(); reply.ok(); }
  } else if (name == "shell:window_set_size") {
    const auto width = optional_arg<int>(args, "width", error);
    const auto height = optional_arg<int>(args, "height", error);
    if (!error.empty() || !width || !height || *width <= 0 || *height <= 0 || *width > 16384 || *height > 16384) {
      reply.error("set size needs a positive width and height");
    } else if (auto* w = target()) {
      if (w->minimumSize() == w->maximumSize()) w->setFixedSize(*width, *height); else w->resize(*width, *height);
      reply.ok();
    }
  } else if (name == "shell:window_start_dragging") {
    if (auto* w = target()) {
      QWindow* handle = w->windowHandle();
      if (handle && handle->startSystemMove()) reply.ok(); else reply.error("the window cannot be moved now");
    }
  } else if (name == "shell:window_is_visible") {
    if (auto* w = target()) reply.ok(w->isVisible());
  } else if (name == "shell:window_is_minimized") {
    if (auto* w = target()) reply.ok(bool(w->windowState() & Qt::WindowMinimized));
  } else if (name == "shell:window_is_focused") {
    if (auto* w = target()) reply.ok(w->isActiveWindow());
  } else if (name == "shell:window_exists") {
    reply.ok(find_window(label) != nullptr);
  } else if (name == "shell:window_create") {
    auto config = window_config_from(args, error);
    if (!config) {
      reply.error(error);
    } else if (auto failure = create_window(*config); !failure.empty()) {
      reply.error(failure);
    } else {
      reply.ok();
    }
  } else if (name == "shell:emit") {
    const auto event = optional_arg<std::string>(args, "event", error);
    const auto to = optional_arg<std::string>(args, "target", error);
    if (!error.empty() || !event || event->empty()) {
      reply.error("emit needs an event name");
      return;
    }
    const Json payload = args.contains("payload") ? args["payload"] : Json();
    const QString event_name = QString::fromStdString(*event);
    const QString text = QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (to) {
      WebWindow* w = find_window(*to);
      if (!w) {
        reply.error("no window labelled " + *to);
        return;
      }
      w->bridge().send_event(event_name, text);
    } else {
      for (auto& [l, w] : windows_) w->bridge().send_event(event_name, text);
    }
    reply.ok();
  } else if (name == "shell:app_version") {
    reply.ok(context_.product.version);
  } else if (name == "shell:autostart_enable" || name == "shell:autostart_disable" ||
             name == "shell:autostart_is_enabled") {
    if (!autostart_) {
      reply.error("start at login is not available");
    } else if (name == "shell:autostart_is_enabled") {
      reply.ok(autostart_->is_enabled());
    } else if (auto failure = name == "shell:autostart_enable" ? autostart_->enable() : autostart_->disable();
               !failure.empty()) {
      reply.error(failure);
    } else {
      reply.ok();
    }
  } else if (name == "shell:open_url") {
    const auto url = optional_arg<std::string>(args, "url", error);
    const QUrl parsed(QString::fromStdString(url.value_or("")), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
      reply.error("only http and https addresses can be opened");
    } else if (!QDesktopServices::openUrl(parsed)) {
      reply.error("no program opened the address");
    } else {
      reply.ok();
    }
  } else if (name == "shell:updater_check") {
    if (updater_) updater_->check(std::move(reply)); else reply.error("the updater is not available");
  } else if (name == "shell:updater_download_and_install") {
    std::shared_ptr<bridge::Channel> progress;
    if (auto it = args.find("onEvent"); it != args.end()) progress = from.channel_resolver()->resolve(*it);
    if (updater_) updater_->download_and_install(progress, std::move(reply)); else reply.error("the updater is not available");
  } else if (name == "shell:process_restart") {
    restart_requested_ = true;
    reply.ok();
    request_exit(0);
  } else if (name == "shell:notification_permission") {
    reply.ok(notification_server_available() ? "granted" : "denied");
  } else if (name == "shell:notification_notify") {
    const auto title = optional_arg<std::string>(args, "title", error);
    const auto body = optional_arg<std::string>(args, "body", error);
    if (!error.empty() || !title) {
      reply.error("a notification needs a title");
    } else if (auto failure = show_notification(QString::fromStdString(context_.product.name),
                                                QString::fromStdString(*title),
                                                QString::fromStdString(body.value_or("")));
               !failure.isEmpty()) {
      reply.error(failure.toStdString());
    } else {
      reply.ok();
    }
  } else {
    reply.error("unknown shell operation " + name);
  }
}

}  // namespace morvo::platform::shell
