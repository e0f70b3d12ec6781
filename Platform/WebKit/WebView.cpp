#include <WebKit/WebView.h>

#include <WebKit/WebFetch.h>

#include <AppKit/NSImage.h>
#include <CoreFoundation/CFData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocumentFragment>

namespace {

QString Text(const NSString *s) { return QString::fromUtf8(s ? s->UTF8String() : ""); }
NSString *FromQt(const QString &s) { return NSString::stringWithUTF8String(s.toUtf8().constData()); }

bool Fetchable(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

NSError *LoadError(const QString &reason) {
  return NSError::errorWithDomainCodeUserInfo(
      NSString::stringWithUTF8String("WebKitErrorDomain"), 1,
      NSDictionary::dictionaryWithObjectForKey(FromQt(reason), NSString::stringWithUTF8String("NSLocalizedDescription")));
}

// Entities and markup of a piece of HTML as plain text.
QString PlainText(const QString &html) { return QTextDocumentFragment::fromHtml(html).toPlainText().simplified(); }

QString FindTitle(const QString &html) {
  static const QRegularExpression title("<title\\b[^>]*>(.*?)</title\\s*>",
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = title.match(html);
  return match.hasMatch() ? PlainText(match.captured(1)) : QString();
}

// The first <link> whose rel names "icon", resolved against the page.
QUrl FindIconLink(const QString &html, const QUrl &page) {
  static const QRegularExpression link("<link\\b([^>]*)>", QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression attribute("([A-Za-z][\\w-]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
  for (auto links = link.globalMatch(html); links.hasNext();) {
    const QString attributes = links.next().captured(1);
    QString rel, href;
    for (auto it = attribute.globalMatch(attributes); it.hasNext();) {
      const QRegularExpressionMatch a = it.next();
      const QString value = a.captured(2) + a.captured(3) + a.captured(4);
      const QString name = a.captured(1).toLower();
      if (name == "rel") rel = value.toLower();
      if (name == "href") href = QTextDocumentFragment::fromHtml(value).toPlainText().trimmed();
    }
    if (href.isEmpty() || !rel.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).contains("icon")) continue;
    const QUrl url = page.resolved(QUrl(href));
    if (Fetchable(url)) return url;
  }
  return QUrl();
}

// The icon's image, at most the side on its longer side: of several images
// in one file, the largest that fits, else the smallest scaled down.
QImage DecodeIcon(const QByteArray &bytes, int side) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage best;
  for (int i = 0; i < 32; ++i) {
    const QImage image = reader.read();
    if (!image.isNull()) {
      const int s = std::max(image.width(), image.height());
      const int b = best.isNull() ? 0 : std::max(best.width(), best.height());
      const bool fits = s <= side, bestFits = b > 0 && b <= side;
      if (best.isNull() || (fits && (!bestFits || s > b)) || (!fits && !bestFits && s < b)) best = image;
    }
    if (!reader.jumpToNextImage()) break;
  }
  if (!best.isNull() && std::max(best.width(), best.height()) > side)
    best = best.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return best;
}

NSImage *ImageOf(const QImage &image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return nullptr;
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(png.constData()), png.size());
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  CFRelease(data);
  CGImageRef cg = source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
  if (source) CFRelease(source);
  if (!cg) return nullptr;
  auto *result = new NSImage(cg, NSZeroSize);
  CGImageRelease(cg);
  return static_cast<NSImage *>(result->autorelease());
}

}  // namespace

// ---- The load under way ----

struct WebLoad {
  explicit WebLoad(WebView *view) : view(view) {}
  ~WebLoad() {
    dropReply();
    if (timer) {
      // The load can end inside the timer's own firing.
      timer->invalidate();
      timer->autorelease();
    }
  }

  void dropReply() {
    delete reply;
    reply = nullptr;
  }

  // Starts fetching the page or its icon; false when nothing can be fetched.
  bool start(const QUrl &url, bool forIcon) {
    dropReply();
    icon = forIcon;
    body.clear();
    WebFetch::Events events;
    // Each redirect starts the answer afresh.
    events.redirected = [this] { body.clear(); };
    events.announced = [this](long long length) {
      if (length > limit()) giveUp(QStringLiteral("The answer is too large."));
    };
    events.readable = [this] {
      body += reply->read(limit() + 1 - body.size());
      if (body.size() > limit()) giveUp(QStringLiteral("The answer is too large."));
    };
    events.finished = [this] { finished(); };
    reply = WebFetch::start(url, forIcon ? "image/*" : "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5",
                            WebView::kMaxRedirects, std::move(events));
    return reply != nullptr;
  }

  long long limit() const { return icon ? WebView::kMaxIconBytes : WebView::kMaxPageBytes; }

  void finished() {
    WebFetch *r = reply;
    body += r->read(limit() + 1 - body.size());
    const int status = r->status();
    const bool ok = !r->failed() && status >= 200 && status < 300 && body.size() <= limit();
    const QString reason = r->failed()            ? r->errorString()
                           : body.size() > limit() ? QStringLiteral("The answer is too large.")
                                                   : QStringLiteral("The server answered %1.").arg(status);
    const QUrl url = r->url();
    const QByteArray bytes = body;
    dropReply();
    if (!icon) {
      if (!ok) return fail(reason);
      pageArrived(bytes, url);
    } else {
      iconArrived(ok ? bytes : QByteArray());
    }
  }

