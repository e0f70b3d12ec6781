#include "DocumentPopoverController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSApplicationSignals.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSEventMonitor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSScroller.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGGradient.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDistributedNotificationCenter.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <CoreFoundation/FileStamp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "AppController.h"
#include "Application.h"
#include "CGUtilities.h"
#include "CocoaUtilities.h"
#include "DesktopViewController.h"
#include "FolderObjectViewer.h"
#include "Globals.h"
#include "StartupTrace.h"
#include "TSmartGroupInfoController.h"
#include "TArchiverUnit.h"
#include "TObjectUnit.h"
#include "TPreferencesUnit.h"
#include "UDesktop.h"
#include "UExpandedGroup.h"

namespace {

TDocumentPopoverController *Current = nullptr;

// The desktop of the popover closed last, with its view, kept while the
// program runs: asked for again (the same folder, the same document), it
// shows at once instead of making its objects anew from the document. Its
// folder's watch runs on meanwhile, so its objects follow the folder. It is
// taken only while the document is as that close left it; a document
// changed by anything else is read again.
struct KeptDesktop {
  TDesktopViewController *viewController = nullptr;  // retained; it holds the desktop
  std::string folder, document;
  FileStamp stamp;
};
KeptDesktop Kept;

std::string PathText(const NSString *path) { return path ? NSStringToStdString(path) : std::string(); }

bool IsKept(const std::string &folder, const std::string &document) {
  if (!Kept.viewController || Kept.folder != folder || Kept.document != document) return false;
  // None when the document cannot be read now: a request then reads it, and
  // says why it cannot, as for any desktop.
  const FileStamp now = FileStamp::OfReadableFile(document);
  return now.exists && now == Kept.stamp &&
         !TDesktop::HasUnsavedChanges(NSString::stringWithUTF8String(document.c_str())->cf());
}

// The kept view controller for the folder and document (owned by the
// caller), or nullptr; any other kept desktop goes.
TDesktopViewController *TakeKeptDesktop(const std::string &folder, const std::string &document) {
  if (!Kept.viewController) return nullptr;
  if (!IsKept(folder, document)) {
    TDocumentPopoverController::forgetKeptDesktop();
    return nullptr;
  }
  TDesktopViewController *taken = Kept.viewController;
  Kept = KeptDesktop();
  return taken;
}

void PostToDock(const char *name) {
  NSDistributedNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfoDeliverImmediately(
      NSString::stringWithUTF8String(name), nullptr, nullptr, true);
}

// The desktop of an existing document, or nullptr with the reason (0: it was
// read and is no desktop).
TDesktop *DesktopFromDocument(NSString *document, const NSString *folder, int &error) {
  return TDesktop::CreateWithDocument(document->cf(), folder ? folder->cf() : nullptr, &error);
}

// A document that does not read is kept beside itself for the user, never
// overwritten by the new desktop's first save, nor by a later damaged one:
// each takes the first free name of "<document>.damaged", ".damaged-2", ...
// (the move never replaces what stands there).
bool KeepDamagedDocument(NSString *document) {
  const std::string path = NSStringToStdString(document);
  NSError *error = nullptr;
  for (int serial = 1; serial < 1000; ++serial) {
    const std::string aside = path + ".damaged" + (serial > 1 ? "-" + std::to_string(serial) : std::string());
    error = nullptr;
    if (NSFileManager::defaultManager()->moveItemAtPathToPathError(document, NSString::stringWithUTF8String(aside.c_str()),
                                                                   &error)) {
      diagnostics::Warning("the desktop document " + path + " does not read as a desktop; kept as " + aside +
                           ", a new desktop is shown");
      return true;
    }
    if (!error || error->code() != EEXIST) break;
  }
  // A new desktop would be saved over it at its close.
  diagnostics::Warning("the desktop document " + path + " does not read as a desktop and cannot be kept aside (" +
                       (error ? NSStringToStdString(error->localizedDescription()) : std::string("no free name")) +
                       "); the desktop is not shown");
  return false;
}

// "preview-background" of the bundle, or a plain dark gradient without one.
void DrawPreviewBackground(CGContextRef context, CGRect rect) {
  if (NSImage *image = NSImage::imageNamed(NSSTR("preview-background"))) {
    if (CGImageRef bitmap = image->CGImageForProposedRect(nullptr, nullptr, nullptr)) {
      CGContextDrawImage(context, rect, bitmap);
      return;
    }
  }
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  const CGFloat components[] = {0.30, 0.32, 0.36, 1.0, 0.12, 0.13, 0.15, 1.0};
  const CGFloat locations[] = {0, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, locations, 2);
  CGContextDrawLinearGradient(context, gradient, CGPointMake(0, CGRectGetMaxY(rect)), CGPointMake(0, rect.origin.y), 0);
  CGGradientRelease(gradient);
  CGColorSpaceRelease(space);
}

}  // namespace

