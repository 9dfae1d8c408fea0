#include "platform/shell/qt/qt_application.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QWebEngineProfile>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bridge/arguments.h"
#include "platform/shell/chromium_flags.h"
#include "platform/shell/qt/bridge_script.h"
#include "platform/shell/qt/scheme_handler.h"
#include "platform/shell/qt/single_instance.h"
#include "platform/shell/qt/updater.h"
#include "platform/tray/qt/qt_tray.h"

namespace morvo::platform::shell {

namespace {

int signal_pipe[2] = {-1, -1};

void on_termination_signal(int) {
  const char byte = 1;
  // Only async-signal-safe work here: the event loop picks the byte up.
  [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
}

std::vector<std::string> read_process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("morvo");
  return args;
}

// Pages keep their timers and media running while hidden or covered: the front end plays call
// audio and keeps its socket alive from a window that sits behind the tray.
void disable_background_throttling() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const char* flag :
       {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows"}) {
    if (!flags.contains(flag)) flags += QByteArray(" ") + flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// Adds `word` to the list of the Chromium switch `list_switch` in QTWEBENGINE_CHROMIUM_FLAGS.
void add_to_chromium_list(std::string_view list_switch, std::string_view word) {
  const std::string flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          QByteArray::fromStdString(add_to_switch_list(flags, list_switch, word)));
}

// The page's audio runs inside this process. Chromium otherwise starts its audio service as a
// process of its own the first time the page plays or records anything (an interface tone, say),
// and starting it forks this process: every thread of a running call (microphone, sender,
// playback) stood still for 100-150 ms, a gap the other side heard, and on the first mute the
// silence left that much later.
void keep_page_audio_in_process() {
  add_to_chromium_list("--disable-features=", "AudioServiceOutOfProcess");
}

// A call run inside the page bounds its peer connections' audio jitter buffers (their most
// packets, and quick catching up): on a loaded machine the page's buffers otherwise grew to
// 1.4 s and more after stalls and shrank by only a few percent a second, where the native
// engine's stayed near 0.3 s. Chromium 102 takes those settings only with this page feature on.
void allow_page_jitter_buffer_bounds() {
  add_to_chromium_list("--enable-blink-features=", "RtcAudioJitterBufferMaxPackets");
}

// The program's standard error is for its own lines. The web engine's start-up dump (its
// logging categories) and Chromium's log lines stay off in release builds unless
// MORVO_WEBENGINE_LOG is set to something other than 0; a developer's own QT_LOGGING_RULES or
// Chromium --log-level still take precedence.
void quiet_web_engine_logs() {
#ifdef NDEBUG
  constexpr bool kQuietByDefault = true;
#else
  constexpr bool kQuietByDefault = false;
#endif
  const QByteArray wanted = qgetenv("MORVO_WEBENGINE_LOG");
  const bool quiet = wanted.isEmpty() ? kQuietByDefault : wanted == "0";
  if (!quiet) return;
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webengine*=false"));
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // 3 is Chromium's level for fatal errors only.
  if (!flags.contains("--log-level")) flags += " --log-level=3";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

// The windows' icon (title bar, task switcher, the window manager's lists): the page's mark,
// embedded with the front end at two sizes. Without it every window showed the system's
// generic icon.
QIcon window_icon(const AssetTable& assets) {
  QIcon icon;
  for (const char* path : {"/icons/32x32.png", "/icons/128x128.png"}) {
    const auto asset = assets.get(path);
    QPixmap picture;
    if (asset && picture.loadFromData(asset->bytes.data(), uint(asset->bytes.size()), "PNG")) {
      icon.addPixmap(picture);
    }
  }
  return icon;
}

bool on_main_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

QtApplication::QtApplication(Builder builder, GeneratedContext context,
                             std::vector<std::string> arguments)
    : builder_(std::move(builder)), context_(std::move(context)), arguments_(std::move(arguments)) {
  for (auto& arg : arguments_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  argc_ = int(arguments_.size());

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setApplicationName(QString::fromStdString(context_.product.package_name));
  QCoreApplication::setApplicationVersion(QString::fromStdString(context_.product.version));
  qt_app_ = std::make_unique<QApplication>(argc_, argv_.data());
  // The program ends when its last window is gone, hidden ones included (see forget_window).
  qt_app_->setQuitOnLastWindowClosed(false);
  if (const QIcon icon = window_icon(context_.assets); !icon.isNull()) qt_app_->setWindowIcon(icon);
  executable_path_ = QCoreApplication::applicationFilePath();
  set_main_poster(this);

  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  profile_.reset(new QWebEngineProfile(QStringLiteral("morvo"), this));
  profile_->setPersistentStoragePath(data + QStringLiteral("/webengine"));
  profile_->setCachePath(cache + QStringLiteral("/webengine"));
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  scheme_ = std::make_unique<SchemeHandler>(context_.assets);
  profile_->installUrlSchemeHandler(kScheme, scheme_.get());

  if (has_plugin(PluginKind::Autostart)) {
    autostart_ =
        std::make_unique<Autostart>(Autostart::default_config_home(), context_.product.package_name,
                                    context_.product.name, executable_path_.toStdString());
  }
  if (has_plugin(PluginKind::Updater)) {
    updater_ = std::make_unique<Updater>(context_.updater, context_.product.parsed_version);
  }
  install_signal_handlers();
}

QtApplication::~QtApplication() { close_down(); }

void QtApplication::close_down() {
  // From here on nothing reaches the main thread: threads that still hold this application
  // (command tasks, the push-to-talk thread) find their posts dropped.
  set_main_poster(nullptr);
  link_->app = nullptr;
  tray_.reset();
  windows_.clear();
  // Windows closed earlier wait for deferred deletion; their pages must go before the profile.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  profile_.reset();  // writes local storage out
  scheme_.reset();
  single_instance_.reset();
  updater_.reset();
  signal_notifier_.reset();
  notifications_.reset();
  // The web engine writes local storage out when it shuts down with the QApplication; without
  // this, writes of the last second before a quit are lost.
  qt_app_.reset();
}

bool QtApplication::has_plugin(PluginKind kind) const {
  for (const auto& plugin : builder_.plugins) {
    if (plugin.kind == kind) return true;
  }
  return false;
}

std::string QtApplication::start_single_instance(SecondInstanceCallback callback) {
  const QString socket =
      single_instance_socket(QString::fromStdString(context_.product.identifier));
  single_instance_ = std::make_unique<SingleInstanceServer>(socket, [this, callback](HandOver h) {
    if (callback) callback(*this, std::move(h.argv), std::move(h.cwd));
  });
  return single_instance_->listen().toStdString();
}

void QtApplication::install_signal_handlers() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  signal_notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
  connect(signal_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] auto got = ::read(signal_pipe[0], &byte, 1);
    // A clean quit: the profile writes local storage out on the way down.
    request_exit(0);
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

int QtApplication::run(RunCallback on_event) {
  for (const auto& config : context_.windows) {
    if (auto error = create_window(config); !error.empty()) {
      std::fprintf(stderr, "shell: window %s not created: %s\n", config.label.c_str(),
                   error.c_str());
    }
  }
  if (builder_.setup) builder_.setup(*this);
  if (on_event) on_event(*this, RunEvent::Ready);
  const int code = qt_app_->exec();
  if (on_event) on_event(*this, RunEvent::Exit);
  close_down();
  if (restart_requested_) restart_after_exit();
  return code;
}

void QtApplication::restart_after_exit() {
  // The single-instance socket is closed by now, so the new copy does not hand over and end.
  QStringList args;
  for (std::size_t i = 1; i < arguments_.size(); ++i) args << QString::fromStdString(arguments_[i]);
  if (!QProcess::startDetached(executable_path_, args)) {
    std::fprintf(stderr, "shell: restart failed\n");
  }
}

void QtApplication::show_main_window() {
  if (!on_main_thread()) {
    post_to_self([](QtApplication& app) { app.show_main_window(); });
    return;
  }
  WebWindow* window = find_window("main");
  if (!window) return;
  window->show_in_place();
  if (window->windowState() & Qt::WindowMinimized) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  }
  window->raise();
  window->activateWindow();
}

void QtApplication::post_to_self(std::function<void(QtApplication&)> work) {
  post_to_main([link = std::weak_ptr<Link>(link_), work = std::move(work)] {
    const auto alive = link.lock();
    if (alive && alive->app) work(*alive->app);
  });
}

void QtApplication::request_exit(int code) {
  post_to_self([code](QtApplication& app) {
    if (app.qt_app_) app.qt_app_->exit(code);
  });
}

platform::Tray* QtApplication::tray() {
  // An icon nobody can see is no way back to a hidden window.
  return tray_ && qt_tray_host_available() ? tray_.get() : nullptr;
}

std::string QtApplication::create_tray(TraySettings settings) {
  auto result = create_qt_tray(std::move(settings));
  if (auto* error = std::get_if<std::string>(&result)) return *error;
  tray_ = std::move(std::get<std::unique_ptr<platform::Tray>>(result));
  return {};
}

void QtApplication::emit_all(std::string_view event, bridge::Json payload) {
  const std::string text = payload.dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
  post_to_self([name = QString::fromUtf8(event.data(), qsizetype(event.size())),
                text = QString::fromStdString(text)](QtApplication& app) {
    for (auto& [label, window] : app.windows_) {
      if (window) window->bridge().send_event(name, text);
    }
  });
}

void QtApplication::on_invoke(PageBridge& from, std::string name, PageBridge::InvokeBody body,
                              bridge::Reply reply) {
  if (name.starts_with("shell:")) {
    const auto* text = std::get_if<std::string>(&body);
    auto parsed = text ? bridge::parse_arguments(name, *text) : bridge::ParsedArguments{};
    if (parsed.too_deep) {
      reply.error(parsed.error);
      return;
    }
    if (!text || !parsed.error.empty()) {
      reply.error(name + " takes JSON arguments");
      return;
    }
    run_shell_operation(from, name, parsed.value, std::move(reply));
    return;
  }
  if (!builder_.invoke_handler) {
    reply.error(bridge::command_not_found_text(name));
    return;
  }
  bridge::Request request;
  request.name = std::move(name);
  if (auto* text = std::get_if<std::string>(&body)) {
    // The program's parser records keys given twice, which some commands refuse.
    auto parsed = bridge::parse_arguments(request.name, *text);
    if (!parsed.error.empty()) {
      reply.error(parsed.error);
      return;
    }
    request.body = std::move(parsed.value);
    request.duplicate_keys = std::move(parsed.duplicate_keys);
  } else if (auto* bytes = std::get_if<bridge::Bytes>(&body)) {
    request.body = std::move(*bytes);
  } else {
    request.body = std::move(std::get<bridge::BodyStream>(body));
  }
  request.channels = from.channel_resolver();
  request.reply = std::move(reply);
  builder_.invoke_handler(*this, std::move(request));
}

std::optional<std::string> QtApplication::refuse_body(const std::string& name, std::size_t length) {
  if (name.starts_with("shell:")) return name + " takes JSON arguments";
  if (!builder_.invoke_handler) return bridge::command_not_found_text(name);
  if (!builder_.body_check) return std::nullopt;
  return builder_.body_check(name, length);
}

bool QtApplication::streams_body(const std::string& name) {
  return builder_.body_streaming && builder_.body_streaming(name);
}

void QtApplication::on_close_confirmed(PageBridge& from) {
  if (auto* window = find_window(from.window_label().toStdString())) window->destroy_now();
}

bool QtApplication::page_is_ours(const PageBridge& from) const {
  auto* window = find_window(from.window_label().toStdString());
  return window && &window->bridge() == &from && is_own_origin(window->page().url());
}

std::string QtApplication::create_window(const WindowConfig& config) {
  if (windows_.count(config.label)) return "a window labelled " + config.label + " exists already";
  auto* window =
      new WebWindow(config, profile_.get(), *this, [this](const QUrl& url) { open_external(url); });
  connect(window, &WebWindow::closed, this, [this](const QString& label) { forget_window(label); });
  windows_[config.label] = UniqueQPtr<WebWindow>(window);
  return {};
}

WebWindow* QtApplication::find_window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void QtApplication::forget_window(const QString& label) {
  const auto it = windows_.find(label.toStdString());
  if (it == windows_.end()) return;
  if (WebWindow* window = it->second.release()) window->deleteLater();
  windows_.erase(it);
  if (label == QLatin1String("main")) {
    // The others (the always-on-top mini window) belong to the main one: none stays behind it,
    // and the program ends with it.
    std::vector<WebWindow*> rest;
    rest.reserve(windows_.size());
    for (auto& [other, window] : windows_) rest.push_back(window.get());
    for (WebWindow* window : rest) window->destroy_now();
  }
  if (windows_.empty()) request_exit(0);
}

void QtApplication::open_external(const QUrl& url) {
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
  QDesktopServices::openUrl(url);
}

BuildResult build_application(Builder builder, GeneratedContext context) {
  try {
    auto arguments = read_process_arguments();
    SecondInstanceCallback on_second_instance = nullptr;
    bool single_instance = false;
    for (const auto& plugin : builder.plugins) {
      if (plugin.kind == PluginKind::SingleInstance) {
        single_instance = true;
        on_second_instance = plugin.on_second_instance;
      }
    }
    if (single_instance) {
      const QString socket =
          single_instance_socket(QString::fromStdString(context.product.identifier));
      if (hand_over_to_running_copy(socket, {arguments, QDir::currentPath().toStdString()})) {
        // The running copy took over: end before any window exists.
        std::fflush(nullptr);
        std::_Exit(0);
      }
    }
    SchemeHandler::register_scheme();
    disable_background_throttling();
    keep_page_audio_in_process();
    allow_page_jitter_buffer_bounds();
    quiet_web_engine_logs();
    auto app = std::make_unique<QtApplication>(std::move(builder), std::move(context),
                                               std::move(arguments));
    if (single_instance) {
      if (auto error = app->start_single_instance(on_second_instance); !error.empty()) {
        std::fprintf(stderr, "shell: single instance not available: %s\n", error.c_str());
      }
    }
    return {std::move(app), {}};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

}  // namespace morvo::platform::shell
