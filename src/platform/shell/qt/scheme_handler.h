#pragma once
// Serves the embedded front end under morvo://app/. Unknown paths, "/" and entries that do not
// decompress are answered "not found". Main thread (Qt calls it there).

#include <QWebEngineUrlSchemeHandler>

#include "platform/shell/asset_table.h"

namespace morvo::platform::shell {

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit SchemeHandler(AssetTable assets, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), assets_(assets) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Registers the scheme with Chromium; must run before the QApplication exists.
  static void register_scheme();

 private:
  AssetTable assets_;
};

}  // namespace morvo::platform::shell