// ---- The background ----

TPopoverBackgroundView::~TPopoverBackgroundView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void TPopoverBackgroundView::setDesktop(TDesktop *desktop) {
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  center->removeObserver(this);
  desktop_ = desktop;
  if (desktop)
    center->addObserverHandlerNameObject(
        this,
        [this](NSNotification *n) {
          if (desktop_ && desktop_->IsObjectOf(n)) setNeedsDisplay(true);
        },
        NSSTR("TDesktop.BackgroundImageChanged"), nullptr);
}

void TPopoverBackgroundView::drawRect(NSRect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  // The badge stands above the objects, in a view of its own.
  if (desktop_ && current) {
    CGContextRef context = current->CGContext();
    CGContextSaveGState(context);
    if (CGPathRef outline = popover_ ? popover_->copyFramePath(this) : nullptr) {
      CGContextAddPath(context, outline);
      CGContextClip(context);
      CGPathRelease(outline);
    }
    desktop_->DrawBackgroundPicture(context, bounds());
    CGContextRestoreGState(context);
  }
  StartupTrace::MarkOnce("popover: background drawn");
  // The objects piled out of sight are made once the first frame is up.
  if (desktop_) desktop_->ScheduleHiddenObjects();
}

bool TPopoverBackgroundView::isOpaque() const { return !popover_ && desktop_ && desktop_->DrawsOpaqueBackground(); }

void TOverflowBadgeView::drawRect(NSRect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  if (desktop_ && current) TDesktop::DrawOverflowBadgeInRect(current->CGContext(), bounds(), desktop_->GetOverflowCount());
}

NSView *TOverflowBadgeView::hitTest(NSPoint) { return nullptr; }

// ---- Making ----

TDocumentPopoverController *TDocumentPopoverController::create(const NSString *folder, const NSString *document) {
  return create(folder, document, nullptr);
}

TDocumentPopoverController *TDocumentPopoverController::create(const NSString *folder, const NSString *document,
                                                               const DocumentRead *read) {
  if (!document) CocoaUtilities::Fatal("document path must not be nil.");
  NSString *documentPath = document->stringByExpandingTildeInPath();
  if (TDesktopViewController *kept = TakeKeptDesktop(PathText(folder), PathText(documentPath))) {
    diagnostics::Trace("desktops: the kept desktop");
    return make(kept, documentPath);
  }
  TDesktop *desktop = nullptr;
  int error = 0;
  auto fromDocument = [&] {
    if (!read) return DesktopFromDocument(documentPath, folder, error);
    error = read->error;
    return TDesktop::CreateWithDocumentArchive(read->archive, documentPath->cf(), folder ? folder->cf() : nullptr,
                                               read->objects);
  };
  const bool exists =
      read ? read->error != ENOENT : NSFileManager::defaultManager()->fileExistsAtPath(documentPath);
  if (TDesktop::HasUnsavedChanges(documentPath->cf())) {
    // Its last save failed: the changes it kept are newer than any file.
    desktop = DesktopFromDocument(documentPath, folder, error);
  } else if (!exists) {
    desktop = TDesktop::Create(folder);
  } else if (!documentPath->pathExtension()->isEqualToString(NSSTR("qvdesktop"))) {
    CocoaUtilities::Fatal(ShortString("Desktop must be a folder or .qvdesktop file (" + NSStringToStdString(documentPath) + ")"));
  } else if (!(desktop = fromDocument())) {
    if (error == ENOENT) {
      desktop = TDesktop::Create(folder);  // gone since it was looked for
    } else if (error == 0 || error == EFBIG) {
      // Read, and no desktop (or far larger than any): kept for the user.
      if (!KeepDamagedDocument(documentPath)) return nullptr;
      desktop = TDesktop::Create(folder);
    } else {
      // It could not be read now (no descriptor left, an I/O error, no
      // permission) or is no file at all: it may well hold the user's
      // arrangement, so it stays as it is and nothing is saved over it.
      diagnostics::Warning(
          "the desktop document " + NSStringToStdString(documentPath) + " cannot be read (" +
          (error == EINVAL ? std::string("it is not a regular file") : std::string(std::strerror(error))) +
          "); it is left as it is and the desktop is not shown");
      return nullptr;
    }
  }

  diagnostics::Trace("desktops: make view controller");
  TDesktopViewController *viewController = TDesktopViewController::create(desktop);
  desktop->Release();  // the view controller keeps it
  return make(viewController, documentPath);
}

