#pragma once
// Self-update: fetches the release manifest over HTTPS, downloads the offered package over
// HTTPS, verifies its minisign signature with the built-in key and only then replaces the
// program file. Without a usable key every update is refused. Main thread.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/ipc.h"
#include "platform/shell/app_config.h"
#include "platform/shell/update_manifest.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace morvo::platform::shell {

class Updater final : public QObject {
  Q_OBJECT

 public:
  Updater(UpdaterSettings settings, SemVer current_version);
  ~Updater() override;

  // Replies {version, date, body} for a newer release, or null.
  void check(bridge::Reply reply);
  // Downloads the offer of the last check, verifies it and installs it. Progress goes to
  // `progress` as {"event":"Started","contentLength":n} / {"event":"Progress","chunkLength":n} /
  // {"event":"Finished"}. Replies null once installed, or the error text.
  void download_and_install(std::shared_ptr<bridge::Channel> progress, bridge::Reply reply);

 private:
  QNetworkReply* get(const QString& url);

  UpdaterSettings settings_;
  SemVer current_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::optional<UpdateOffer> offer_;
  bool busy_ = false;
};

}  // namespace morvo::platform::shell
