#include <QuickLook/QLPreviewPanel.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <AppKit/Private/OutsideHTML.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <ImageIO/Private/ImageIOPrivate.h>
#include <LaunchServices/LSOpen.h>
#include <QuickLook/QLThumbnailImage.h>
#include <WebKit/WebLocationFile.h>
#include <WebKit/WebView.h>

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned short kLeftArrowKeyCode = 123;
constexpr unsigned short kRightArrowKeyCode = 124;
constexpr unsigned short kDownArrowKeyCode = 125;
constexpr unsigned short kUpArrowKeyCode = 126;
constexpr CGFloat kTitleHeight = 32;
constexpr CGFloat kMargin = 16;
constexpr CGFloat kPreviewSide = 512;
constexpr CGFloat kIconSide = 256;
// Pictures with more pixels than this show the icon: decoding them would
// hold gigabytes.
constexpr size_t kMaxPicturePixels = size_t(100) * 1000 * 1000;
// Larger pictures are decoded reduced to this longer side (a JPEG decodes at
// the smaller size directly); a PDF's first page is drawn at this size.
constexpr int kLargestPictureSide = 2048;
constexpr int kPageSide = 1024;
// A PDF not drawn within this time shows its icon until the page comes; its
// drawing is stopped once it took this much of the processor, or when it
// still runs after the longer wait (a busy machine lends it less).
constexpr int kPageTimeLimitMilliseconds = 2000;
constexpr int kPageLongestWaitMilliseconds = 20000;
// How long an ending program waits for the previews being made.
constexpr int kEndingWaitMilliseconds = 3000;
// What a text file shows of itself.
constexpr size_t kTextPreviewBytes = size_t(256) << 10;
// Lines longer than this show broken into pieces of this length: one line
// of a whole 256 KiB takes the text view many seconds to lay out.
constexpr size_t kLongestShownLine = 1024;
// Room between the pointer and the panel above it.
constexpr CGFloat kPointerGap = 24;
// A web page's title and address above its text, its icon beside them.
constexpr CGFloat kHeaderHeight = 48;
constexpr CGFloat kPageIconSide = 40;
constexpr CGFloat kButtonWidth = 140;
constexpr CGFloat kButtonHeight = 24;
// Addresses longer than this show cut.
constexpr NSUInteger kLongestShownAddress = 200;

QLPreviewPanel *gSharedPanel = nullptr;

// The icon of a content type from the icon theme, else a plain page.
CGImageRef CopyTypeIcon(const QString &iconName, const QString &genericIconName) {
  QIcon icon = QIcon::fromTheme(iconName);
  if (icon.isNull()) icon = QIcon::fromTheme(genericIconName);
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  const int side = int(kIconSide);
  QImage image;
  if (!icon.isNull()) image = icon.pixmap(side, side).toImage();
  if (image.isNull()) {
    image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(120, 120, 120), 4));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRoundedRect(QRectF(side * 0.2, side * 0.08, side * 0.6, side * 0.84), 8, 8);
  }
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return CGImageCreateWithARGB32(size_t(image.width()), size_t(image.height()), image.constBits(),
                                 size_t(image.bytesPerLine()), CGImagePixelKind::RGBA);
}

// The text as shown: overlong lines broken, each piece starting at a
// character.
NSString *ShownText(const std::string &text) {
  std::string shown;
  shown.reserve(text.size() + text.size() / kLongestShownLine);
  size_t run = 0;
  for (const char c : text) {
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (c == '\n') {
      run = 0;
    } else if (run >= kLongestShownLine && !continuation) {
      shown += '\n';
      run = 0;
    }
    if (c != '\n') ++run;
    shown += c;
  }
  return NSString::stringWithUTF8String(shown.c_str());
}

// The first bytes of an open regular file, cut before a character that they
// end inside of; false when it cannot be read.
bool ReadTextPrefix(int fd, off_t size, std::string &bytes) {
  bytes.resize(std::min<size_t>(kTextPreviewBytes, size_t(std::max<off_t>(size, 0))));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  // A character cut by the limit goes whole.
  size_t end = bytes.size();
  size_t start = end;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) --start;
  if (start > 0) {
    const unsigned char lead = static_cast<unsigned char>(bytes[start - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && end - (start - 1) < length) end = start - 1;
  }
  bytes.resize(end);
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');
  return true;
}