TDocumentPopoverController *TDocumentPopoverController::make(TDesktopViewController *viewController,
                                                             NSString *documentPath) {
  TDesktop *desktop = viewController->desktop();
  auto *controller = new TDocumentPopoverController(viewController, documentPath->copy());
  // The desktop asks its user interface through this controller.
  desktop->SetUIDelegate(controller);

  const CGRect frame = desktop->GetFrame();
  if (diagnostics::Tracing()) diagnostics::Trace("set desktop frame " + CGUtilities::CGStr(frame).str());
  // A desktop that never stored its size gets the size a new window would.
  // A size larger than the room beside the dock item (a document may hold
  // any size, one made on a larger display) is the popover's to reduce: it
  // shows on the item's screen, its content scrolled, and the stored frame
  // stays as it is.
  const NSSize size = frame.size.width > 0 && frame.size.height > 0 ? NSMakeSize(frame.size.width, frame.size.height)
                                                                    : NSMakeSize(400, 400);
  viewController->view()->setFrame(NSMakeRect(0, 0, size.width, size.height));
  TPreferenceHandler *prefs = TApplication::Prefs();
  controller->setAppearance(prefs ? NSPopoverAppearance(prefs->GetIntegerValue("popoverAppearance")) : NSPopoverAppearanceHUD);
  if (TScreenProtocol *screen = desktop->GetScreen()) screen->AppendOptions(kCanvasOptionAllowMouseEventsInBackground);
  return controller;
}

bool TDocumentPopoverController::hasKeptDesktop(const NSString *folder, const NSString *document) {
  return document && IsKept(PathText(folder), PathText(document->stringByExpandingTildeInPath()));
}

void TDocumentPopoverController::forgetKeptDesktop() {
  TDesktopViewController *kept = Kept.viewController;
  Kept = KeptDesktop();
  if (kept) kept->release();
}

void TDocumentPopoverController::keepDesktop() {
  TDesktop *shown = desktop();
  // Only a desktop whose document holds all of it: saved, or unchanged,
  // and with no write of it still under way.
  if (ApplicationTerminating || !shown->IsLoaded() || shown->IsDirty() || !shown->IsFolderFound() ||
      TDesktop::HasUnsavedChanges(documentPath_->cf()) || shown->IsWritingDocument())
    return;
  const FileStamp stamp = FileStamp::OfReadableFile(PathText(documentPath_));
  if (!stamp.exists) return;
  // Shown again, it starts as a desktop read afresh would: no group's ring
  // left open.
  TGroupObjectLayer::CloseForEscape();
  forgetKeptDesktop();
  viewController_->retain();
  Kept = KeptDesktop{viewController_, PathText(shown->GetFolderPath() ? NSString::fromCF(shown->GetFolderPath()) : nullptr),
                     PathText(documentPath_), stamp};
}

TDocumentPopoverController *TDocumentPopoverController::createWithDesktopForFolder(const NSString *folder) {
  return create(folder, folder->stringByAppendingPathComponent(NSSTR("desktop.qvdesktop")));
}

TDocumentPopoverController::TDocumentPopoverController(TDesktopViewController *viewController,
                                                       NSString *documentPath)
    : NSPopoverController(viewController), viewController_(viewController), documentPath_(documentPath) {}

TDocumentPopoverController::~TDocumentPopoverController() {
  stopWatchingEscape();
  if (Current == this) Current = nullptr;
  if (backgroundView_) backgroundView_->release();
  if (badgeView_) badgeView_->release();
  viewController_->release();
  documentPath_->release();
}

