/*
 * Finds, downloads and installs a newer release of the running program. A check stores the
 * manifest's offer in offer_, which both download paths require; one installs the fetched bytes
 * directly, the other verifies them and keeps them for a later install. Both go through fetch(),
 * which holds busy_ while its transfer runs and passes either an error text or the package bytes
 * to a completion function. Network work is asynchronous, so replies are held until the response
 * has finished.
 */
#include "platform/shell/qt/updater.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <cstdio>

#include "platform/shell/minisign.h"
#include "platform/shell/update_install.h"

namespace morvo::platform::shell {

namespace {

constexpr qint64 kMaxManifestBytes = 1 << 20;
constexpr qint64 kMaxPackageBytes = qint64(1) << 30;
constexpr int kTransferTimeoutMs = 30'000;

}  // namespace

Updater::Updater(UpdaterSettings settings, SemVer current_version)
    : settings_(std::move(settings)),
      current_(std::move(current_version)),
      network_(std::make_unique<QNetworkAccessManager>()) {
  if (!settings_.ca_file.empty()) {
    extra_authorities_ =
        QSslCertificate::fromPath(QString::fromStdString(settings_.ca_file), QSsl::Pem);
    // A file that yields no certificate is only logged; requests then use the default TLS
    // configuration.
    if (extra_authorities_.isEmpty()) {
      std::fprintf(stderr, "updater: no certificate read from %s\n", settings_.ca_file.c_str());
    }
  }
}

Updater::~Updater() = default;

QNetworkReply* Updater::get(const QString& url) {
  QNetworkRequest request{QUrl(url)};
  // Never follow a redirect from https to anything weaker.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  // This limits the time without any transferred bytes, not the total time, so a slow but steady
  // download is not cut off.
  request.setTransferTimeout(kTransferTimeoutMs);
  if (!extra_authorities_.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Added to a copy of the default configuration, so the authorities already in it still count
    // and requests made elsewhere are unaffected.
    tls.addCaCertificates(extra_authorities_);
    request.setSslConfiguration(tls);
  }
  return network_->get(request);
}

void Updater::check(bridge::Reply reply) {
  // A build without a key can install nothing, so nothing is on offer: answered at once, without
  // asking the maker's server (a developer's build would otherwise fail that request at every
  // start, and the page would log the failure).
  if (!is_valid_minisign_public_key(settings_.public_key)) {
    offer_.reset();
    reply.ok(nullptr);
    return;
  }
  if (!QString::fromStdString(settings_.endpoint).startsWith(QLatin1String("https://"))) {
    reply.error("the update endpoint is not an https address");
    return;
  }
  QNetworkReply* response = get(QString::fromStdString(settings_.endpoint));
  auto shared = std::make_shared<bridge::Reply>(std::move(reply));
  connect(response, &QNetworkReply::finished, this, [this, response, shared] {
    response->deleteLater();
    if (response->error() != QNetworkReply::NoError) {
      // Errors leave offer_ as it was: a failed check does not withdraw an offer found earlier,
      // while a successful check without an update does.
      shared->error(response->errorString().toStdString());
      return;
    }
    // At most 1,048,576 bytes reach the manifest reader; the rest goes unread and is dropped with
    // the response.
    const QByteArray body = response->read(kMaxManifestBytes);
    auto result = read_update_manifest(std::string_view(body.constData(), std::size_t(body.size())),
                                       current_);
    if (auto* error = std::get_if<std::string>(&result)) {
      shared->error(*error);
    } else if (std::holds_alternative<NoUpdate>(result)) {
      offer_.reset();
      shared->ok(nullptr);
    } else {
      offer_ = std::get<UpdateOffer>(result);
      shared->ok({{"version", offer_->version}, {"date", offer_->date}, {"body", offer_->notes}});
    }
  });
}

void Updater::fetch(const UpdateOffer& offer, std::shared_ptr<bridge::Channel> progress,
                    std::function<void(std::string, std::vector<std::uint8_t>)> done) {
  // Cleared again in the finished handler, which also runs after a network error, a timeout or an
  // abort, so a failed transfer does not block the next one.
  busy_ = true;
  QNetworkReply* response = get(QString::fromStdString(offer.url));
  // Bytes reported so far: each "Progress" carries only what arrived since the last one (the
  // reply keeps everything buffered until it ends, so its available count only ever grows).
  auto reported = std::make_shared<qint64>(-1);
  connect(response, &QNetworkReply::downloadProgress, this,
          [response, progress, reported](qint64 received, qint64 total) {
            // The total is -1 while the size is unknown, so the received count is tested as well.
            // abort() leads to the finished signal, and the caller gets its error text through
            // `done`. A package of exactly 1 GiB still passes.
            if (total > kMaxPackageBytes || received > kMaxPackageBytes) {
              response->abort();
              return;
            }
            if (!progress) return;
            // The initial -1 means "Started" has not been sent; setting it to 0 makes that event
            // go out once per transfer.
            if (*reported < 0) {
              *reported = 0;
              progress->send({{"event", "Started"},
                              {"contentLength", total > 0 ? bridge::Json(total) : bridge::Json()}});
            }
            // Received counts of 1000, 1000 and 4500 send chunks of 1000 and 3500; the repeated
            // count sends nothing.
            if (received > *reported) {
              progress->send({{"event", "Progress"}, {"chunkLength", received - *reported}});
              *reported = received;
            }
          });
  connect(response, &QNetworkReply::finished, this,
          [this, response, progress, done = std::move(done)] {
            response->deleteLater();
            // Cleared before `done` runs, so the completion code already sees the updater as free.
            busy_ = false;
            if (response->error() != QNetworkReply::NoError) {
              done(response->errorString().toStdString(), {});
              return;
            }
            const QByteArray body = response->readAll();
            if (progress) progress->send({{"event", "Finished"}});
            done({}, std::vector<std::uint8_t>(body.begin(), body.end()));
          });
}

// The first reason that applies wins, so a missing offer is reported ahead of an unusable key or a
// running download.
std::string Updater::refuse_to_start() const {
  if (!offer_) return "no update was found; check for one first";
  // A build without a key accepts no package at all.
  if (!is_valid_minisign_public_key(settings_.public_key)) return std::string(kSignatureFailedText);
  if (busy_) return "an update is being installed already";
  return {};
}

void Updater::download_and_install(std::shared_ptr<bridge::Channel> progress, bridge::Reply reply) {
  if (auto refused = refuse_to_start(); !refused.empty()) {
    reply.error(refused);
    return;
  }
  // A copy, because a check that finishes during the download may replace or clear offer_, and the
  // signature must stay the one that belongs to the fetched package.
  const UpdateOffer offer = *offer_;
  // std::function needs a callable it can copy; the shared pointer lets such copies refer to one
  // reply.
  auto shared = std::make_shared<bridge::Reply>(std::move(reply));
  fetch(offer, std::move(progress),
        [this, shared, offer](std::string error, std::vector<std::uint8_t> bytes) {
          if (error.empty()) {
            const std::string target = QCoreApplication::applicationFilePath().toStdString();
            // Installing reports through the same string as the download: empty means success,
            // anything else goes to the reply.
            error = install_verified_update(target, bytes, offer.signature, settings_.public_key);
          }
          if (error.empty())
            shared->ok(nullptr);
          else
            shared->error(error);
        });
}

void Updater::download(bridge::Reply reply) {
  if (auto refused = refuse_to_start(); !refused.empty()) {
    reply.error(refused);
    return;
  }
  const UpdateOffer offer = *offer_;
  auto shared = std::make_shared<bridge::Reply>(std::move(reply));
  fetch(offer, nullptr, [this, shared, offer](std::string error, std::vector<std::uint8_t> bytes) {
    // After a failed download the signature test is skipped, so the network's error text is the
    // one reported.
    if (error.empty() &&
        verify_minisign(bytes, offer.signature, settings_.public_key) != SignatureError::None) {
      error = std::string(kSignatureFailedText);
    }
    if (!error.empty()) {
      shared->error(error);
      return;
    }
    // Offer and bytes are replaced together and only after verification, so kept_offer_ holds the
    // signature for kept_. A failed download leaves an earlier kept package in place.
    kept_offer_ = offer;
    kept_ = std::move(bytes);
    shared->ok(nullptr);
  });
}

void Updater::install(bridge::Reply reply) {
  // Tests the kept package rather than offer_, so a later check that finds no update does not
  // prevent this install.
  if (!kept_offer_) {
    reply.error("no update was downloaded; download one first");
    return;
  }
  // A download in progress may replace the kept package when it ends, so installing waits for a
  // new request after that.
  if (busy_) {
    reply.error("an update is being installed already");
    return;
  }
  const std::string target = QCoreApplication::applicationFilePath().toStdString();
  // Verified again: the key decides, not the earlier answer.
  if (auto error =
          install_verified_update(target, kept_, kept_offer_->signature, settings_.public_key);
      !error.empty()) {
    // The kept package is not cleared here, so install can be requested again without another
    // download.
    reply.error(error);
    return;
  }
  reply.ok(nullptr);
}

}  // namespace morvo::platform::shell
