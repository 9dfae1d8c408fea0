#pragma once
// Self-update: fetches the release manifest over HTTPS, downloads the offered package over
// HTTPS, verifies its minisign signature with the built-in key and only then replaces the
// program file. Without a usable key every update is refused. Main thread.

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // Replies {version, date, body} for a newer release, or null (always null without a key).
  void check(bridge::Reply reply);
  // Downloads the offer of the last check, verifies it and installs it. Progress goes to
  // `progress` as {"event":"Started","contentLength":n} / {"event":"Progress","chunkLength":n} /
  // {"event":"Finished"}. Replies null once installed, or the error text.
  void download_and_install(std::shared_ptr<bridge::Channel> progress, bridge::Reply reply);
  // Downloads the offer of the last check and verifies its signature, keeping the package for
  // `install`; nothing is written. Replies null, or the error text.
  void download(bridge::Reply reply);
  // Installs the package `download` kept, after verifying it again. Replies null once installed.
  void install(bridge::Reply reply);

 private:
  QNetworkReply* get(const QString& url);
  // Why a download cannot start now (no offer, no usable key, one running); empty when it can.
  std::string refuse_to_start() const;
  // Fetches the offer's package and hands its bytes (or the error text) to `done`.
  void fetch(const UpdateOffer& offer, std::shared_ptr<bridge::Channel> progress,
             std::function<void(std::string error, std::vector<std::uint8_t> bytes)> done);

  UpdaterSettings settings_;
  SemVer current_;
  std::unique_ptr<QNetworkAccessManager> network_;
  // Certificates trusted besides the system's (a test's own authority); usually none.
  QList<QSslCertificate> extra_authorities_;
  std::optional<UpdateOffer> offer_;
  // A verified package kept by `download`, with the offer it belongs to.
  std::optional<UpdateOffer> kept_offer_;
  std::vector<std::uint8_t> kept_;
  bool busy_ = false;
};

}  // namespace morvo::platform::shell