  // Tells the delegate while the view lives through it; false when the call
  // ended this load.
  template <class Call>
  bool tell(Call call) {
    WebView *v = view;
    WebFrameLoadDelegate *delegate = v->delegate_;
    if (!delegate) return true;
    v->retain();
    call(delegate, v);
    const bool still = v->load_ == this;
    v->release();
    return still;
  }

  void pageArrived(const QByteArray &bytes, const QUrl &url) {
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString html = decoder.decode(bytes);
    view->setPage(FromQt(FindTitle(html)), FromQt(html), NSURL::URLWithString(FromQt(url.toString(QUrl::FullyEncoded))));
    if (!tell([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidFinishDocumentLoadForFrame(v, v->frame_); }))
      return;
    if (view->title_->length() > 0 &&
        !tell([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidReceiveTitleForFrame(v, v->title_, v->frame_); }))
      return;
    QUrl iconURL = FindIconLink(html, url);
    if (!iconURL.isValid()) iconURL = url.resolved(QUrl("/favicon.ico"));
    if (!start(iconURL, true)) iconArrived(QByteArray());
  }

  void iconArrived(const QByteArray &bytes) {
    if (!bytes.isEmpty()) {
      const QImage image = DecodeIcon(bytes, WebView::kMaxIconSide);
      NSImage *icon = image.isNull() ? nullptr : ImageOf(image);
      if (icon && !tell([icon](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidReceiveIconForFrame(v, icon, v->frame_); }))
        return;
    }
    end([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidFinishLoadForFrame(v, v->frame_); });
  }

  // Ends what is under way: a page that cannot be had fails the load; an
  // icon that cannot be had leaves a page that loaded without one.
  void giveUp(const QString &reason) {
    if (icon) {
      iconArrived(QByteArray());
    } else {
      fail(reason);
    }
  }

  void fail(const QString &reason) {
    NSError *error = LoadError(reason);
    end([error](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidFailLoadWithErrorForFrame(v, error, v->frame_); });
  }

  // Ends the load (this goes), then tells the delegate.
  template <class Call>
  void end(Call call) {
    WebView *v = view;
    v->retain();
    v->load_ = nullptr;
    delete this;
    if (WebFrameLoadDelegate *delegate = v->delegate_) call(delegate, v);
    v->release();
  }

  WebView *view;
  WebFetch *reply = nullptr;
  NSTimer *timer = nullptr;  // retained
  bool icon = false;
  QByteArray body;
};

// ---- The view and its frame ----

NSURLRequest *NSURLRequest::requestWithURL(const NSURL *url) {
  auto *request = new NSURLRequest();
  request->url_ = url ? static_cast<NSURL *>(const_cast<NSURL *>(url)->retain()) : nullptr;
  return static_cast<NSURLRequest *>(request->autorelease());
}

NSURLRequest::~NSURLRequest() {
  if (url_) url_->release();
}

WebView::WebView(NSRect) : frame_(new WebFrame(this)) {}

WebView::~WebView() {
  delete load_;
  load_ = nullptr;
  frame_->release();
  if (title_) title_->release();
  if (html_) html_->release();
  if (url_) url_->release();
}

bool WebView::isLoading() const { return load_ != nullptr; }
NSString *WebView::mainFrameTitle() const { return title_; }
NSString *WebView::mainFrameHTML() const { return html_; }
NSURL *WebView::mainFrameURL() const { return url_; }

bool WebView::canLoadURL(const NSURL *url) { return url && Fetchable(QUrl(Text(url->absoluteString()))); }

void WebView::setPage(NSString *title, NSString *html, NSURL *url) {
  for (auto [field, value] : {std::pair<NSObject **, NSObject *>{reinterpret_cast<NSObject **>(&title_), title},
                              {reinterpret_cast<NSObject **>(&html_), html},
                              {reinterpret_cast<NSObject **>(&url_), url}}) {
    if (value) value->retain();
    if (*field) (*field)->release();
    *field = value;
  }
}

void WebFrame::loadRequest(const NSURLRequest *request) {
  stopLoading();
  WebView *view = view_;
  view->setPage(nullptr, nullptr, nullptr);
  auto *load = new WebLoad(view);
  view->load_ = load;
  const QUrl url = request && request->URL() ? QUrl(Text(request->URL()->absoluteString())) : QUrl();
  // The timer holds while the load lives; it ends the load when it fires.
  auto schedule = [load](double seconds, std::function<void()> action) {
    load->timer = NSTimer::timerWithTimeIntervalRepeatsBlock(seconds, false, [action](NSTimer *) { action(); });
    load->timer->retain();
    NSRunLoop::mainRunLoop()->addTimerForMode(load->timer, NSRunLoopCommonModes);
  };
  if (!Fetchable(url)) {
    // Reported on the next turn, as any other end of a load.
    const QString shown = url.toString();
    schedule(0, [load, shown] { load->fail(QStringLiteral("Only http and https addresses are fetched: %1").arg(shown)); });
    return;
  }
  if (!WebFetch::available()) {
    schedule(0, [load] { load->fail(QStringLiteral("Web pages cannot be fetched: the network module is missing.")); });
    return;
  }
  schedule(WebView::kTimeout, [load] { load->giveUp(QStringLiteral("The page did not load within 20 seconds.")); });
  load->start(url, false);
}

void WebFrame::stopLoading() {
  delete view_->load_;
  view_->load_ = nullptr;
}
