/*
 * Builds a desktop's view and keeps canvas, scroll view and favourites bar in step with it. The
 * first request for the view runs loadView, which lays out the containers and then has
 * awakeFromNib fill them. Loading, reopening and hiding the bar each ask for the view first and
 * then refit the canvas, so that objects meet a canvas of the right size. Changes in the bar are
 * written back to the desktop as favourites. The popup window paints the desktop's background and
 * a dark strip behind the bar.
 */
#include "DesktopViewController.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFData.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>

#include "CGUtilities.h"
#include "CocoaUtilities.h"
#include "SCCanvasView.h"
#include "TArchiverUnit.h"
#include "TDesktopInfoController.h"
#include "TGradientScroller.h"
#include "UDesktop.h"

// ---- The favourites bar ----

TDesktopBarViewController *TDesktopBarViewController::create(TDesktop *desktop) {
  auto *controller = new TDesktopBarViewController(desktop);
  // Called on the finished object, since a virtual call from a base constructor would not reach
  // this class's override.
  controller->setup();
  return controller;
}

void TDesktopBarViewController::setup() {
  // The favourites are handed over first, so they are in place when the base setup runs.
  if (desktop_) setItemData(desktop_->GetFavorites());
  TFileBarViewController::setup();
}

void TDesktopBarViewController::itemBarItemsChanged(NSItemBar *bar) {
  TFileBarViewController::itemBarItemsChanged(bar);
  // The whole list is written back, after the base class has dealt with the change.
  if (desktop_) desktop_->SetFavorites(archivableData());
}

// ---- The desktop view ----

TDesktopViewController *TDesktopViewController::create(TDesktop *desktop) {
  return new TDesktopViewController(desktop, true);
}

TDesktopViewController::TDesktopViewController(TDesktop *desktop, bool hasItemBar)
    : desktop_(desktop), hasItemBar_(hasItemBar) {
  if (desktop_) desktop_->Retain();
}

TDesktopViewController::~TDesktopViewController() {
  // The bar's controller goes first, because it points to the desktop without retaining it.
  if (fileBarController_) fileBarController_->release();
  if (desktop_) desktop_->Release();
}

void TDesktopViewController::loadView() {
  const NSRect frame = NSMakeRect(0, 0, 400, 400);
  auto *view = new NSView(frame);
  view->setAutoresizesSubviews(true);
  // The view is 400 high with y growing upwards: the scroll view takes 0 to 356 and the bar's
  // container 356 to 400.
  scrollView_ = new NSScrollView(NSMakeRect(0, 0, frame.size.width, frame.size.height - kItemBarHeight));
  scrollView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  // Shown while the canvas reaches below the part in sight.
  TGradientScroller *scroller = TGradientScroller::verticalScroller(NSControlSizeSmall);
  scroller->setBackgroundColor(NSColor::clearColor());
  scrollView_->setVerticalScroller(scroller);
  view->addSubview(scrollView_);
  // The superview keeps it from here on; scrollView_ is a plain pointer, valid as long as that
  // view holds it.
  scrollView_->release();
  if (hasItemBar_) {
    itemBarView_ = new NSView(
        NSMakeRect(0, frame.size.height - kItemBarHeight, frame.size.width, kItemBarHeight));
    itemBarView_->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
    view->addSubview(itemBarView_);
    itemBarView_->release();
  }
  setView(view);
  view->release();
  awakeFromNib();
}

void TDesktopViewController::awakeFromNib() {
  constexpr NSAutoresizingMaskOptions kFlexible = NSViewWidthSizable | NSViewHeightSizable | NSViewMinXMargin |
                                                  NSViewMinYMargin;  // 27
  if (itemBarView_) {
    fileBarController_ = TDesktopBarViewController::create(desktop_);
    NSView *bar = fileBarController_->view();
    bar->setFrame(itemBarView_->bounds());
    bar->setAutoresizingMask(kFlexible);
    itemBarView_->addSubview(bar);
  }
  // There may be no canvas yet; fitDesktopView puts it in later when it finds another document
  // view in place.
  if (NSView *canvas = desktopView()) {
    canvas->setAutoresizingMask(kFlexible);
    canvas->setFrame(scrollView_->bounds());
    scrollView_->setDocumentView(canvas);
  }
}

TSpriteCanvasView *TDesktopViewController::desktopView() const {
  return desktop_ ? desktop_->GetScreenView() : nullptr;
}

bool TDesktopViewController::loadDesktop() {
  // Asking for the view comes next, as it creates the scroll view that fitDesktopView needs;
  // without one that call returns at once.
  if (!desktop_ || desktop_->IsLoaded()) return false;
  view();
  // The objects are placed in the canvas's bounds: it has the size it shows at.
  fitDesktopView();
  desktop_->Load();
  desktop_->Open();
  return true;
}

bool TDesktopViewController::reopenDesktop() {
  if (!desktop_ || !desktop_->IsLoaded() || desktop_->IsOpen()) return false;
  view();
  fitDesktopView();
  if (NSClipView *clip = scrollView_ ? scrollView_->contentView() : nullptr) {
    clip->scrollToPoint(NSZeroPoint);
    // Moving the clip view does not move the scroller, so the scroll view is told of the new
    // position.
    scrollView_->reflectScrolledClipView(clip);
  }
  return desktop_->Reopen();
}

