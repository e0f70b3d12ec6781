/*
 * Shows a local HTML page in a Qt text browser that serves as the view's platform widget, with
 * links, selection, scroll bars and the menu turned off. loadFile stores a copy of the path and
 * leaves the rest to reload, which reads the bytes itself and hands them to the browser. After a
 * failed read the path stays, so a later reload can try again.
 */
#include <AppKit/NSHTMLPageView.h>
#include <AppKit/Testing/NSHTMLPageViewTesting.h>

#include <CoreFoundation/CFFileReading.h>
#include <Foundation/NSString.h>

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

namespace {

class PageBrowser : public QTextBrowser {
 protected:
  // No menu of its own.
  void contextMenuEvent(QContextMenuEvent *event) override { event->ignore(); }
};

}  // namespace

NSHTMLPageView::NSHTMLPageView(NSRect frame) : NSView(frame) {
  auto *browser = new PageBrowser();
  browser->setFrameShape(QFrame::NoFrame);
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  browser->setTextInteractionFlags(Qt::NoTextInteraction);
  browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  browser->setContextMenuPolicy(Qt::NoContextMenu);
  browser->setAttribute(Qt::WA_TranslucentBackground);
  browser->viewport()->setAutoFillBackground(false);
  browser->setStyleSheet("QTextBrowser { background: transparent; }");
  setPlatformWidget(browser);
}

NSHTMLPageView::~NSHTMLPageView() {
  if (path_) path_->release();
}

bool NSHTMLPageView::loadFile(const NSString *path) {
  // Copied before the old path is released, so passing the view's own path() works.
  NSString *copy = path ? path->copy() : nullptr;
  if (path_) path_->release();
  path_ = copy;
  return reload();
}

bool NSHTMLPageView::reload() {
  auto *browser = static_cast<QTextBrowser *>(platformWidget());
  const QString file = QString::fromUtf8(path_ ? path_->UTF8String() : "");
  std::string page;
  // The empty test comes first because path_ may be null, and the read uses it.
  if (file.isEmpty() || CFFileReadRegular(path_->fileSystemRepresentation(), kMaxPageBytes, page) != 0) {
    browser->clear();
    return false;
  }
  // Relative names in the page (pictures, the style sheet) are beside it.
  browser->setSearchPaths({QFileInfo(file).absolutePath()});
  // The closing slash matters: without it, resolving "a.png" against "/x/page" would give
  // "/x/a.png". It is set before setHtml so that it holds when the page is laid out.
  browser->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath() + "/"));
  browser->setHtml(QString::fromStdString(page));
  return true;
}

NSString *NSHTMLPageViewPlainTextForTesting(const NSHTMLPageView *view) {
  const QString text = static_cast<QTextBrowser *>(view->platformWidget())->toPlainText();
  return NSString::stringWithUTF8String(text.toUtf8().constData());
}
