// The pages' shell operations ("shell:*" in web/src/shell/protocol.ts). Each is checked
// against the grant table with the label of the window the call came from.

#include <QDesktopServices>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "bridge/arguments.h"
#include "platform/shell/permissions.h"
#include "platform/shell/qt/bridge_script.h"
#include "platform/shell/qt/notifier.h"
#include "platform/shell/qt/qt_application.h"
#include "platform/shell/qt/updater.h"

namespace morvo::platform::shell {

namespace {

using bridge::Json;

// Optional typed argument; `error` is set when present with the wrong type or, for a number,
// out of the type's range.
template <class T>
std::optional<T> optional_arg(const Json& args, const char* key, std::string& error) {
  // A null counts as absent: {"width": null} gives the caller's default, the same as no width at
  // all.
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  T value{};
  // decode returns true on failure. The error is only ever set here, never cleared, so a caller
  // can read many arguments in a row and test it once; with two bad ones the later one is named.
  if (bridge::detail::decode(*it, value)) {
    error = std::string("the argument ") + key + " has the wrong type";
    return std::nullopt;
  }
  return value;
}

// Works byte by byte on 1 to 64 bytes of ASCII, so the bytes of any accented or non-Latin letter
// fall outside the ranges and the label is refused.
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
  // Tested before the label's content, since a label of the wrong type also comes back empty and
  // would otherwise get the message about letters and digits.
  if (!error.empty()) return std::nullopt;
  if (!label || !valid_label(*label)) {
    error = "a window needs a label of letters, digits and -_/:";
    return std::nullopt;
  }
  config.label = *label;
  config.url = optional_arg<std::string>(args, "url", error).value_or("index.html");
  // Resolving first lets one origin check cover both forms: "index.html" takes the scheme and host
  // of the base, while an absolute address keeps its own and is judged by them. config.url itself
  // keeps the text as the page gave it.
  const QUrl base(QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kHost)));
  if (!is_own_origin(base.resolved(QUrl(QString::fromStdString(config.url))))) {
    error = "a window may only show the program's own pages";
    return std::nullopt;
  }
  config.title = optional_arg<std::string>(args, "title", error).value_or("Morvo");
  config.width = optional_arg<int>(args, "width", error).value_or(800);
  config.height = optional_arg<int>(args, "height", error).value_or(600);
  // The position has no default: x and y stay unset when the page leaves them out, so the window
  // code can tell that from 0.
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
  config.zoom_hotkeys = optional_arg<bool>(args, "zoomHotkeysEnabled", error).value_or(false);
  // One test for all the reads above. A wrongly typed argument has put its default into config by
  // now, so config must not be used before this point.
  if (!error.empty()) return std::nullopt;
  if (config.width <= 0 || config.height <= 0 || config.width > 16384 || config.height > 16384) {
    error = "the window size is out of range";
    return std::nullopt;
  }
  return config;
}

constexpr std::string_view kAutostartUnavailable = "start at login is not available";
constexpr std::string_view kUpdaterUnavailable = "the updater is not available";

// Replies exactly once on every path. Both enable and disable return an empty string on success
// and the reason otherwise.
void change_autostart(Autostart* autostart, bool enable, bridge::Reply& reply) {
  if (!autostart) {
    reply.error(std::string(kAutostartUnavailable));
  } else if (auto failure = enable ? autostart->enable() : autostart->disable(); !failure.empty()) {
    reply.error(failure);
  } else {
    reply.ok();
  }
}

}  // namespace