// What a worker made of a file: a picture (its own, a PDF's first page or
// its thumbnail), the beginning of its text, or only the icon of its type,
// which the main thread draws.
struct MadePreview {
  QLPreviewPanel::Content content = QLPreviewPanel::Content::Icon;
  CGImageRef image = nullptr;  // owned
  std::string text;
  QString iconName, genericIconName;

  MadePreview() = default;
  MadePreview(MadePreview &&other) noexcept
      : content(other.content), image(std::exchange(other.image, nullptr)), text(std::move(other.text)),
        iconName(std::move(other.iconName)), genericIconName(std::move(other.genericIconName)) {}
  MadePreview(const MadePreview &) = delete;
  MadePreview &operator=(const MadePreview &) = delete;
  ~MadePreview() { CGImageRelease(image); }
};

void Warn(const std::string &path, const char *why) {
  diagnostics::WarningFormat("no preview of \"%s\": %s", path.c_str(), why);
}

// A picture file's pixels, reduced when it is large, by the layer's reader
// of outside pictures; nullptr for one that is too large or does not decode.
CGImageRef ReadPicture(const std::string &path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         CFIndex(path.size()), false);
  CGImageSourceRef source = url ? CGImageSourceCreateWithURL(url, nullptr) : nullptr;
  if (url) CFRelease(url);
  CGImageRef picture = source ? CGImageSourceCreatePicture(source, kMaxPicturePixels, kLargestPictureSide) : nullptr;
  if (source) CFRelease(source);
  if (!picture) Warn(path, "the picture is too large, or does not decode");
  return picture;
}

// The program that draws a PDF's first page: beside this program, beside
// the dock when this is its helper (its bundle inside the dock's), else
// where the build made it.
std::string PageRenderer() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::vector<std::string> candidates;
  if (n > 0) {
    const std::string self(exe, size_t(n));
    const std::string folder = self.substr(0, self.rfind('/'));
    candidates = {folder + "/VarnelPageRenderer", folder + "/../../../../MacOS/VarnelPageRenderer"};
  }
#ifdef VARNEL_PAGE_RENDERER
  candidates.push_back(VARNEL_PAGE_RENDERER);
#endif
  for (const std::string &candidate : candidates)
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::string();
}

// A PDF's first page, drawn by the page renderer in a process of its own
// that is stopped when the time limit passes, so that no PDF holds a worker
// (or the processor) for longer; false when there is no renderer or no
// plugin for PDFs (the page is then left to the thumbnail). A page that
// fails, or takes longer than the time limit, gives no picture.
bool DrawFirstPage(const std::string &path, CGImageRef &page) {
  static const std::string renderer = PageRenderer();
  if (renderer.empty()) return false;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string output = std::string(runtime && *runtime ? runtime : "/tmp") + "/.varnel-page-XXXXXX.png";
  const int fd = mkstemps(output.data(), 4);
  if (fd < 0) return false;
  ::close(fd);
  const int status = quicklook::RunWithin({renderer, path, std::to_string(kPageSide), output},
                                          kPageLongestWaitMilliseconds, false, kPageTimeLimitMilliseconds);
  if (status == 0) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(output.c_str()),
                                                           CFIndex(output.size()), false);
    CGImageSourceRef source = url ? CGImageSourceCreateWithURL(url, nullptr) : nullptr;
    if (url) CFRelease(url);
    page = source ? CGImageSourceCreatePicture(source, size_t(kPageSide) * kPageSide, kPageSide) : nullptr;
    if (source) CFRelease(source);
  }
  ::unlink(output.c_str());
  if (status == 3) return false;
  if (status == -2) Warn(path, "the PDF's first page took too long");
  else if (!page) Warn(path, "the PDF's first page could not be drawn");
  return true;
}

// Whether the file starts as a picture of the formats the layer reads
// (others of their kind are left to the thumbnails).
bool IsPicture(QFile &file) {
  char head[imageio::kSignatureBytes];
  const qint64 got = file.peek(head, qint64(sizeof head));
  return got > 0 && imageio::HasImageSignature(head, size_t(got));
}

