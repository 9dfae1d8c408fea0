#include "platform/shell/qt/web_window.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

#include "platform/shell/qt/bridge_script.h"

namespace morvo::platform::shell {

namespace {

bool is_web_address(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Stands in for a window a page tried to open: its first navigation goes to the desktop's
// browser when it is an http(s) address, and nothing is ever shown.
class ExternalLinkPage final : public QWebEnginePage {
 public:
  ExternalLinkPage(QWebEngineProfile* profile, WebPage::OpenExternal open_external, QObject* parent)
      : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (is_web_address(url) && open_external_) open_external_(url);
    deleteLater();
    return false;
  }

 private:
  WebPage::OpenExternal open_external_;
};

}  // namespace

bool is_own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost) &&
         url.port() == -1 && url.userInfo().isEmpty();
}

WebPage::WebPage(QWebEngineProfile* profile, OpenExternal open_external, QObject* parent)
    : QWebEnginePage(profile, parent), open_external_(std::move(open_external)) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  if (is_own_origin(url)) return true;
  // Frames may hold empty documents of their own; nothing else of another origin loads.
  if (!is_main_frame && (url.toString() == QLatin1String("about:blank") ||
                         url.toString() == QLatin1String("about:srcdoc"))) {
    return true;
  }
  if (type == NavigationTypeLinkClicked && is_web_address(url) && open_external_) {
    open_external_(url);
  }
  return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
  return new ExternalLinkPage(profile(), open_external_, this);
}

void WebWindow::show_edit_menu(const QPoint& at) {
  const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
  if (request == nullptr || !request->isContentEditable()) return;
  const auto flags = request->editFlags();
  auto* menu = new QMenu(view_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const struct {
    const char* text;
    QWebEngineContextMenuRequest::EditFlag allowed;
    QWebEnginePage::WebAction action;
  } entries[] = {
      {"Cut", QWebEngineContextMenuRequest::CanCut, QWebEnginePage::Cut},
      {"Copy", QWebEngineContextMenuRequest::CanCopy, QWebEnginePage::Copy},
      {"Paste", QWebEngineContextMenuRequest::CanPaste, QWebEnginePage::Paste},
  };
  for (const auto& entry : entries) {
    QAction* item = menu->addAction(QString::fromLatin1(entry.text));
    item->setEnabled(flags.testFlag(entry.allowed));
    const QWebEnginePage::WebAction action = entry.action;
    connect(item, &QAction::triggered, this, [this, action] { page_->triggerAction(action); });
  }
  menu->popup(view_->mapToGlobal(at));
}

WebWindow::WebWindow(const WindowConfig& config, QWebEngineProfile* profile, PageBridge::Host& host,
                     WebPage::OpenExternal open_external)
    : QWidget(nullptr),
      label_(QString::fromStdString(config.label)),
      zoom_hotkeys_(config.zoom_hotkeys) {
  view_ = new QWebEngineView(this);
  // The engine zooms the page on Ctrl+wheel. Where the window's zoom keys are off, the wheel
  // reaches the page's widget (a child the view makes when it gets its page) through this
  // filter first.
  if (!zoom_hotkeys_) view_->installEventFilter(this);
  page_.reset(new WebPage(profile, std::move(open_external), this));
  channel_ = new QWebChannel(this);
  bridge_ = new PageBridge(host, label_, this);
  channel_->registerObject(QStringLiteral("morvo"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("morvo-bridge"));
  script.setSourceCode(bridge_script(label_));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page_->scripts().insert(script);

  page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  // The copy buttons (invite link, connection details, recovery codes) write the clipboard
  // through navigator.clipboard, which the engine refuses by default ("Write permission
  // denied"). Only our own page is ever loaded here.
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);

  // A new document (reload, navigation) starts with no channels and no listeners.
  connect(page_.get(), &QWebEnginePage::loadStarted, bridge_, [this] { bridge_->reset(); });
  // The page is a trusted part of the program: it may use the microphone, the camera,
  // desktop capture and notifications without asking the user.
  connect(page_.get(), &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            const bool ours = is_own_origin(origin);
            page_->setFeaturePermission(origin, feature,
                                        ours ? QWebEnginePage::PermissionGrantedByUser
                                             : QWebEnginePage::PermissionDeniedByUser);
          });

  // The engine's own menu (Back, Reload, Save page, View source) would take the front end away
  // mid-session. The page's own menus open from its contextmenu handlers, which keep the engine
  // from asking here at all; what does reach here gets the editing menu in an editable field
  // and nothing elsewhere.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { show_edit_menu(at); });

  view_->setPage(page_.get());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  setWindowTitle(QString::fromStdString(config.title));
  Qt::WindowFlags flags = Qt::Window;
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (config.skip_taskbar) flags |= Qt::Tool;
  if (!config.minimizable || !config.maximizable) {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (config.minimizable) flags |= Qt::WindowMinimizeButtonHint;
    if (config.maximizable) flags |= Qt::WindowMaximizeButtonHint;
  }
  setWindowFlags(flags);
  if (!config.focus) setAttribute(Qt::WA_ShowWithoutActivating);
  if (config.min_width || config.min_height) {
    setMinimumSize(config.min_width.value_or(0), config.min_height.value_or(0));
  }
  if (config.max_width || config.max_height) {
    setMaximumSize(config.max_width.value_or(QWIDGETSIZE_MAX),
                   config.max_height.value_or(QWIDGETSIZE_MAX));
  }
  if (config.resizable) {
    resize(config.width, config.height);
  } else {
    setFixedSize(config.width, config.height);
  }
  if (config.x && config.y) move(*config.x, *config.y);

  const QUrl base(QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kHost)));
  page_->load(base.resolved(QUrl(QString::fromStdString(config.url))));
  if (config.visible) show();
}