TDesktop *TDocumentPopoverController::desktop() const { return viewController_->desktop(); }

std::optional<NSSize> TDocumentPopoverController::BackgroundSize(NSSize content, NSRectEdge edge) {
  switch (edge) {
    case NSMinXEdge: return NSMakeSize(content.width + 30, content.height + 15);
    case NSMinYEdge:
    case NSMaxXEdge: return NSMakeSize(content.width + 15, content.height + 15);
    case NSMaxYEdge: return NSMakeSize(content.width + 15, content.height + 25);
    default: return std::nullopt;
  }
}

// ---- The popover ----

void TDocumentPopoverController::popoverWillShow(NSNotification *notification) {
  NSPopoverController::popoverWillShow(notification);
  watchEscapeForRings();
  Current = this;
  auto *background = new TPopoverBackgroundView(NSZeroRect);
  if (backgroundView_) backgroundView_->release();
  backgroundView_ = background;
  background->setDesktop(desktop());
  background->setPopover(popover());
  // The content as shown: reduced where the screen has less room than it asks.
  if (std::optional<NSSize> size = BackgroundSize(viewController_->view()->frame().size, preferredEdge()))
    background->setFrame(NSMakeRect(0, 0, size->width, size->height));
  background->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  // Behind the content, in the popover's frame view.
  NSView *content = viewController_->view();
  auto *badge = new TOverflowBadgeView(NSZeroRect);
  if (badgeView_) badgeView_->release();
  badgeView_ = badge;
  badge->setDesktop(desktop());
  badge->setAutoresizingMask(NSViewMinXMargin | NSViewMinYMargin);
  if (NSView *frameView = content->superview()) {
    content->retain();
    for (NSView *subview : std::vector<NSView *>(frameView->subviewList())) subview->removeFromSuperview();
    frameView->addSubview(background);
    frameView->addSubview(content);
    frameView->addSubview(badge);
    content->release();
  }
  placeOverflowBadge();
  // The popover shows no item bar: the canvas takes its room before the
  // objects are placed in it, or new objects would find only the cells above.
  viewController_->setItemBarHidden(true);
  keepScrollerClearOfBadge();
  StartupTrace::Mark("popover: loading desktop");
  if (TDesktop *shown = desktop()) shown->SetDefersHiddenObjects(true);
  if (!viewController_->loadDesktop()) viewController_->reopenDesktop();
  StartupTrace::Mark("popover: desktop loaded");
  PostToDock("com.quorvane.desktops.popoverWillShow");
}

// Local monitors see an event in the order they were added: added as the
// popover is about to show, before the popover adds its own (which closes
// it on Escape), this one sees Escape first.
void TDocumentPopoverController::watchEscapeForRings() {
  if (escapeMonitor_) return;
  escapeMonitor_ = NSEventAddLocalMonitorForEventsMatchingMask(
      NSEventMaskFromType(NSEventTypeKeyDown), [this](NSEvent *event) -> NSEvent * {
        const bool ours = event->window() && event->window() == viewController_->view()->window();
        if (!ours || event->keyCode() != kEscapeKeyCode) return event;
        return TGroupObjectLayer::CloseForEscape() ? nullptr : event;
      });
  escapeMonitor_->retain();
}

void TDocumentPopoverController::stopWatchingEscape() {
  if (!escapeMonitor_) return;
  NSEventRemoveMonitor(escapeMonitor_);
  escapeMonitor_->release();
  escapeMonitor_ = nullptr;
}

// The badge of the entries not shown stands at the top right of the
// background, where the canvas's thin scroller runs down the right edge:
// the scroller starts below it. Always, so that it does not move as the
// badge comes and goes.
void TDocumentPopoverController::keepScrollerClearOfBadge() {
  NSScrollView *scroll = viewController_->scrollView();
  NSScroller *scroller = scroll ? scroll->verticalScroller() : nullptr;
  if (!scroller || !backgroundView_ || backgroundView_->window() != scroll->window()) return;
  constexpr CGFloat kGap = 3;
  const NSRect badge = scroll->convertRectFromView(TDesktop::OverflowBadgeRect(backgroundView_->bounds()), backgroundView_);
  NSEdgeInsets insets = scroll->scrollerInsets();
  insets.top = std::max<CGFloat>(0, NSMaxY(scroll->bounds()) - NSMinY(badge) + kGap);
  scroll->setScrollerInsets(insets);
}