// Made on a worker. Only a regular file is read: it is opened without
// blocking (a pipe or device is never waited on) and looked at through the
// opened file.
MadePreview MakePreview(const std::string &path, const std::function<void()> &pageBegins) {
  MadePreview made;
  QMimeDatabase types;
  const auto byName = [&] {
    const QMimeType type = types.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    made.iconName = type.iconName();
    made.genericIconName = type.genericIconName();
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) {
      ::close(fd);
      Warn(path, "not a regular file");
    }
    // A pipe or device shows its own kind of icon.
    const QMimeType type = fd >= 0 ? types.mimeTypeForFile(QString::fromStdString(path)) : QMimeType();
    if (type.isValid() && type.name().startsWith(QStringLiteral("inode/"))) {
      made.iconName = type.iconName();
      made.genericIconName = type.genericIconName();
    } else {
      byName();
    }
    return made;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    byName();
    return made;
  }
  const QMimeType type = types.mimeTypeForFileNameAndData(QString::fromStdString(path), &file);
  file.seek(0);
  made.iconName = type.iconName();
  made.genericIconName = type.genericIconName();
  if (type.inherits(QStringLiteral("application/pdf"))) {
    pageBegins();
    CGImageRef page = nullptr;
    if (DrawFirstPage(path, page)) {
      made.image = page;
      made.content = page ? QLPreviewPanel::Content::Image : QLPreviewPanel::Content::Icon;
      return made;
    }
  } else if (type.name().startsWith(QStringLiteral("image/")) && IsPicture(file)) {
    made.image = ReadPicture(path);
    made.content = made.image ? QLPreviewPanel::Content::Image : QLPreviewPanel::Content::Icon;
    return made;
  } else if (type.inherits(QStringLiteral("text/plain"))) {
    if (ReadTextPrefix(fd, info.st_size, made.text)) {
      made.content = QLPreviewPanel::Content::Text;
      return made;
    }
  }
  file.close();
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         CFIndex(path.size()), false);
  if (url) {
    made.image = QLThumbnailImageCreate(nullptr, url, CGSizeMake(kPreviewSide, kPreviewSide), nullptr);
    CFRelease(url);
  }
  made.content = made.image ? QLPreviewPanel::Content::Thumbnail : QLPreviewPanel::Content::Icon;
  return made;
}

// The workers: a few. As the program ends (the application object goes, before the
// libraries' exit-time destructors), previews not yet begun are dropped and
// those being made are waited for, a few seconds at most: a worker left
// running would use what those destructors free.
QThreadPool *PreviewWorkers() {
  static QThreadPool *workers = [] {
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(3);
    pool->setExpiryTimeout(10000);
    qAddPostRoutine([] {
      workers->clear();
      if (!workers->waitForDone(kEndingWaitMilliseconds))
        diagnostics::Warning("a preview was still being made as the program ended");
    });
    return pool;
  }();
  return workers;
}

// Where workers send what they made: the panel's context on the main
// thread, while the panel lives, and the preview it waits for.
struct PreviewMailbox {
  std::mutex lock;
  QObject *context = nullptr;
  std::atomic<unsigned> wanted{0};

  void post(std::function<void()> call) {
    std::lock_guard<std::mutex> hold(lock);
    if (context) QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
  }
};

class QLPreviewView : public NSView {
public:
  explicit QLPreviewView(NSRect frame) : NSView(frame) {}
  QLPreviewPanelPrivate *d = nullptr;  // the panel's, which outlives the view's drawing

  void drawRect(NSRect) override;
  void drawPageHeader(CGContextRef context, NSRect bounds);
};

}  // namespace

struct QLPreviewPanelPrivate : WebFrameLoadDelegate {
  NSString *title = nullptr;
  NSURL *url = nullptr;
  CGImageRef image = nullptr;
  NSString *text = nullptr;
  QLPreviewPanel::Content content = QLPreviewPanel::Content::None;
  QLPreviewView *view = nullptr;
  NSTextView *textView = nullptr;  // shown for a text file