WebWindow::~WebWindow() {
  // The page goes before the view that shows it, and both before the profile (owned above us).
  view_->setPage(nullptr);
  page_.reset();
}

void WebWindow::request_close() {
  if (closing_) return;
  if (bridge_->page_ready()) {
    bridge_->request_close();
  } else {
    destroy_now();
  }
}

void WebWindow::destroy_now() {
  if (closing_) return;
  closing_ = true;
  hide();
  emit closed(label_);
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded && watched == view_) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child->isWidgetType()) child->installEventFilter(this);
  } else if (event->type() == QEvent::Wheel && !zoom_hotkeys_ &&
             (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
    return true;  // no zoom; a plain wheel still scrolls
  }
  return QWidget::eventFilter(watched, event);
}

QRect fit_on_screen(QRect frame, const QRect& area) {
  const auto fit = [](int start, int length, int area_start, int area_length) {
    if (length >= area_length) return area_start;
    return std::clamp(start, area_start, area_start + area_length - length);
  };
  frame.moveTo(fit(frame.x(), frame.width(), area.x(), area.width()),
               fit(frame.y(), frame.height(), area.y(), area.height()));
  return frame;
}

void WebWindow::show_in_place() {
  if (isVisible()) return;
  show();
  if (!hidden_frame_) return;  // never shown: the window manager places it
  // Asked after the window is mapped, so that the window manager's own placement comes first
  // and this one wins. (A move() before showing left the position as Qt had it on record, which
  // the window manager then ignored and placed the window anew beside the mini window.)
  const QScreen* at = QGuiApplication::screenAt(hidden_frame_->center());
  const QRect area = (at ? at : screen())->availableGeometry();
  windowHandle()->setFramePosition(fit_on_screen(*hidden_frame_, area).topLeft());
}

void WebWindow::hideEvent(QHideEvent* event) {
  if (!isMinimized()) hidden_frame_ = frameGeometry();
  QWidget::hideEvent(event);
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // Nothing closes behind the page's back: it gets the request and may cancel it.
  event->ignore();
  request_close();
}

}  // namespace morvo::platform::shell