void TDesktopViewController::fitDesktopView() {
  NSView *canvas = desktopView();
  // A canvas also implies that desktop_ is set, which the call at the end relies on.
  if (!canvas || !scrollView_) return;
  if (scrollView_->documentView() != canvas) {
    canvas->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable | NSViewMinXMargin | NSViewMinYMargin);
    scrollView_->setDocumentView(canvas);
  }
  // The clip view leaves its document view's size alone: the canvas follows
  // the scroll view here, when the view's size was set or the bar hid, and
  // reaches down to its lowest objects.
  desktop_->FitCanvasToObjects();
}

void TDesktopViewController::setItemBarHidden(bool hidden) {
  view();  // the layout exists before it changes
  if (!fileBarController_) return;
  NSView *bar = fileBarController_->view();
  const bool changed = bar->isHidden() != hidden;
  bar->setHidden(hidden);
  // Its place goes with it: the canvas grows under it and takes the clicks there.
  itemBarView_->setHidden(hidden);
  // Without this return a repeated call would count the bar's height twice: hiding takes the
  // scroll view from 356 to 400, and hiding again would make it 444.
  if (!changed) return;
  NSRect frame = scrollView_->frame();
  frame.size.height += hidden ? itemBarView_->frame().size.height : -itemBarView_->frame().size.height;
  scrollView_->setFrame(frame);
  fitDesktopView();
}

// Reads the field without making the view, so the answer is also false before the view exists.
bool TDesktopViewController::isItemBarHidden() const {
  return fileBarController_ && fileBarController_->view()->isHidden();
}

NSSize TDesktopViewController::sizeForGrid(NSSize cells) const {
  // With a grid of 64 by 80, 4 by 3 cells give 256 by 240; without a desktop the size is zero.
  const CGSize grid = desktop_ ? desktop_->GetGridSize() : CGSizeZero;
  return NSMakeSize(cells.width * grid.width, cells.height * grid.height);
}

NSData *TDesktopViewController::archive() const {
  if (!desktop_) return nullptr;
  TArchiver *archiver = desktop_->CopyArchive();
  // Both copies are owned here: the archiver is released once the data is made, and the data is
  // handed to the autorelease pool.
  CFDataRef data = archiver->CopyXMLData();
  archiver->Release();
  return data ? static_cast<NSData *>(NSData::fromCF(data)->autorelease()) : nullptr;
}

void TDesktopViewController::desktopEditAsWindow(NSObjectWrapper *desktop) { DesktopInfo::DesktopEditInfo(desktop); }

void TDesktopViewController::desktopEditAsPopover(NSObjectWrapper *, NSRect, NSView *, uint32_t) {
  // Fatal must not return, since this method is declared [[noreturn]].
  CocoaUtilities::Fatal("TDesktopViewController.desktopEditAsPopover_positioningRect_positioningView_preferredEdge is "
                        "unavailable.");
}

// ---- The desktop popup window ----

TDesktopViewController *TDesktopPopupWindow::controller() const {
  return dynamic_cast<TDesktopViewController *>(contentViewController());
}

void TDesktopPopupWindow::fillBackground(NSRect rect) {
  NSGraphicsContext *current = NSGraphicsContext::currentContext();
  CGContextRef context = current ? current->CGContext() : nullptr;
  if (!context) return;
  TDesktopViewController *shown = controller();
  CGContextSaveGState(context);
  // The bubble is drawn with y growing downwards; the desktop draws upwards.
  CGUtilities::CGContextFlipVertically(context, rect);
  if (TDesktop *desktop = shown ? shown->desktop() : nullptr) desktop->DrawBackground(context, rect);
  // fileBarController() is asked first because it makes the view, while isItemBarHidden() only
  // reads what is there.
  if (shown && shown->fileBarController() && !shown->isItemBarHidden()) {
    const CGRect bar = CGRectMake(rect.origin.x, CGRectGetMaxY(rect) - kItemBarHeight, rect.size.width, kItemBarHeight);
    const ATSURGBAlphaColor black{0, 0, 0, 1}, grey{0.2f, 0.2f, 0.2f, 1}, clear{0, 0, 0, 0};
    CGContextSaveGState(context);
    CGContextSetAlpha(context, 0.5);
    CGContextClipToRect(context, bar);
    CGUtilities::CGContextDrawRGBGradient(context, false, CGUtilities::CGRGBColorAdjustValues(black, -0.2), grey, bar);
    CGContextRestoreGState(context);
    // The clip to the bar had to be undone first: clips only shrink, and the shadow lies outside
    // the bar.
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.5);
    CGContextFillRect(context, CGRectMake(bar.origin.x, bar.origin.y, bar.size.width, 1));
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.25);
    // For a bar from 356 to 400 this darkens 356 to 370 (44 * 0.5 - 8 = 14), over the one-point
    // line at its lower edge; the shadow then takes 346 to 356.
    CGContextFillRect(context, CGRectMake(bar.origin.x, bar.origin.y, bar.size.width, bar.size.height * 0.5 - 8));
    const CGRect shadow = CGRectMake(bar.origin.x, bar.origin.y - 10, bar.size.width, 10);
    CGContextClipToRect(context, shadow);
    CGUtilities::CGContextDrawRGBGradient(context, false, clear, CGUtilities::CGRGBColorSetAlpha(black, 0.55), shadow);
    CGContextRestoreGState(context);
  }
  CGContextRestoreGState(context);
}