  // A web location's page.
  WebView *web = nullptr;           // owned; made for the first page
  NSURL *address = nullptr;         // the http or https address, retained
  NSString *shownAddress = nullptr;  // what the location holds, as shown; retained
  NSString *pageTitle = nullptr;    // retained
  CGImageRef pageIcon = nullptr;
  bool pageStopped = false;         // put away before the page was there
  // The page is asked for on the next turn of the event loop, once the
  // panel settled on its item: a panel reloaded several times in a row asks
  // only once.
  bool pagePending = false;
  bool pageReducing = false;        // its text on the way to the view
  unsigned pageGeneration = 0;
  QObject *context = new QObject;   // ends the asking with the panel
  // The preview being made on a worker.
  std::shared_ptr<PreviewMailbox> mailbox = std::make_shared<PreviewMailbox>();
  bool preparing = false;
  std::string path;                  // of the item shown
  QTimer *pageTimer = nullptr;       // a PDF's time limit
  NSTextView *pageView = nullptr;   // the page's text
  NSButton *openButton = nullptr;   // "Open in Browser"

  static void Set(NSString *&field, NSString *value) {
    if (value) value->retain();
    if (field) field->release();
    field = value;
  }

  void clear() {
    stopPage();
    if (title) title->release();
    if (url) url->release();
    if (text) text->release();
    if (address) address->release();
    CGImageRelease(image);
    CGImageRelease(pageIcon);
    title = nullptr;
    url = nullptr;
    text = nullptr;
    image = nullptr;
    address = nullptr;
    pageIcon = nullptr;
    Set(shownAddress, nullptr);
    Set(pageTitle, nullptr);
    pageStopped = false;
    pagePending = false;
    pageReducing = false;
    ++pageGeneration;
    content = QLPreviewPanel::Content::None;
    // A preview still being made is no longer wanted.
    ++mailbox->wanted;
    preparing = false;
    if (pageTimer) pageTimer->stop();
    path.clear();
  }

  // Asks a worker for the file's preview; what it makes is shown when it
  // comes back and the panel still waits for it.
  void prepare(QLPreviewPanel *panel, const std::string &file) {
    path = file;
    preparing = true;
    const unsigned generation = mailbox->wanted.load();
    std::shared_ptr<PreviewMailbox> box = mailbox;
    PreviewWorkers()->start([box, generation, file, this, panel] {
      // Stepped past before it was begun.
      if (box->wanted.load() != generation) return;
      MadePreview made = MakePreview(file, [&] {
        box->post([this, generation] {
          if (generation == mailbox->wanted.load() && preparing) pageTimer->start(kPageTimeLimitMilliseconds);
        });
      });
      // Not delivered when the panel went: the picture goes with the call.
      auto shared = std::make_shared<MadePreview>(std::move(made));
      box->post([this, panel, generation, shared] { present(panel, generation, *shared); });
    });
  }

  void present(QLPreviewPanel *panel, unsigned generation, MadePreview &made) {
    if (generation != mailbox->wanted.load() || !preparing) return;
    preparing = false;
    pageTimer->stop();
    // The icon shown while a PDF's page was drawn.
    CGImageRelease(std::exchange(image, nullptr));
    content = made.content;
    if (content == QLPreviewPanel::Content::Text) {
      text = NSString::stringWithUTF8String(made.text.c_str())->retain();
    } else if (made.image) {
      image = std::exchange(made.image, nullptr);
    } else {
      content = QLPreviewPanel::Content::Icon;
      image = CopyTypeIcon(made.iconName, made.genericIconName);
    }
    panel->showContent();
  }

  // A PDF past its time limit shows its icon meanwhile; the page takes its
  // place when it comes (its drawing has its own limit).
  void pageTooSlow(QLPreviewPanel *panel) {
    if (!preparing || content != QLPreviewPanel::Content::None) return;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    content = QLPreviewPanel::Content::Icon;
    image = CopyTypeIcon(type.iconName(), type.genericIconName());
    panel->showContent();
  }

  bool loadingPage() const { return pagePending || pageReducing || (web && web->isLoading()); }

  void stopPage() {
    if (!loadingPage()) return;
    pagePending = false;
    pageReducing = false;
    ++pageGeneration;
    if (web) web->mainFrame()->stopLoading();
    pageStopped = true;
  }

  void askForPage() {
    pageStopped = false;
    pagePending = true;
    say("Loading the page\u2026");
    const unsigned generation = ++pageGeneration;
    QTimer::singleShot(0, context, [this, generation] {
      if (generation != pageGeneration || !pagePending) return;
      pagePending = false;
      if (!web) {
        web = new WebView(NSZeroRect);
        web->setFrameLoadDelegate(this);
      }
      web->mainFrame()->loadRequest(NSURLRequest::requestWithURL(address));
    });
  }

