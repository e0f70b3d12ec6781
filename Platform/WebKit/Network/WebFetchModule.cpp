// The web view's fetches through Qt Network, built as the module that the
// first fetch loads (see Private/WebFetch.h).
#include <WebKit/Private/WebFetch.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

WebReach ReachOf(const QHostAddress &address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  if (isV4) {
    const unsigned char bytes[4] = {uchar(v4 >> 24), uchar(v4 >> 16), uchar(v4 >> 8), uchar(v4)};
    return WebReachOfAddress(bytes, 4);
  }
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  return WebReachOfAddress(v6.c, 16);
}

// Where the addresses a name stands for lead, at their least far: a name
// that stands for the machine and for the internet leads into the machine.
// The machine's own addresses on its network lead into it too, as a target.
WebReach InnermostReach(const QList<QHostAddress> &addresses, bool asTarget) {
  if (addresses.isEmpty()) return WebReach::Machine;
  const QList<QHostAddress> own = asTarget ? QNetworkInterface::allAddresses() : QList<QHostAddress>();
  WebReach reach = WebReach::Internet;
  for (const QHostAddress &address : addresses) {
    const bool mine = std::any_of(own.begin(), own.end(), [&](const QHostAddress &o) { return o.isEqual(address, QHostAddress::TolerantConversion); });
    reach = std::min(reach, mine ? WebReach::Machine : ReachOf(address));
  }
  return reach;
}

// The addresses of a URL's host, handed to `then` on this thread; a context
// that goes first ends the asking.
void Resolve(const QUrl &url, QObject *context, std::function<void(QList<QHostAddress>)> then) {
  QHostAddress literal;
  if (literal.setAddress(url.host())) {
    then({literal});
    return;
  }
  QHostInfo::lookupHost(url.host(), context, [then = std::move(then)](const QHostInfo &info) { then(info.addresses()); });
}

// How far past its limit an answer is read.
constexpr qint64 kReadMargin = 64 * 1024;

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A fetch has a network access manager of its own: deleting the manager is
// what closes the connection of an answer that was abandoned (aborting the
// answer leaves it open, and the server sending), and it keeps nothing for
// another fetch. Redirects are followed here, each looked at first.
class NetworkFetch final : public WebFetch {
 public:
  NetworkFetch(const Request &request, Events events) : request_(request), events_(std::move(events)), url_(request.url) {
    manager_->setCookieJar(nullptr);
    if (!request_.namedBy.isValid()) {
      get();
      return;
    }
    // Told on a later turn, as every end of a fetch is.
    QMetaObject::invokeMethod(
        context_, [this, alive = alive_] {
          if (*alive) checkStep(request_.namedBy, request_.url, [this] { get(); });
        },
        Qt::QueuedConnection);
  }

  ~NetworkFetch() override {
    // Look-ups still under way find the fetch gone; the context may be the
    // one whose call is deleting the fetch, so it goes once that returns;
    // the manager too, which takes the answer and its connection with it.
    *alive_ = false;
    context_->deleteLater();
    abandon();
    manager_->deleteLater();
  }

  // What is there: a read of more makes a buffer of all it asks for.
  QByteArray read(long long most) override {
    return reply_ && most > 0 ? reply_->read(std::min<long long>(most, reply_->bytesAvailable())) : QByteArray();
  }
  int status() const override { return reply_ && refusal_.isEmpty() ? Status(reply_) : 0; }
  bool failed() const override { return !refusal_.isEmpty() || !reply_ || reply_->error() != QNetworkReply::NoError; }
  QString errorString() const override { return !refusal_.isEmpty() ? refusal_ : reply_ ? reply_->errorString() : QString(); }
  QUrl url() const override { return url_; }

 private:
  static int Status(const QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  }

  void get() {
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", request_.accept);
    reply_ = manager_->get(request);
    QNetworkReply *r = reply_;
    // The network is read only a little further than the answer may go:
    // an endless or huge answer fills this buffer past the limit (which the
    // reader sees), and then the server waits.
    if (request_.maxBytes > 0) r->setReadBufferSize(request_.maxBytes + kReadMargin);
    // What a redirect says of itself is not the answer's.
    QObject::connect(r, &QNetworkReply::metaDataChanged, context_, [this, r] {
      const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
      if (!IsRedirect(Status(r)) && length.isValid() && events_.announced) events_.announced(length.toLongLong());
    });
    QObject::connect(r, &QNetworkReply::readyRead, context_, [this, r] {
      if (!IsRedirect(Status(r)) && events_.readable) events_.readable();
    });
    QObject::connect(r, &QNetworkReply::finished, context_, [this, r] {
      const QByteArray location = r->rawHeader("Location").trimmed();
      if (r->error() == QNetworkReply::NoError && IsRedirect(Status(r)) && !location.isEmpty()) {
        redirect(url_.resolved(QUrl::fromEncoded(location)));
        return;
      }
      if (events_.finished) events_.finished();
    });
  }

  void redirect(const QUrl &target) {
    const QString from = url_.scheme().toLower(), to = target.scheme().toLower();
    if (++redirects_ > request_.maxRedirects) {
      refuse(QStringLiteral("The page redirects more than %1 times.").arg(request_.maxRedirects));
      return;
    }
    if ((to != "http" && to != "https") || (from == "https" && to == "http") || target.host().isEmpty()) {
      refuse(QStringLiteral("The page redirects to an address that is not fetched: %1").arg(target.toString()));
      return;
    }
    checkStep(url_, target, [this, target] {
      abandon();
      url_ = target;
      get();
    });
  }

  // Goes on when the step from one address to the next does not lead
  // inward; otherwise the fetch fails with the reason.
  void checkStep(const QUrl &from, const QUrl &to, std::function<void()> allowed) {
    if (from.host().compare(to.host(), Qt::CaseInsensitive) == 0) {
      allowed();
      return;
    }
    const std::shared_ptr<bool> alive = alive_;
    Resolve(from, context_, [this, alive, from, to, allowed = std::move(allowed)](QList<QHostAddress> fromAddresses) mutable {
      if (!*alive) return;
      const WebReach origin = InnermostReach(fromAddresses, false);
      Resolve(to, context_, [this, alive, origin, from, to, allowed = std::move(allowed)](QList<QHostAddress> toAddresses) {
        if (!*alive) return;
        if (InnermostReach(toAddresses, true) < origin) {
          refuse(QStringLiteral("%1 is not fetched: it is closer to this machine than %2, which led to it.")
                     .arg(to.host(), from.host()));
          return;
        }
        allowed();
      });
    });
  }

  // The answer under way is let go of (its manager closes its connection).
  void abandon() {
    if (!reply_) return;
    QObject::disconnect(reply_, nullptr, context_, nullptr);
    if (reply_->isRunning()) reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }

  // Ends the fetch as failed.
  void refuse(const QString &reason) {
    refusal_ = reason;
    abandon();
    if (events_.finished) events_.finished();
  }

  Request request_;
  Events events_;
  QUrl url_;
  int redirects_ = 0;
  QNetworkAccessManager *manager_ = new QNetworkAccessManager;
  QObject *context_ = new QObject;  // what answers and look-ups are delivered to
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QNetworkReply *reply_ = nullptr;
  QString refusal_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) WebFetch *VarnelWebFetchStart(const WebFetch::Request &request,
                                                                               WebFetch::Events events) {
  return new NetworkFetch(request, std::move(events));
}
