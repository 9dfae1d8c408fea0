#pragma once
// A scriptable stand-in for the desktop tray: keeps what was set, records the order of the
// operations, fails the operations it is told to fail with the given text (and then keeps the
// previous value, as a real tray does), and lets a test click menu lines or the icon.

#include <map>
#include <string>
#include <vector>

#include "platform/tray/tray.h"

namespace morvo::platform {

class FakeTray final : public Tray {
 public:
  enum class Operation { SetIcon, SetTooltip, SetMenu };

  explicit FakeTray(TraySettings settings);

  TrayStatus set_icon(const TrayImage& image) override;
  TrayStatus set_tooltip(std::string_view text) override;
  TrayStatus set_menu(const TrayMenu& menu) override;

  // Makes every later call of this operation fail with this text.
  void fail(Operation operation, std::string error_text);

  // What the user sees now.
  const TrayImage& icon() const { return settings_.icon; }
  const std::string& tooltip() const { return settings_.tooltip; }
  const TrayMenu& menu() const { return settings_.menu; }
  bool menu_on_left_click() const { return settings_.menu_on_left_click; }
  // Every operation attempted since creation, failed ones included, in call order.
  const std::vector<Operation>& calls() const { return calls_; }

  // Simulates the user. click_menu_line only reports ids of clickable (enabled, non-separator)
  // lines of the current menu, as a real menu does; it returns whether a handler was called.
  bool click_menu_line(std::string_view item_id);
  void pointer(const TrayIconEvent& event);

 private:
  TrayStatus attempt(Operation operation);

  TraySettings settings_;
  std::map<Operation, std::string> failures_;
  std::vector<Operation> calls_;
};

}  // namespace morvo::platform