void TDocumentPopoverController::placeOverflowBadge() {
  TDesktop *shown = desktop();
  if (!badgeView_ || !backgroundView_ || !shown) return;
  const int32_t count = shown->GetOverflowCount();
  const NSRect badge = TDesktop::OverflowBadgeRect(backgroundView_->bounds(), count);
  NSView *frameView = badgeView_->superview();
  badgeView_->setFrame(frameView ? frameView->convertRectFromView(badge, backgroundView_) : badge);
  badgeView_->setHidden(count <= 0);
  badgeView_->setNeedsDisplay(true);
}

bool TDocumentPopoverController::desktopOverflowCountChanged(NSObjectWrapper *) {
  placeOverflowBadge();
  return true;
}

void TDocumentPopoverController::popoverDidShow(NSNotification *notification) {
  NSPopoverController::popoverDidShow(notification);
  // The pointer's moves reach the canvas: a ring member shows its title
  // under it.
  if (NSWindow *window = viewController_->view()->window()) window->setAcceptsMouseMovedEvents(true);
  PostToDock("com.quorvane.desktops.popoverDidShow");
}

std::optional<bool> TDocumentPopoverController::popoverShouldClose(NSPopover *popover) {
  if (diagnostics::Tracing()) {
    diagnostics::Trace("TDocumentPopoverController.popoverShouldClose:");
    diagnostics::Trace(NSStringToStdString(NSApp->windows()->description()));
  }
  bool answer = true;
  NSWindow *own = viewController_->view()->window();
  NSArray *windows = NSApp->windows();
  for (NSUInteger i = 0; i < windows->count(); ++i) {
    auto *window = static_cast<NSWindow *>(windows->objectAtIndex(i));
    if (window == DocumentPopover::PopoverPositioningWindow || window == own || !window->isVisible()) continue;
    // Another window of the program (an editor, a viewer, a progress window)
    // works with this desktop: the popover stays.
    answer = false;
    if (diagnostics::Tracing())
      diagnostics::Trace("block close from: " + NSStringToStdString(window->description()) + " = " +
                         CGUtilities::CGStr(window->frame()).str());
  }
  (void)popover;
  return answer;
}

void TDocumentPopoverController::popoverWillClose(NSNotification *notification) {
  NSPopoverController::popoverWillClose(notification);
  // An edit panel still open (a new request closes the popover under it)
  // gives its last values before the document is saved.
  if (TDesktopInfoController *panel = TDesktopInfoController::openController(desktop())) {
    panel->updateDesktop(nullptr);
    panel->done(nullptr);
  }
  if (desktop()->IsDirty()) saveDesktop();
  // Changes of earlier desktops that a failed save kept get another try.
  TDesktop::SaveUnsavedDocuments();
  // Ended by a signal (the session ends), the program has a moment only: the
  // document is saved, and its icon, a picture of the desktop made again at
  // the next close, keeps the last one.
  if (!(ApplicationTerminating && NSApplicationIsTerminatingOnSignal())) generateThumbnail();
  if (NSWindow *window = DocumentPopover::PopoverPositioningWindow) {
    DocumentPopover::PopoverPositioningWindow = nullptr;
    window->close();
    window->release();
  }
  PostToDock("com.quorvane.desktops.popoverWillClose");
}

void TDocumentPopoverController::popoverDidClose(NSNotification *notification) {
  stopWatchingEscape();
  // The desktop holds its delegate (this controller): both would stay, with
  // the desktop's folder watch and timers, after every close.
  TDesktop *shown = desktop();
  shown->SetUIDelegate(nullptr);
  shown->Close();
  keepDesktop();
  if (Current == this) Current = nullptr;
  retain();  // the base gives the popover's reference up
  NSPopoverController::popoverDidClose(notification);
  PostToDock("com.quorvane.desktops.popoverDidClose");
  release();
}

// ---- The edit panel ----

