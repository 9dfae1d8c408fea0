#pragma once
// The desktop shell on Qt 6 WebEngine: the process's QApplication, one persistent web profile
// for all windows, the embedded front end under morvo://app/, the page bridge, the plugins
// (single instance, start at login, opener, updater, process, notifications) and the tray.
//
// Threading: everything here runs on the main thread, except what AppHandle and EventEmitter
// allow from any thread (events, exit requests), which is posted to it.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/state_registry.h"
#include "platform/shell/autostart.h"
#include "platform/shell/qt/page_bridge.h"
#include "platform/shell/qt/unique_qptr.h"
#include "platform/shell/qt/web_window.h"
#include "platform/shell/shell.h"

class QApplication;
class QSocketNotifier;
class QWebEngineProfile;

namespace morvo::platform::shell {

class SchemeHandler;
class SingleInstanceServer;
class Updater;

class QtApplication final : public QObject,
                            public ShellApp,
                            public Application,
                            public bridge::EventEmitter,
                            public PageBridge::Host {
  Q_OBJECT

 public:
  // Takes the process's arguments; the QApplication exists once this returns.
  QtApplication(Builder builder, GeneratedContext context, std::vector<std::string> arguments);
  ~QtApplication() override;

  // Application. Once run returns, the windows, the tray and the web profile are gone (local
  // storage is written out); the object stays usable as an AppHandle whose requests do nothing.
  int run(RunCallback on_event) override;

  // AppHandle
  bridge::StateRegistry& states() override { return states_; }
  bridge::EventEmitter& events() override { return *this; }
  void show_main_window() override;
  void request_exit(int code) override;
  platform::Tray* tray() override;
  std::span<const std::string> arguments() const override { return arguments_; }

  // ShellApp
  std::string create_tray(TraySettings settings) override;

  // EventEmitter
  void emit_all(std::string_view event, bridge::Json payload) override;

  // PageBridge::Host
  void on_invoke(PageBridge& from, std::string name, PageBridge::InvokeBody body,
                 bridge::Reply reply) override;
  std::optional<std::string> refuse_body(const std::string& name, std::size_t length) override;
  bool streams_body(const std::string& name) override;
  void on_close_confirmed(PageBridge& from) override;
  bool page_is_ours(const PageBridge& from) const override;

  // Starts listening as the one running copy (the caller made sure no copy answered).
  [[nodiscard]] std::string start_single_instance(SecondInstanceCallback callback);

 private:
  // The page's shell operations ("shell:*"), checked against the calling window's label.
  void run_shell_operation(PageBridge& from, const std::string& name, const bridge::Json& args,
                           bridge::Reply reply);
  std::string create_window(const WindowConfig& config);
  WebWindow* find_window(const std::string& label) const;
  void forget_window(const QString& label);
  void open_external(const QUrl& url);
  void install_signal_handlers();
  // Windows, tray, web profile, plugins and the QApplication go; the object itself stays
  // valid for threads that still hold it as their AppHandle.
  void close_down();
  void restart_after_exit();
  // Runs `work` with this application on the main thread, if it is still running by then:
  // work posted from other threads holds only the weak link, checked on arrival.
  void post_to_self(std::function<void(QtApplication&)> work);

  // What posted work holds instead of `this`; `app` is cleared (on the main thread) when the
  // application closes down.
  struct Link {
    QtApplication* app = nullptr;
  };
  const std::shared_ptr<Link> link_ = std::make_shared<Link>(Link{this});

  Builder builder_;
  GeneratedContext context_;
  std::vector<std::string> arguments_;
  int argc_ = 0;
  std::vector<char*> argv_;
  std::unique_ptr<QApplication> qt_app_;
  QString executable_path_;                // kept for a restart after the QApplication is gone
  UniqueQPtr<QWebEngineProfile> profile_;  // deleted after every window
  std::unique_ptr<SchemeHandler> scheme_;
  std::map<std::string, UniqueQPtr<WebWindow>> windows_;  // deleted on close or teardown
  std::unique_ptr<platform::Tray> tray_;
  std::unique_ptr<SingleInstanceServer> single_instance_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<QSocketNotifier> signal_notifier_;
  // Owns the notification calls still waiting for the server; they go before the QApplication.
  std::unique_ptr<QObject> notifications_ = std::make_unique<QObject>();
  bridge::StateRegistry states_;
  bool restart_requested_ = false;
  bool has_plugin(PluginKind kind) const;
};

}  // namespace morvo::platform::shell