  void say(const char *what) {
    pageView->setString(NSString::stringWithUTF8String(what));
    redraw();
  }

  void redraw() { view->setNeedsDisplay(true); }

  // The page is reduced to what the text view shows (see OutsideHTML.h) on
  // a worker: a pass over all of it; the view then lays out only that.
  void webViewDidFinishDocumentLoadForFrame(WebView *sender, WebFrame *) override {
    const unsigned generation = pageGeneration;
    auto reduced = std::make_shared<std::string>();
    std::shared_ptr<PreviewMailbox> box = mailbox;
    pageReducing = true;
    imageio::InBackground([reduced, html = sender->mainFrameHTMLText()] { *reduced = outsidehtml::Reduced(html); },
                          [this, box, generation, reduced] {
                            if (!box->context || generation != pageGeneration) return;
                            pageReducing = false;
                            pageView->setHTMLString(NSString::stringWithUTF8String(reduced->c_str()));
                            redraw();
                          });
  }
  void webViewDidReceiveTitleForFrame(WebView *, NSString *title, WebFrame *) override {
    Set(pageTitle, title);
    redraw();
  }
  void webViewDidReceiveIconForFrame(WebView *, NSImage *icon, WebFrame *) override {
    CGImageRelease(pageIcon);
    pageIcon = CGImageRetain(icon ? icon->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr);
    redraw();
  }
  void webViewDidFinishLoadForFrame(WebView *, WebFrame *) override { redraw(); }
  void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *error, WebFrame *) override {
    const std::string reason = error && error->localizedDescription() ? error->localizedDescription()->UTF8String()
                                                                     : "it did not load";
    say(("The page could not be loaded: " + reason).c_str());
  }
};

void QLPreviewView::drawRect(NSRect) {
  CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
  const NSRect bounds = this->bounds();
  CGContextSetRGBFillColor(context, 0.16, 0.16, 0.17, 1);
  CGContextFillRect(context, bounds);
  if (!d) return;
  if (d->image) {
    // Fitted into the area above the title, never enlarged, centred.
    const CGRect area = CGRectMake(kMargin, kTitleHeight + kMargin, bounds.size.width - 2 * kMargin,
                                   bounds.size.height - kTitleHeight - 2 * kMargin);
    const CGFloat width = CGFloat(CGImageGetWidth(d->image)), height = CGFloat(CGImageGetHeight(d->image));
    if (width > 0 && height > 0 && area.size.width > 0 && area.size.height > 0) {
      const CGFloat scale = std::min({CGFloat(1), area.size.width / width, area.size.height / height});
      const CGSize size = CGSizeMake(width * scale, height * scale);
      CGContextDrawImage(context,
                         CGRectMake(area.origin.x + (area.size.width - size.width) / 2,
                                    area.origin.y + (area.size.height - size.height) / 2, size.width, size.height),
                         d->image);
    }
  }
  if (d->content == QLPreviewPanel::Content::WebPage) drawPageHeader(context, bounds);
  if (d->title) {
    NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
        {NSFont::systemFontOfSize(13), NSFontAttributeName, NSColor::whiteColor(), NSForegroundColorAttributeName});
    // Clear of the button when it shows.
    const CGFloat right = bounds.size.width - kMargin - (d->openButton->isHidden() ? 0 : kButtonWidth + kMargin);
    const CGSize size = NSStringDrawing::sizeWithAttributes(d->title, attributes);
    const CGFloat x = std::max(kMargin, (right + kMargin - size.width) / 2);
    NSStringDrawing::drawInRectWithAttributes(
        d->title, CGRectMake(x, (kTitleHeight - size.height) / 2, std::max<CGFloat>(0, right - x), size.height + 2),
        attributes);
  }
}

