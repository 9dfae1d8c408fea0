/*
 * Answers the pages' GET requests from a table of embedded assets. register_scheme comes first,
 * before the QApplication is built; the QtApplication constructor then installs a handler on the
 * web profile. After that the decoded path alone picks the asset, and a wrong host, another method
 * or a missing entry all fail the job as not found.
 */
#include "platform/shell/qt/scheme_handler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/shell/qt/bridge_script.h"

namespace morvo::platform::shell {

void SchemeHandler::register_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kHost) || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // QUrl keeps the query apart already; the table strips anything that remains.
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  const QByteArray decoded = QUrl::fromPercentEncoding(path).toUtf8();
  auto asset = assets_.get(std::string_view(decoded.constData(), std::size_t(decoded.size())));
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The engine reads the buffer after this function has returned, so the job owns it as its
  // parent. setData copies the bytes, and the asset may go.
  auto* buffer = new QBuffer(job);
  buffer->setData(reinterpret_cast<const char*>(asset->bytes.data()),
                  qsizetype(asset->bytes.size()));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray(asset->content_type.data(), qsizetype(asset->content_type.size())), buffer);
}

}  // namespace morvo::platform::shell
