/*
 * Builds a window title bar from a favourites item bar and a centred icon with the window's title.
 * setup makes the views once and loads the stored favourites before the base class sets itself up;
 * update later fits the bar to the window and does nothing outside an NSThemeWindow. A press on
 * the title is passed to the view around it, which asks the window to move. Changed items and
 * display modes go to the user defaults at once.
 */
#include "TTitleBarViewController.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>

#include <cmath>

#include "CGUtilities.h"
#include "Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "NSThemeWindow.h"

// The offset shifts only what is drawn, icon and title together; the view's frame stays, so a
// redraw has to be requested here.
void TTitleDocumentView::setContentOffset(NSPoint offset) {
  contentOffset_ = offset;
  setNeedsDisplay(true);
}

void TTitleDocumentView::drawRect(NSRect) {
  NSWindow *w = window();
  NSString *title = w ? w->title() : nullptr;
  if (!title) return;
  CGContextRef c = NSGraphicsContext::currentContext()->CGContext();
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(NSFont::boldSystemFontOfSize(12), NSFontAttributeName);
  attributes->setObjectForKey(NSColor::colorWithCalibratedWhiteAlpha(0.92, 1), NSForegroundColorAttributeName);
  const CGSize text = NSStringDrawing::sizeWithAttributes(title, attributes);
  // The icon belongs to the file the window represents. Without such a path the title is centred
  // alone.
  NSImage *icon = w->representedURL() && w->representedURL()->path()
                      ? NSStringFileObjectUtilities::fileImage(w->representedURL()->path(), 16)
                      : nullptr;
  // 16 points of icon and 4 of space before the title.
  const CGFloat iconWidth = icon ? 20 : 0;
  const NSRect b = bounds();
  // Icon and title are centred as one block: in a view 400 wide, a title of 100 with an icon
  // starts at 200 - 60 = 140, and its text at 160. The offset is added after rounding, so a
  // fractional one is kept.
  const CGFloat x = std::floor(NSMidX(b) - (text.width + iconWidth) / 2) + contentOffset_.x;
  const CGFloat y = std::floor(NSMidY(b) - text.height / 2) + contentOffset_.y;
  if (icon) {
    if (CGImageRef image = icon->CGImageForProposedRect(nullptr, nullptr, nullptr))
      CGContextDrawImage(c, CGRectMake(x, std::floor(NSMidY(b) - 8) + contentOffset_.y, 16, 16), image);
  }
  NSStringDrawing::drawAtPointWithAttributes(title, CGPointMake(x + iconWidth, y), attributes);
}

void TTitleDocumentView::mouseDown(NSEvent *event) {
  // A press on the title moves the window, as the bar around it does.
  if (NSView *bar = superview()) bar->mouseDown(event);
}

void TTitleBarView::mouseDown(NSEvent *event) {
  // If the window does not take over the move, the press gets the ordinary handling of a view.
  if (NSWindow *w = window(); w && w->startSystemMove()) return;
  NSView::mouseDown(event);
}

TTitleBarViewController *TTitleBarViewController::create() {
  return TFileBarViewController::create<TTitleBarViewController>();
}

void TTitleBarViewController::setup() {
  // The view as the interface file lays it out: the bar and the title.
  if (!documentView_) {
    // documentView_ marks the views as built, so another call of setup keeps them and only reads
    // the favourites again.
    NSView *bar = itemBar();
    auto *container = new TTitleBarView(NSMakeRect(0, 0, 400, 24));
    container->setAutoresizingMask(NSViewWidthSizable | NSViewMinYMargin);
    documentView_ = new TTitleDocumentView(container->bounds());
    documentView_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    container->addSubview(documentView_);
    documentView_->release();
    // The extra reference carries the bar through addSubview and setView, either of which can let
    // go of an earlier owner.
    bar->retain();
    // Added after the title view, the bar lies above it and gets the presses within its own area
    // first.
    container->addSubview(bar);
    setView(container);
    bar->release();
    container->release();
  }
  if (NSArray *favorites = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("Favorites")))
    setItemData(favorites);
  TFileBarViewController::setup();
}

void TTitleBarViewController::update() {
  NSView *v = view();
  auto *w = dynamic_cast<NSThemeWindow *>(v->window());
  // This also covers a view that is in no window yet.
  if (!w) return;
  NSRect f = v->frame();
  // The origin counts from the window's bottom: a height of 600 and a border of 24 put the view at
  // 576.
  f.origin.y = w->frame().size.height - w->contentBorderThicknessForEdge(1);
  v->setFrame(f);
  NSRect bar = itemBar()->frame();
  if (TDesktopApplication::mode() == 3) {
    // In this mode the items start to the right of the standard button size. With a width of 60
    // there, the bar begins at 72 and is 72 narrower than the view, so its right edge still meets
    // the view's.
    bar.origin.x = w->standardButtonSize().width + 12;
    bar.size.width = f.size.width - (w->standardButtonSize().width + 12);
  } else {
    bar.origin.x = 8;
    bar.size.width = f.size.width - 8;
  }
  bar.size.height = favoriteBarHeight();
  itemBar()->setFrame(bar);
  // The items are arranged last because they have to fit the frame just set.
  itemBar()->arrangeItems();
}

void TTitleBarViewController::itemBarItemsChanged(NSItemBar *bar) {
  TFileBarViewController::itemBarItemsChanged(bar);
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // The key is the one setup reads, so the data must stay an array that setItemData accepts.
  defaults->setObjectForKey(archivableData(), NSSTR("Favorites"));
  defaults->synchronize();
}

void TTitleBarViewController::setDisplayMode(NSInteger mode) {
  TFileBarViewController::setDisplayMode(mode);
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // The mode is read back after the base class has handled the change, so the stored value is the
  // one the controller reports and not the bare argument.
  defaults->setObjectForKey(NSNumber::numberWithInteger(favoritesDisplayMode()), NSSTR("FavoritesDisplayMode"));
  defaults->synchronize();
}

bool TTitleBarViewController::isFavoritesBarHidden() const { return itemBar()->isHidden(); }
void TTitleBarViewController::setFavoritesBarHidden(bool hidden) { itemBar()->setHidden(hidden); }

// Before setup has made the view this answers false, and the two setters below do nothing: a value
// set that early is not kept for later.
bool TTitleBarViewController::isDocumentViewHidden() const { return documentView_ && documentView_->isHidden(); }

void TTitleBarViewController::setDocumentViewHidden(bool hidden) {
  if (documentView_) documentView_->setHidden(hidden);
}

void TTitleBarViewController::setDocumentViewContentOffset(NSPoint offset) {
  if (documentView_) documentView_->setContentOffset(offset);
}
