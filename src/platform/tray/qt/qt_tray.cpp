#include "platform/tray/qt/qt_tray.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <string>
#include <vector>

namespace morvo::platform {

namespace {

class QtTray final : public Tray {
 public:
  explicit QtTray(TrayHandlers handlers) : handlers_(std::move(handlers)) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { on_activated(reason); });
  }

  ~QtTray() override {
    // No handler may run once the owner let go of the icon.
    QObject::disconnect(icon_.get(), nullptr, nullptr, nullptr);
    icon_->hide();
  }

  TrayStatus set_icon(const TrayImage& image) override {
    if (image.width_px <= 0 || image.height_px <= 0 ||
        image.rgba.size() != std::size_t(image.width_px) * std::size_t(image.height_px) * 4) {
      return TrayStatus::failure("the tray picture has the wrong size");
    }
    const QImage picture(image.rgba.data(), image.width_px, image.height_px, image.width_px * 4,
                         QImage::Format_RGBA8888);
    // QImage above borrows the bytes; the pixmap takes its own copy.
    icon_->setIcon(QIcon(QPixmap::fromImage(picture.copy())));
    return TrayStatus::success();
  }

  TrayStatus set_tooltip(std::string_view text) override {
    icon_->setToolTip(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return TrayStatus::success();
  }

  // The one menu is changed where it stands, never swapped for another: a menu open under the
  // user's pointer would close when its object went, taking the highlighted line and any keys
  // on their way with it. When only labels, check marks or enabled states change (a participant
  // count, the microphone's mark) the lines keep their actions, so the highlight stays too.
  TrayStatus set_menu(const TrayMenu& menu) override {
    if (!same_lines(menu)) rebuild_menu(menu);
    for (std::size_t i = 0; i < menu.lines.size(); ++i) {
      const TrayMenuLine& line = menu.lines[i];
      if (line.kind == TrayMenuLine::Kind::Separator) continue;
      QAction* action = actions_[i];
      action->setText(QString::fromStdString(line.label));
      action->setEnabled(line.enabled);
      if (line.kind == TrayMenuLine::Kind::CheckItem) action->setChecked(line.checked);
    }
    return TrayStatus::success();
  }

  void show() { icon_->show(); }

 private:
  void on_activated(QSystemTrayIcon::ActivationReason reason) {
    if (!handlers_.on_icon_event) return;
    TrayIconEvent event;
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                 TrayIconEvent::ButtonState::Up};
        break;
      case QSystemTrayIcon::Context:
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right,
                 TrayIconEvent::ButtonState::Up};
        break;
      case QSystemTrayIcon::MiddleClick:
        event = {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Middle,
                 TrayIconEvent::ButtonState::Up};
        break;
      case QSystemTrayIcon::DoubleClick:
        event = {TrayIconEvent::Kind::DoubleClick, TrayIconEvent::Button::Left,
                 TrayIconEvent::ButtonState::Up};
        break;
      default:
        return;
    }
    handlers_.on_icon_event(event);
  }

  // Whether `menu` has the shown menu's lines in order: the same kinds and ids.
  bool same_lines(const TrayMenu& menu) const {
    if (menu.lines.size() != shape_.size()) return false;
    for (std::size_t i = 0; i < shape_.size(); ++i) {
      if (menu.lines[i].kind != shape_[i].kind || menu.lines[i].id != shape_[i].id) return false;
    }
    return true;
  }

  void rebuild_menu(const TrayMenu& menu) {
    menu_->clear();
    actions_.clear();
    shape_.clear();
    for (const auto& line : menu.lines) {
      shape_.push_back({line.kind, line.id});
      if (line.kind == TrayMenuLine::Kind::Separator) {
        actions_.push_back(menu_->addSeparator());
        continue;
      }
      QAction* action = menu_->addAction(QString());
      action->setCheckable(line.kind == TrayMenuLine::Kind::CheckItem);
      const std::string id = line.id;
      QObject::connect(action, &QAction::triggered, icon_.get(), [this, id] {
        if (handlers_.on_menu_click) handlers_.on_menu_click(id);
      });
      actions_.push_back(action);
    }
  }

  struct LineShape {
    TrayMenuLine::Kind kind;
    std::string id;
  };

  TrayHandlers handlers_;
  std::unique_ptr<QMenu> menu_ = std::make_unique<QMenu>();
  std::vector<LineShape> shape_;           // the lines menu_ was built for
  std::vector<QAction*> actions_;          // one per line, owned by menu_
  std::unique_ptr<QSystemTrayIcon> icon_;  // destroyed before the menu it points to
};

}  // namespace

bool qt_tray_host_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::variant<std::unique_ptr<Tray>, std::string> create_qt_tray(TraySettings settings) {
  if (!qt_tray_host_available()) return std::string("no system tray is available");
  auto tray = std::make_unique<QtTray>(std::move(settings.handlers));
  if (auto status = tray->set_icon(settings.icon); !status.ok()) return status.error();
  if (auto status = tray->set_tooltip(settings.tooltip); !status.ok()) return status.error();
  if (auto status = tray->set_menu(settings.menu); !status.ok()) return status.error();
  tray->show();
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace morvo::platform
