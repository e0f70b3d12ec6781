#include <QuickLook/QLPreviewPanel.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSView.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/Private/CGImagePixels.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageSource.h>
#include <QuickLook/QLThumbnailImage.h>

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr unsigned short kSpaceKeyCode = 49;
constexpr unsigned short kEscapeKeyCode = 53;
constexpr CGFloat kTitleHeight = 32;
constexpr CGFloat kMargin = 16;
constexpr CGFloat kPreviewSide = 512;
constexpr CGFloat kIconSide = 256;
// Pictures above this size are left to the thumbnail, which reads them at
// the size it needs.
constexpr off_t kMaxImageFileSize = off_t(256) << 20;

QLPreviewPanel *gSharedPanel = nullptr;

// The file's icon from the icon theme by its content type (by name alone
// when it cannot be read), else a plain page.
CGImageRef CopyFileIcon(const std::string &path) {
  QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(path));
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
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

CGImageRef CopyPicture(NSURL *url, const std::string &path) {
  // Other kinds of files go to the thumbnail without a decoder's complaint.
  if (!QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).name().startsWith(QStringLiteral("image/")))
    return nullptr;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxImageFileSize) return nullptr;
  CGImageSourceRef source = CGImageSourceCreateWithURL(url->cf(), nullptr);
  if (!source) return nullptr;
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
  CFRelease(source);
  return image;
}

class QLPreviewView : public NSView {
public:
  explicit QLPreviewView(NSRect frame) : NSView(frame) {}
  QLPreviewPanelPrivate *d = nullptr;  // the panel's, which outlives the view's drawing

  void drawRect(NSRect) override;
};

}  // namespace

struct QLPreviewPanelPrivate {
  NSString *title = nullptr;
  NSURL *url = nullptr;
  CGImageRef image = nullptr;
  QLPreviewPanel::Content content = QLPreviewPanel::Content::None;
  QLPreviewView *view = nullptr;

  void clear() {
    if (title) title->release();
    if (url) url->release();
    CGImageRelease(image);
    title = nullptr;
    url = nullptr;
    image = nullptr;
    content = QLPreviewPanel::Content::None;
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
  if (d->title) {
    NSDictionary *attributes = NSDictionary::dictionaryWithObjectsAndKeys(
        {NSFont::systemFontOfSize(13), NSFontAttributeName, NSColor::whiteColor(), NSForegroundColorAttributeName});
    const CGSize size = NSStringDrawing::sizeWithAttributes(d->title, attributes);
    const CGFloat x = std::max(kMargin, (bounds.size.width - size.width) / 2);
    NSStringDrawing::drawInRectWithAttributes(
        d->title, CGRectMake(x, (kTitleHeight - size.height) / 2, bounds.size.width - x - kMargin, size.height + 2),
        attributes);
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
  auto *view = new QLPreviewView(NSMakeRect(0, 0, kPreviewSide + 2 * kMargin, kPreviewSide + kTitleHeight + 2 * kMargin));
  view->d = d_;
  d_->view = view;
  setContentView(view);
  view->release();
}

QLPreviewPanel::~QLPreviewPanel() {
  d_->view->d = nullptr;
  d_->clear();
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
    if ((d_->image = CopyPicture(url, path))) {
      d_->content = Content::Image;
    } else if ((d_->image = QLThumbnailImageCreate(nullptr, url->cf(), CGSizeMake(kPreviewSide, kPreviewSide),
                                                   nullptr))) {
      d_->content = Content::Thumbnail;
    } else {
      d_->image = CopyFileIcon(path);
      d_->content = d_->image ? Content::Icon : Content::None;
    }
  }
  setTitle(d_->title ? d_->title : NSString::stringWithUTF8String("Quick Look"));
  d_->view->setNeedsDisplay(true);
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
  NSWindow::makeKeyAndOrderFront(sender);
}

void QLPreviewPanel::endControl() {
  QLPreviewPanelController *controller = controller_;
  controller_ = nullptr;
  if (controller) controller->endPreviewPanelControl(this);
}

void QLPreviewPanel::orderOut(NSObject *sender) {
  NSWindow::orderOut(sender);
  endControl();
}

void QLPreviewPanel::close() {
  NSWindow::close();
  endControl();
}

void QLPreviewPanel::sendEvent(NSEvent *event) {
  if (event->type() == NSEventTypeKeyDown &&
      (event->keyCode() == kSpaceKeyCode || event->keyCode() == kEscapeKeyCode)) {
    orderOut(nullptr);
    return;
  }
  NSWindow::sendEvent(event);
}