// The page's icon at the top left, its title (the address until it came)
// beside it, the address under the title.
void QLPreviewView::drawPageHeader(CGContextRef context, NSRect bounds) {
  const CGFloat top = bounds.size.height - kMargin;
  CGFloat x = kMargin;
  if (d->pageIcon) {
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextDrawImage(context,
                       CGRectMake(x, top - kHeaderHeight + (kHeaderHeight - kPageIconSide) / 2 + 4, kPageIconSide,
                                  kPageIconSide),
                       d->pageIcon);
    x += kPageIconSide + kMargin / 2;
  }
  const CGFloat width = std::max<CGFloat>(0, bounds.size.width - kMargin - x);
  NSString *heading = d->pageTitle && d->pageTitle->length() > 0 ? d->pageTitle : d->shownAddress;
  if (heading) {
    NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
        {NSFont::boldSystemFontOfSize(15), NSFontAttributeName, NSColor::whiteColor(), NSForegroundColorAttributeName});
    const CGSize size = NSStringDrawing::sizeWithAttributes(heading, attributes);
    NSStringDrawing::drawInRectWithAttributes(heading, CGRectMake(x, top - size.height, width, size.height + 2),
                                              attributes);
  }
  if (d->shownAddress) {
    NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
        {NSFont::systemFontOfSize(11), NSFontAttributeName, NSColor::colorWithCalibratedWhiteAlpha(0.7, 1),
         NSForegroundColorAttributeName});
    const CGSize size = NSStringDrawing::sizeWithAttributes(d->shownAddress, attributes);
    NSStringDrawing::drawInRectWithAttributes(
        d->shownAddress, CGRectMake(x, top - kHeaderHeight + 8, width, size.height + 2), attributes);
  }
}

QLPreviewPanel *QLPreviewPanel::sharedPreviewPanel() {
  if (!gSharedPanel) gSharedPanel = new QLPreviewPanel();
  return gSharedPanel;
}

bool QLPreviewPanel::sharedPreviewPanelExists() { return gSharedPanel != nullptr; }

QLPreviewPanel::QLPreviewPanel()
    : NSWindow(NSMakeRect(0, 0, kPreviewSide + 2 * kMargin, kPreviewSide + kTitleHeight + 2 * kMargin),
               NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable),
      d_(new QLPreviewPanelPrivate) {
  setReleasedWhenClosed(false);
  setTitle(NSString::stringWithUTF8String("Quick Look"));
  d_->mailbox->context = d_->context;
  d_->pageTimer = new QTimer(d_->context);
  d_->pageTimer->setSingleShot(true);
  QObject::connect(d_->pageTimer, &QTimer::timeout, d_->context, [this] { d_->pageTooSlow(this); });
  auto *view = new QLPreviewView(NSMakeRect(0, 0, kPreviewSide + 2 * kMargin, kPreviewSide + kTitleHeight + 2 * kMargin));
  view->d = d_;
  d_->view = view;
  setContentView(view);
  // Text on a white page in the area where pictures show.
  auto *text = new NSTextView(NSMakeRect(kMargin, kTitleHeight + kMargin, kPreviewSide, kPreviewSide));
  text->setEditable(false);
  text->setRichText(false);
  text->setFont(NSFont::fontWithNameSize(NSString::stringWithUTF8String("Monospace"), 12));
  text->setTextColor(NSColor::blackColor());
  text->setBackgroundColor(NSColor::whiteColor());
  text->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  text->setHidden(true);
  view->addSubview(text);
  d_->textView = text;
  text->release();
  // A web page's text under its header, as rich text on a white page.
  auto *page = new NSTextView(
      NSMakeRect(kMargin, kTitleHeight + kMargin, kPreviewSide, kPreviewSide - kHeaderHeight));
  page->setEditable(false);
  page->setRichText(true);
  page->setBackgroundColor(NSColor::whiteColor());
  page->setTextContainerInset(NSMakeSize(8, 8));
  page->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  page->setHidden(true);
  view->addSubview(page);
  d_->pageView = page;
  page->release();
  auto *button = new NSButton(NSMakeRect(kPreviewSide + kMargin - kButtonWidth, (kTitleHeight - kButtonHeight) / 2,
                                         kButtonWidth, kButtonHeight));
  button->setTitle(NSString::stringWithUTF8String("Open in Browser"));
  button->setTarget(this);
  button->setAction(SEL(&QLPreviewPanel::openInBrowser, "openInBrowser:"));
  button->setAutoresizingMask(NSViewMinXMargin | NSViewMaxYMargin);
  button->setHidden(true);
  view->addSubview(button);
  d_->openButton = button;
  button->release();
  view->release();
}