// Reached from on_invoke with arguments that have already been parsed. The checks run in a fixed
// order (grant, object, label, own window) before the table lookup, so a handler can count on all
// of them. Each failed check replies and returns; past them, the reply belongs to the one handler
// that runs.
void QtApplication::run_shell_operation(PageBridge& from, const std::string& name, const Json& args,
                                        bridge::Reply reply) {
  // Taken from the bridge the call arrived on and not from the arguments, so a page cannot pass
  // itself off as another window.
  const std::string caller = from.window_label().toStdString();
  if (!is_permitted(caller, name)) {
    reply.error(permission_denied_text(caller, name));
    return;
  }
  // The handlers look arguments up by key, which needs an object; an array or a plain value stops
  // here.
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
  // The grants say what a page may do to its own window; only the main window, which opens the
  // others, may act on another one (it closes the mini window). The mini window's page could
  // otherwise resize or drag the main window.
  if (label != caller && caller != "main") {
    reply.error("a page may act only on its own window");
    return;
  }
  // What one operation works with: its window (the caller's unless `label` names another),
  // its arguments and its reply.
  struct Op {
    // The references point at the parameters and locals of run_shell_operation, so an Op is good
    // only until its handler returns. Work that finishes later must move the reply out and copy
    // what else it needs.
    QtApplication& app;
    PageBridge& from;
    const std::string& name;
    const Json& args;
    const std::string& label;
    bridge::Reply& reply;
    std::string error;  // set by optional_arg on a wrongly typed argument

    // The target window; replies with the error and gives null when there is none.
    WebWindow* target() {
      WebWindow* window = app.find_window(label);
      // The error has been sent once this gives null, which is why the handlers below have no else
      // branch; replying again there would answer the call twice.
      if (!window) reply.error("no window labelled " + label);
      return window;
    }
  };
  using Handler = void (*)(Op&);
  // Built once, on the first call. The handlers are plain function pointers, so their lambdas
  // capture nothing and get all their state through Op. A new entry also needs a grant, because
  // is_permitted sees the name before this table does.
  static const std::unordered_map<std::string_view, Handler> kOperations = {
      {"shell:window_show",
       [](Op& op) {
         if (auto* w = op.target()) {
           w->show_in_place();
           op.reply.ok();
         }
       }},
      {"shell:window_hide",
       [](Op& op) {
         if (auto* w = op.target()) {
           w->hide();
           op.reply.ok();
         }
       }},
      {"shell:window_unminimize",
       [](Op& op) {
         if (auto* w = op.target()) {
           // Clears only the minimized bit, so a window that was maximized before comes back
           // maximized.
           if (w->windowState() & Qt::WindowMinimized)
             w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
           op.reply.ok();
         }
       }},
      {"shell:window_set_focus",
       [](Op& op) {
         if (auto* w = op.target()) {
           // raise changes the stacking and activateWindow asks for the focus. Neither shows a
           // hidden window, so a page has to call shell:window_show first.
           w->raise();
           w->activateWindow();
           op.reply.ok();
         }
       }},
      {"shell:window_close",
       [](Op& op) {
         if (auto* w = op.target()) {
           // The ok says that the request was passed on, not that the window is gone. A page's
           // confirmation arrives separately, in on_close_confirmed, which calls destroy_now.
           w->request_close();
           op.reply.ok();
         }
       }},
      {"shell:window_destroy",
       [](Op& op) {
         if (auto* w = op.target()) {
           // Skips the page's confirmation. Once the window reports itself closed, forget_window
           // removes it, and for "main" it takes the other windows along and ends the program.
           w->destroy_now();
           op.reply.ok();
         }
       }},
      {"shell:window_set_size",
       [](Op& op) {
         const auto width = optional_arg<int>(op.args, "width", op.error);
         const auto height = optional_arg<int>(op.args, "height", op.error);
         // The limits match those of window_config_from: 1 and 16384 pass, 0 and 16385 do not. A
         // wrong type and a missing value get this same message.
         if (!op.error.empty() || !width || !height || *width <= 0 || *height <= 0 ||
             *width > 16384 || *height > 16384) {
           op.reply.error("set size needs a positive width and height");
         } else if (auto* w = op.target()) {
           // Equal bounds mean a fixed-size window, where resize would be clamped to the old size:
           // at 300x200, resize(400, 300) changes nothing. setFixedSize moves both bounds along
           // with the size.
           if (w->minimumSize() == w->maximumSize()) {
             w->setFixedSize(*width, *height);
           } else {
             w->resize(*width, *height);
           }
           op.reply.ok();
         }
       }},
      {"shell:window_start_dragging",
       [](Op& op) {
         if (auto* w = op.target()) {
           // The handle is null until the native window exists, and startSystemMove returns false
           // where the windowing system does not offer the move; both end in the error.
           QWindow* handle = w->windowHandle();
           if (handle && handle->startSystemMove()) {
             op.reply.ok();
           } else {
             op.reply.error("the window cannot be moved now");
           }
         }
       }},
      {"shell:window_is_visible",
       [](Op& op) {
         if (auto* w = op.target()) op.reply.ok(w->isVisible());
       }},
      {"shell:window_is_minimized",
       [](Op& op) {
         if (auto* w = op.target()) op.reply.ok(bool(w->windowState() & Qt::WindowMinimized));
       }},
      {"shell:window_is_focused",
       [](Op& op) {
         if (auto* w = op.target()) op.reply.ok(w->isActiveWindow());
       }},
      {"shell:window_exists", [](Op& op) { op.reply.ok(op.app.find_window(op.label) != nullptr); }},
      {"shell:window_create",
       [](Op& op) {
         // Reads the label from the arguments again instead of using op.label, which falls back to
         // the caller: a create call without a label is refused and not taken to mean the caller's
         // own window.
         auto config = window_config_from(op.args, op.error);
         if (!config) {
           op.reply.error(op.error);
         } else if (auto failure = op.app.create_window(*config); !failure.empty()) {
           op.reply.error(failure);
         } else {
           op.reply.ok();
         }
       }},
      {"shell:emit",
       [](Op& op) {
         const auto event = optional_arg<std::string>(op.args, "event", op.error);
         const auto to = optional_arg<std::string>(op.args, "target", op.error);
         if (!op.error.empty() || !event || event->empty()) {
           op.reply.error("emit needs an event name");
           return;
         }
         // The contains test is required, since [] on a const object must not be used with a
         // missing key. Without a payload the listeners get null.
         const Json payload = op.args.contains("payload") ? op.args["payload"] : Json();
         const QString event_name = QString::fromStdString(*event);
         const QString text =
             QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
         if (to) {
           WebWindow* w = op.app.find_window(*to);
           if (!w) {
             op.reply.error("no window labelled " + *to);
             return;
           }
           w->bridge().send_event(event_name, text);
         } else {
           // Without a target every window gets the event, the sender's included. This already
           // runs on the main thread, so it sends directly where emit_all has to post.
           for (auto& [l, w] : op.app.windows_) {
             if (w) w->bridge().send_event(event_name, text);
           }
         }
         op.reply.ok();
       }},
      {"shell:app_version", [](Op& op) { op.reply.ok(op.app.context_.product.version); }},
      {"shell:autostart_enable",
       [](Op& op) { change_autostart(op.app.autostart_.get(), true, op.reply); }},
      {"shell:autostart_disable",
       [](Op& op) { change_autostart(op.app.autostart_.get(), false, op.reply); }},
      {"shell:autostart_is_enabled",
       [](Op& op) {
         // autostart_ is set only when the builder lists the Autostart plugin.
         if (!op.app.autostart_) {
           op.reply.error(std::string(kAutostartUnavailable));
         } else {
           op.reply.ok(op.app.autostart_->is_enabled());
         }
       }},
      {"shell:open_url",
       [](Op& op) {
         const auto url = optional_arg<std::string>(op.args, "url", op.error);
         // A missing or wrongly typed url becomes "", which has no host and so falls under the
         // same refusal as a foreign scheme. StrictMode makes a malformed address invalid instead
         // of repairing it.
         const QUrl parsed(QString::fromStdString(url.value_or("")), QUrl::StrictMode);
         if (!parsed.isValid() || parsed.host().isEmpty() ||
             (parsed.scheme() != QLatin1String("http") &&
              parsed.scheme() != QLatin1String("https"))) {
           op.reply.error("only http and https addresses can be opened");
         } else if (!QDesktopServices::openUrl(parsed)) {
           op.reply.error("no program opened the address");
         } else {
           op.reply.ok();
         }
       }},
      {"shell:updater_check",
       [](Op& op) {
         if (op.app.updater_) {
           // The reply moves to the updater, so nothing here may answer through op.reply
           // afterwards. The other updater operations do the same.
           op.app.updater_->check(std::move(op.reply));
         } else {
           op.reply.error(std::string(kUpdaterUnavailable));
         }
       }},
      {"shell:updater_download_and_install",
       [](Op& op) {
         std::shared_ptr<bridge::Channel> progress;
         // onEvent is optional, and progress stays null without it. The resolver is the calling
         // page's, so the channel leads back to the page that asked.
         if (auto it = op.args.find("onEvent"); it != op.args.end()) {
           progress = op.from.channel_resolver()->resolve(*it);
         }
         if (op.app.updater_) {
           op.app.updater_->download_and_install(progress, std::move(op.reply));
         } else {
           op.reply.error(std::string(kUpdaterUnavailable));
         }
       }},
      {"shell:updater_download",
       [](Op& op) {
         if (op.app.updater_) {
           op.app.updater_->download(std::move(op.reply));
         } else {
           op.reply.error(std::string(kUpdaterUnavailable));
         }
       }},
      {"shell:updater_install",
       [](Op& op) {
         if (op.app.updater_) {
           op.app.updater_->install(std::move(op.reply));
         } else {
           op.reply.error(std::string(kUpdaterUnavailable));
         }
       }},
      {"shell:process_restart",
       [](Op& op) {
         // Only a flag: run reads it after the event loop has ended and close_down has released
         // the single-instance socket. request_exit merely posts the exit, so the reply is given
         // before the loop stops.
         op.app.restart_requested_ = true;
         op.reply.ok();
         op.app.request_exit(0);
       }},
      {"shell:notification_permission",
       [](Op& op) {
         // The answer can come after op and its references are gone, so the callback holds the
         // reply itself. The shared_ptr also keeps the lambda copyable.
         auto answer = std::make_shared<bridge::Reply>(std::move(op.reply));
         check_notification_server(op.app.notifications_.get(), [answer](bool available) {
           // The answer stands for whether a notification server is available; the user is not
           // asked.
           answer->ok(available ? "granted" : "denied");
         });
       }},
      {"shell:notification_notify",
       [](Op& op) {
         const auto title = optional_arg<std::string>(op.args, "title", op.error);
         const auto body = optional_arg<std::string>(op.args, "body", op.error);
         // Only an absent title is refused; an empty string passes. A missing body is sent as
         // empty text.
         if (!op.error.empty() || !title) {
           op.reply.error("a notification needs a title");
           return;
         }
         auto answer = std::make_shared<bridge::Reply>(std::move(op.reply));
         show_notification(
             op.app.notifications_.get(), QString::fromStdString(op.app.context_.product.name),
             QString::fromStdString(*title), QString::fromStdString(body.value_or("")),
             [answer](const QString& failure) {
               if (failure.isEmpty()) {
                 answer->ok();
               } else {
                 answer->error(failure.toStdString());
               }
             });
       }},
  };

  const auto it = kOperations.find(name);
  if (it == kOperations.end()) {
    reply.error("unknown shell operation " + name);
    return;
  }
  // Op starts with an empty error of its own, so a handler sees only the failures of its own
  // reads.
  Op op{*this, from, name, args, label, reply, {}};
  it->second(op);
}

}  // namespace morvo::platform::shell
