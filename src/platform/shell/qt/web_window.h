#pragma once
// One top-level window holding a web view of our origin. The page decides about close requests
// from the user (it may cancel them); navigation anywhere but our origin is refused, and links
// the user opens towards http(s) go to the desktop's browser. Main thread only.

#include <QPointer>
#include <QRect>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/shell/app_config.h"
#include "platform/shell/qt/page_bridge.h"
#include "platform/shell/qt/unique_qptr.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace morvo::platform::shell {

// `frame` moved as little as needed to lie inside `area` (a screen's free area); a frame larger
// than the area along one axis starts where the area starts.
[[nodiscard]] QRect fit_on_screen(QRect frame, const QRect& area);

// Whether `url` belongs to the front end's origin.
[[nodiscard]] bool is_own_origin(const QUrl& url);

class WebPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  using OpenExternal = std::function<void(const QUrl&)>;
  WebPage(QWebEngineProfile* profile, OpenExternal open_external, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  OpenExternal open_external_;
};

class WebWindow final : public QWidget {
  Q_OBJECT

 public:
  WebWindow(const WindowConfig& config, QWebEngineProfile* profile, PageBridge::Host& host,
            WebPage::OpenExternal open_external);
  ~WebWindow() override;

  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] PageBridge& bridge() { return *bridge_; }
  [[nodiscard]] WebPage& page() { return *page_; }

  // Shows a hidden window where it was when it was hidden, moved as little as needed to lie
  // wholly on that screen's free area. (Shown again without a position, the window manager
  // placed it anew, away from where the user had it.)
  void show_in_place();

  // Asks the page; closes unless it cancels (or at once when no page script is listening).
  void request_close();
  // Closes without asking.
  void destroy_now();

 signals:
  void closed(const QString& label);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Cut, Copy and Paste for a right click in an editable field; nothing anywhere else.
  void show_edit_menu(const QPoint& at);

  const QString label_;
  QWebEngineView* view_ = nullptr;  // child widget
  UniqueQPtr<WebPage> page_;        // deleted before the view
  QWebChannel* channel_ = nullptr;  // child object
  PageBridge* bridge_ = nullptr;    // child object
  bool closing_ = false;
  const bool zoom_hotkeys_;
  std::optional<QRect> hidden_frame_;  // the frame when it was last hidden
};

}  // namespace morvo::platform::shell