QLPreviewPanel::~QLPreviewPanel() {
  d_->view->d = nullptr;
  d_->clear();
  if (d_->web) {
    d_->web->setFrameLoadDelegate(nullptr);
    d_->web->release();
  }
  {
    std::lock_guard<std::mutex> hold(d_->mailbox->lock);
    d_->mailbox->context = nullptr;
  }
  delete d_->context;
  delete d_;
  if (gSharedPanel == this) gSharedPanel = nullptr;
}

void QLPreviewPanel::setDataSource(QLPreviewPanelDataSource *source) {
  dataSource_ = source;
  reloadData();
}

void QLPreviewPanel::setDelegate(QLPreviewPanelDelegate *delegate) {
  delegate_ = delegate;
  NSWindow::setDelegate(delegate);
}

void QLPreviewPanel::setCurrentPreviewItemIndex(NSInteger index) {
  currentIndex_ = index;
  reloadData();
}

void QLPreviewPanel::reloadData() {
  d_->clear();
  NSAutoreleasePool pool;
  const NSInteger count = dataSource_ ? dataSource_->numberOfPreviewItemsInPreviewPanel(this) : 0;
  if (count <= 0) currentIndex_ = 0;
  else currentIndex_ = std::clamp<NSInteger>(currentIndex_, 0, count - 1);
  QLPreviewItem *item = count > 0 ? dataSource_->previewPanelPreviewItemAtIndex(this, currentIndex_) : nullptr;
  NSURL *url = item ? item->previewItemURL() : nullptr;
  if (url) {
    d_->url = url->retain();
    NSString *title = item->previewItemTitle();
    if (!title) title = url->lastPathComponent();
    if (title) d_->title = title->retain();
    NSString *pathString = url->path();
    const std::string path = pathString ? pathString->fileSystemRepresentation() : std::string();
    if (WebLocationFile::IsWebLocationFile(pathString)) {
      showWebLocation(pathString);
    } else {
      d_->prepare(this, path);
    }
  }
  setTitle(d_->title ? d_->title : NSString::stringWithUTF8String("Quick Look"));
  showContent();
}

void QLPreviewPanel::showContent() {
  d_->textView->setString(d_->text ? ShownText(d_->text->UTF8String()) : NSString::string());
  d_->textView->setHidden(d_->content != Content::Text);
  d_->pageView->setHidden(d_->content != Content::WebPage);
  d_->openButton->setHidden(d_->content != Content::WebPage || !d_->address);
  if (d_->content != Content::WebPage) d_->pageView->setString(NSString::string());
  d_->view->setNeedsDisplay(true);
}

bool QLPreviewPanel::isPreparingPreview() const { return d_->preparing; }

void QLPreviewPanel::showWebLocation(NSString *path) {
  d_->content = Content::WebPage;
  NSString *location = WebLocationFile::ReadAddress(path);
  if (location && location->length() > kLongestShownAddress)
    QLPreviewPanelPrivate::Set(d_->shownAddress, location->substringToIndex(kLongestShownAddress)
                                                     ->stringByAppendingString(NSString::stringWithUTF8String("\u2026")));
  else
    QLPreviewPanelPrivate::Set(d_->shownAddress, location);
  NSURL *address = location ? NSURL::URLWithString(location) : nullptr;
  if (!WebView::canLoadURL(address)) {
    // Scripts, files and data are neither fetched nor opened.
    d_->say(location ? "This location holds no http or https address; it is not opened."
                     : "This location holds no address.");
    return;
  }
  d_->address = static_cast<NSURL *>(address->retain());
  d_->askForPage();
}

NSURL *QLPreviewPanel::currentPageAddress() const { return d_->address; }
bool QLPreviewPanel::isLoadingPage() const { return d_->loadingPage(); }
NSString *QLPreviewPanel::currentPageTitle() const { return d_->pageTitle; }
CGImageRef QLPreviewPanel::currentPageIcon() const { return d_->pageIcon; }
NSTextView *QLPreviewPanel::pageTextView() const { return d_->pageView; }

void QLPreviewPanel::openInBrowser(NSObject *) {
  if (!d_->address) return;
  NSString *address = d_->address->absoluteString();
  CFURLRef url = CFURLCreateWithString(nullptr, address->cf(), nullptr);
  const OSStatus status = url ? LSOpenCFURLRef(url, nullptr) : -1;
  if (url) CFRelease(url);
  if (status != noErr) {
    diagnostics::WarningFormat("no browser opened %s (%d)", address->UTF8String(), int(status));
    return;
  }
  orderOut(nullptr);
}

