#include <WebKit/WebView.h>

#include <WebKit/Private/WebFetch.h>

#include <AppKit/NSImage.h>
#include <AppKit/Private/OutsideHTML.h>
#include <CoreFoundation/CFData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <ImageIO/Private/ImageIOPrivate.h>

#include <QCoreApplication>
#include <QStringDecoder>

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

// The first icon link that can be fetched, resolved against the page.
QUrl FindIconLink(const std::string &html, const QUrl &page) {
  for (const std::string &href : outsidehtml::IconLinks(html, 8)) {
    const QUrl url = page.resolved(QUrl(QString::fromStdString(href)));
    if (Fetchable(url)) return url;
  }
  return QUrl();
}

// What is read of a page: its text (UTF-8), its title, its icon link.
struct ReadPage {
  std::string html, title;
  QUrl icon;
};

ReadPage ReadPageOf(const QByteArray &bytes, const QUrl &url) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  ReadPage page;
  page.html = QString(decoder.decode(bytes)).toStdString();
  page.title = outsidehtml::Title(page.html, WebView::kMaxTitleCharacters);
  page.icon = FindIconLink(page.html, url);
  return page;
}

}  // namespace

// ---- The load under way ----

struct WebLoad {
  explicit WebLoad(WebView *view) : view(view) {
    static unsigned long long loads = 0;
    serial = ++loads;
  }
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

  // Starts fetching the page or its icon (which the page at `page` named);
  // false when nothing can be fetched.
  bool start(const QUrl &url, bool forIcon, const QUrl &page = QUrl()) {
    dropReply();
    icon = forIcon;
    body.clear();
    WebFetch::Events events;
    events.announced = [this](long long length) {
      if (length > limit()) {
        giveUp(QStringLiteral("The answer is too large."));
        return;
      }
      // Read into one buffer of its size, not one that grows and is copied.
      body.reserve(qsizetype(length));
    };
    events.readable = [this] {
      body += reply->read(limit() + 1 - body.size());
      if (body.size() > limit()) giveUp(QStringLiteral("The answer is too large."));
    };
    events.finished = [this] { finished(); };
    WebFetch::Request request;
    request.url = url;
    request.accept = forIcon ? "image/*" : "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
    request.maxRedirects = WebView::kMaxRedirects;
    request.maxBytes = limit();
    request.namedBy = page;
    reply = WebFetch::start(request, std::move(events));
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
    dropReply();
    if (!icon) {
      if (!ok) return fail(reason);
      pageArrived(body, url);
    } else {
      iconArrived(ok ? body : QByteArray());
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
    // By its number: a load the delegate started in the call may have this
    // one's address.
    const unsigned long long mine = serial;
    call(delegate, v);
    const bool still = v->load_ && v->load_->serial == mine;
    v->release();
    return still;
  }

  // The page is read on a worker (its text decoded, its title and icon
  // link found: a pass over all of it); the load lasts until it is back.
  void pageArrived(const QByteArray &bytes, const QUrl &url) {
    auto page = std::make_shared<ReadPage>();
    WebView *v = static_cast<WebView *>(view->retain());
    const unsigned long long mine = serial;
    imageio::InBackground([page, bytes, url] { *page = ReadPageOf(bytes, url); },
                          [v, mine, page, url] {
                            if (v->load_ && v->load_->serial == mine) v->load_->pageRead(std::move(*page), url);
                            v->release();
                          });
  }

  void pageRead(ReadPage page, const QUrl &url) {
    view->setPage(NSString::stringWithUTF8String(page.title.c_str()), std::move(page.html),
                  NSURL::URLWithString(FromQt(url.toString(QUrl::FullyEncoded))));
    if (!tell([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidFinishDocumentLoadForFrame(v, v->frame_); }))
      return;
    if (view->title_->length() > 0 &&
        !tell([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidReceiveTitleForFrame(v, v->title_, v->frame_); }))
      return;
    const QUrl iconURL = page.icon.isValid() ? page.icon : url.resolved(QUrl("/favicon.ico"));
    if (!start(iconURL, true, url)) iconArrived(QByteArray());
  }

  // The icon's bytes are decoded on a worker; the load lasts until its
  // picture is back (or the load ends otherwise: the picture is then let go).
  void iconArrived(const QByteArray &bytes) {
    if (bytes.isEmpty()) {
      iconDecoded(nullptr);
      return;
    }
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.constData()), bytes.size());
    WebView *v = static_cast<WebView *>(view->retain());
    const unsigned long long mine = serial;
    CGImageSourceCreatePictureInBackground(data, WebView::kMaxIconPixels, WebView::kMaxIconSide,
                                           [v, mine](CGImageRef picture) {
                                             if (v->load_ && v->load_->serial == mine) v->load_->iconDecoded(picture);
                                             v->release();
                                           });
    CFRelease(data);
  }

  void iconDecoded(CGImageRef picture) {
    if (picture) {
      NSImage *icon = static_cast<NSImage *>((new NSImage(picture, NSZeroSize))->autorelease());
      if (!tell([icon](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidReceiveIconForFrame(v, icon, v->frame_); }))
        return;
    }
    end([](WebFrameLoadDelegate *d, WebView *v) { d->webViewDidFinishLoadForFrame(v, v->frame_); });
  }

  // Ends what is under way: a page that cannot be had fails the load; an
  // icon that cannot be had leaves a page that loaded without one.
  void giveUp(const QString &reason) {
    if (icon) {
      iconDecoded(nullptr);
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
  unsigned long long serial = 0;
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
  if (htmlString_) htmlString_->release();
  if (url_) url_->release();
}

bool WebView::isLoading() const { return load_ != nullptr; }
NSString *WebView::mainFrameTitle() const { return title_; }
NSString *WebView::mainFrameHTML() const {
  // Made when first asked for: a loader that wants only the icon never
  // makes a string of the whole page.
  if (!htmlString_ && hasPage_) htmlString_ = static_cast<NSString *>(NSString::stringWithUTF8String(html_.c_str())->retain());
  return htmlString_;
}
NSURL *WebView::mainFrameURL() const { return url_; }

bool WebView::canLoadURL(const NSURL *url) { return url && Fetchable(QUrl(Text(url->absoluteString()))); }

void WebView::setPage(NSString *title, std::string html, NSURL *url) {
  html_ = std::move(html);
  hasPage_ = url != nullptr;
  if (htmlString_) htmlString_->release();
  htmlString_ = nullptr;
  for (auto [field, value] : {std::pair<NSObject **, NSObject *>{reinterpret_cast<NSObject **>(&title_), title},
                              {reinterpret_cast<NSObject **>(&url_), url}}) {
    if (value) value->retain();
    if (*field) (*field)->release();
    *field = value;
  }
}

void WebFrame::loadRequest(const NSURLRequest *request) {
  stopLoading();
  WebView *view = view_;
  view->setPage(nullptr, std::string(), nullptr);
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
