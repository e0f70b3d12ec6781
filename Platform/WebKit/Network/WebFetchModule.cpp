// The web view's fetches through Qt Network, built as the module that the
// first fetch loads (see WebFetch.h).
#include <WebKit/WebFetch.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <utility>

namespace {

QNetworkAccessManager *Manager() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) {
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    // Answers are not kept: a page is asked for once per run.
    manager->setCookieJar(nullptr);
  }
  return manager;
}

class NetworkFetch final : public WebFetch {
 public:
  NetworkFetch(const QUrl &url, const QByteArray &accept, int maxRedirects, Events events)
      : events_(std::move(events)) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", accept);
    reply_ = Manager()->get(request);
    QNetworkReply *r = reply_;
    QObject::connect(r, &QNetworkReply::redirected, r, [this](const QUrl &) {
      if (events_.redirected) events_.redirected();
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [this, r] {
      const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && events_.announced) events_.announced(length.toLongLong());
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [this] {
      if (events_.readable) events_.readable();
    });
    QObject::connect(r, &QNetworkReply::finished, r, [this] {
      if (events_.finished) events_.finished();
    });
  }

  ~NetworkFetch() override {
    QObject::disconnect(reply_, nullptr, nullptr, nullptr);
    if (reply_->isRunning()) reply_->abort();
    reply_->deleteLater();
  }

  QByteArray read(long long most) override { return most > 0 ? reply_->read(most) : QByteArray(); }
  int status() const override { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
  bool failed() const override { return reply_->error() != QNetworkReply::NoError; }
  QString errorString() const override { return reply_->errorString(); }
  QUrl url() const override { return reply_->url(); }

 private:
  Events events_;
  QNetworkReply *reply_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) WebFetch *VarnelWebFetchStart(const QUrl &url,
                                                                               const QByteArray &accept,
                                                                               int maxRedirects,
                                                                               WebFetch::Events events) {
  return new NetworkFetch(url, accept, maxRedirects, std::move(events));
}