NSString *QLPreviewPanel::currentText() const { return d_->text; }

// Centred above the pointer, inside the visible part of the screen under it,
// and no larger than that part: on a small screen the preview shrinks. The
// window manager's frame counts once it is known (the panel was shown
// before); the frame keeps a window on the screen once it is shown.
void QLPreviewPanel::placeAbovePointer() {
  const NSPoint pointer = NSEvent::mouseLocation();
  NSScreen *screen = NSScreen::screenAtPoint(pointer);
  if (!screen) screen = NSScreen::mainScreen();
  NSRect frame = this->frame();
  if (screen) {
    QMargins margins;
    if (auto *widget = static_cast<QWidget *>(platformWidget()); widget && widget->windowHandle())
      margins = widget->windowHandle()->frameMargins();
    NSRect visible = screen->visibleFrame();
    visible = NSMakeRect(NSMinX(visible) + margins.left(), NSMinY(visible) + margins.bottom(),
                         std::max<CGFloat>(0, visible.size.width - margins.left() - margins.right()),
                         std::max<CGFloat>(0, visible.size.height - margins.top() - margins.bottom()));
    frame.size.width = std::min(frame.size.width, visible.size.width);
    frame.size.height = std::min(frame.size.height, visible.size.height);
    frame.origin = NSMakePoint(pointer.x - frame.size.width / 2, pointer.y + kPointerGap);
    frame.origin.x = std::clamp(frame.origin.x, NSMinX(visible), std::max(NSMinX(visible), NSMaxX(visible) - frame.size.width));
    frame.origin.y = std::clamp(frame.origin.y, NSMinY(visible), std::max(NSMinY(visible), NSMaxY(visible) - frame.size.height));
  } else {
    frame.origin = NSMakePoint(pointer.x - frame.size.width / 2, pointer.y + kPointerGap);
  }
  setFrame(frame, false);
}

NSString *QLPreviewPanel::currentTitle() const { return d_->title; }
NSURL *QLPreviewPanel::currentURL() const { return d_->url; }
QLPreviewPanel::Content QLPreviewPanel::currentContent() const { return d_->content; }

void QLPreviewPanel::makeKeyAndOrderFront(NSObject *sender) {
  // Asked afresh each time: what the panel should show may have changed.
  endControl();
  if (NSApp) {
    auto *controller = dynamic_cast<QLPreviewPanelController *>(NSApp->delegate());
    if (controller && controller->acceptsPreviewPanelControl(this)) {
      controller_ = controller;
      controller->beginPreviewPanelControl(this);
    }
  }
  // A page put away before it was there is asked for again.
  if (d_->content == Content::WebPage && d_->pageStopped) d_->askForPage();
  if (!isVisible()) {
    placeAbovePointer();
    if (controller_) controller_->placePreviewPanel(this);
  }
  NSWindow::makeKeyAndOrderFront(sender);
}

void QLPreviewPanel::endControl() {
  QLPreviewPanelController *controller = controller_;
  controller_ = nullptr;
  if (controller) controller->endPreviewPanelControl(this);
}

void QLPreviewPanel::orderOut(NSObject *sender) {
  NSWindow::orderOut(sender);
  d_->stopPage();
  endControl();
}

void QLPreviewPanel::close() {
  NSWindow::close();
  d_->stopPage();
  endControl();
}

void QLPreviewPanel::sendEvent(NSEvent *event) {
  if (event->type() == NSEventTypeKeyDown &&
      (event->keyCode() == kSpaceKeyCode || event->keyCode() == kEscapeKeyCode)) {
    orderOut(nullptr);
    return;
  }
  // The arrows step through the items, and stop at either end.
  if (event->type() == NSEventTypeKeyDown && dataSource_) {
    const unsigned short key = event->keyCode();
    const int step = key == kLeftArrowKeyCode || key == kUpArrowKeyCode     ? -1
                     : key == kRightArrowKeyCode || key == kDownArrowKeyCode ? 1
                                                                           : 0;
    if (step != 0) {
      const NSInteger next = currentIndex_ + step;
      if (next >= 0 && next < dataSource_->numberOfPreviewItemsInPreviewPanel(this)) setCurrentPreviewItemIndex(next);
      return;
    }
  }
  NSWindow::sendEvent(event);
}