bool TDocumentPopoverController::desktopEditAsWindow(NSObjectWrapper *wrapped) {
  TDesktop *shown = NSObjectWrapperDesktop::wrappedDesktop(wrapped);
  if (!shown) return false;
  TDesktopInfoController::openWithDesktopAsWindow(shown)->setDelegate(this);
  return true;
}

bool TDocumentPopoverController::desktopInfoBackgroundChanged(NSObjectWrapper *) {
  diagnostics::Output("background changed");
  if (backgroundView_) backgroundView_->setNeedsDisplay(true);
  return true;
}

bool TDocumentPopoverController::desktopInfoSizeChanged(NSObjectWrapper *) {
  const CGRect frame = desktop()->GetFrame();
  if (NSPopover *shown = popover()) shown->setContentSize(NSMakeSize(frame.size.width, frame.size.height));
  viewController_->fitDesktopView();
  keepScrollerClearOfBadge();
  placeOverflowBadge();
  return true;
}

// ---- The desktop's questions ----

NSObject *TDocumentPopoverController::desktopDisplayFolderObject(NSObjectWrapper *, NSObjectWrapper *,
                                                                 NSDictionary *options, NSRect positioningRect,
                                                                 NSView *positioningView, uint32_t preferredEdge) {
  return TFolderObjectViewer::showFolder(options, positioningRect, positioningView, NSRectEdge(preferredEdge));
}

// ---- The document ----

void TDocumentPopoverController::saveDesktop() {
  diagnostics::Trace("save desktop to " + NSStringToStdString(documentPath_));
  // One save for every caller: it warns when the write fails, leaves the
  // desktop changed until a write succeeds and keeps its changes when the
  // desktop closes unsaved.
  desktop()->SaveDocument(documentPath_->cf());
}

void TDocumentPopoverController::generateThumbnail() {
  diagnostics::Trace("generate thumbnail");
  CGImageRef icon = copyThumbnail();
  if (NSFileManager::defaultManager()->fileExistsAtPath(documentPath_)) {
    auto *iconImage = new NSImage(icon, NSMakeSize(kThumbnailSize, kThumbnailSize));
    NSWorkspace::sharedWorkspace()->setIconForFileOptions(iconImage, documentPath_, 0);
    iconImage->release();
  }
  CGImageRelease(icon);
}

CGImageRef TDocumentPopoverController::copyThumbnail() {
  // The thumbnail shows the desktop as arranged, not what was selected last
  // (it is made as the popover closes: nothing selected is shown again).
  if (TScreenProtocol *screen = desktop()->GetScreen()) screen->ClearSelection();
  NSView *content = viewController_->view();
  CGImageRef image = content->copyImageOfRect(content->bounds());
  const CGRect iconRect = CGRectMake(0, 0, kThumbnailSize, kThumbnailSize);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, size_t(kThumbnailSize), size_t(kThumbnailSize), 8, 0, space,
                                               kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
  DrawPreviewBackground(context, iconRect);
  const NSSize size = content->bounds().size;
  if (size.width > 0 && size.height > 0) {
    const CGSize fitted = CGUtilities::CGSizeScaleToFit(CGSizeMake(size.width, size.height), iconRect.size);
    const CGRect place = CGUtilities::CGRectCenter(CGRect{CGPointZero, fitted}, iconRect);
    // The desktop's picture (and badge) lies behind the content in a view of
    // its own: the objects stand on it in the icon as in the popover.
    CGContextSaveGState(context);
    CGContextClipToRect(context, place);
    CGContextTranslateCTM(context, place.origin.x, place.origin.y);
    CGContextScaleCTM(context, fitted.width / size.width, fitted.height / size.height);
    desktop()->DrawBackground(context, CGRectMake(0, 0, size.width, size.height));
    CGContextRestoreGState(context);
    if (image) CGContextDrawImage(context, place, image);
  }
  if (image) CGImageRelease(image);
  CGImageRef icon = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return icon;
}

namespace DocumentPopover {
TDocumentPopoverController *CurrentController() { return Current; }
}  // namespace DocumentPopover

NSObject *TDocumentPopoverController::desktopDisplaySmartGroup(NSObjectWrapper *, NSViewController *editor, NSDictionary *, NSRect,
                                       NSView *positioningView, uint32_t) {
  return TSmartGroupInfoController::showInPanel(editor, positioningView);
}
