/*
 * Opens a desktop, given as a folder or a document file, in an ordinary window of its own and
 * saves it on closing. openWithPath turns the path into a desktop and a document path, and the
 * constructor builds the window around them; showWindow then loads the contents. Moves and resizes
 * go into the desktop as its frame, and windowShouldClose writes unsaved changes to the document
 * path. The controller holds the reference made by openWithPath until windowWillClose gives it up.
 */
#include "TDocumentWindowController.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cstdio>
#include <cstring>

#include "DesktopViewController.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TUserNotificationUnit.h"
#include "UDesktop.h"

namespace {

// Logs before trying to show the alert, so the message is kept even when Create gives no
// notification.
void Alert(const std::string &message) {
  diagnostics::Warning(message);
  NSString *text = NSString::stringWithUTF8String(message.c_str());
  if (TUserNotification *alert =
          TUserNotification::Create(kCFUserNotificationStopAlertLevel, CFSTR("Cannot Open Desktop"), text->cf()))
    alert->GetResponse();
}

}  // namespace

// Looks the desktop up through the window at each draw, and paints nothing while there is no
// controller or desktop. It fills the whole bounds, whatever rect was asked for.
void TBackgroundView::drawRect(NSRect) {
  auto *controller = window() ? dynamic_cast<TDocumentWindowController *>(window()->windowController()) : nullptr;
  TDesktop *desktop = controller ? controller->desktop() : nullptr;
  if (desktop) desktop->DrawBackground(NSGraphicsContext::currentContext()->CGContext(), bounds());
}

TDocumentWindowController *TDocumentWindowController::openWithPath(const NSString *given) {
  NSString *path = given ? given->stringByExpandingTildeInPath() : nullptr;
  const std::string shown = path ? path->UTF8String() : "";
  NSString *documentPath = nullptr;
  TDesktop *desktop = nullptr;
  int error = 0;
  // The extension must match exactly, case included, and the file must exist; otherwise the path
  // still gets the folder test below. The desktop's folder is the one holding the document:
  // /a/b/x.ext gives /a/b.
  if (path && path->pathExtension() && std::strcmp(path->pathExtension()->UTF8String(), kDocumentExtension) == 0 &&
      NSFileManager::defaultManager()->fileExistsAtPath(path)) {
    documentPath = path;
    desktop = TDesktop::CreateWithDocument(path->cf(), path->stringByDeletingLastPathComponent()->cf(), &error);
  } else if (path && NSStringFileObjectUtilities::isFolder(path)) {
    documentPath = path->stringByAppendingPathComponent(NSString::stringWithUTF8String(kDocumentName));
    // A folder without a document gets a fresh desktop, while documentPath already names the file
    // that the first save will write.
    if (!NSFileManager::defaultManager()->fileExistsAtPath(documentPath)) {
      desktop = TDesktop::Create(path);
    } else {
      desktop = TDesktop::CreateWithDocument(documentPath->cf(), path->cf(), &error);
    }
  } else {
    Alert("Desktop must be a folder or .qvdesktop file (" + shown + ")");
    return nullptr;
  }
  if (!desktop) {
    Alert("Desktop archive from " + std::string(documentPath->UTF8String()) + " is invalid.");
    return nullptr;
  }
  auto *window = new NSWindow(NSMakeRect(0, 0, 400, 400),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskResizable);
  auto *controller = new TDocumentWindowController(window, desktop, documentPath);
  // The window controller retains its window, so the reference from new is given up here.
  window->release();
  desktop->Release();  // the view controller holds it
  return controller;
}

TDocumentWindowController::TDocumentWindowController(NSWindow *window, TDesktop *desktop, NSString *documentPath)
    : NSWindowController(window) {
  auto *background = new TBackgroundView(NSMakeRect(0, 0, 400, 400));
  window->setContentView(background);
  background->release();
  window->setDelegate(this);
  documentPath_ = static_cast<NSString *>(documentPath->copy());
  // A document with the default name inside a folder is shown as that folder, so the title reads
  // "Work" for /a/Work; one with another name is shown as itself.
  NSString *shown = NSStringFileObjectUtilities::isFolder(documentPath_->stringByDeletingLastPathComponent()) &&
                            std::strcmp(documentPath_->lastPathComponent()->UTF8String(), kDocumentName) == 0
                        ? documentPath_->stringByDeletingLastPathComponent()
                        : documentPath_;
  window->setRepresentedURL(NSURL::fileURLWithPath(shown));
  window->setTitle(NSStringPathUtilities::displayName(shown));
  viewController_ = TDesktopViewController::create(desktop);
  NSView *view = viewController_->view();
  view->setFrame(background->bounds());
  view->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  viewController_->setItemBarHidden(true);
  background->addSubview(view);
  // The desktop's picture is read after the window first shows.
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      this,
      [this, background](NSNotification *n) {
        if (TDesktop *shown = this->desktop(); shown && shown->IsObjectOf(n)) background->setNeedsDisplay(true);
      },
      NSSTR("TDesktop.BackgroundImageChanged"), nullptr);
  const CGRect stored = desktop->GetFrame();
  // A stored width of 0 means no frame was kept yet: the window gets 400 by 400 of content,
  // centred. Otherwise the stored rect is a whole window frame, as storeFrame takes it, hence
  // setFrame.
  if (stored.size.width == 0) {
    window->setContentSize(NSMakeSize(400, 400));
    window->center();
  } else {
    window->setFrame(stored, false);
  }
}

TDocumentWindowController::~TDocumentWindowController() {
  // The picture handler captures this and the background view as plain pointers, so it must not
  // outlive the controller.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (window() && window()->delegate() == this) window()->setDelegate(nullptr);
  if (viewController_) viewController_->release();
  if (documentPath_) documentPath_->release();
}

TDesktop *TDocumentWindowController::desktop() const { return viewController_ ? viewController_->desktop() : nullptr; }

void TDocumentWindowController::showWindow(NSObject *sender) {
  NSWindowController::showWindow(sender);
  viewController_->loadDesktop();
}

// Returns 0 on success and also when there is no desktop to save; any other value is the status
// from SaveDocument.
int32_t TDocumentWindowController::saveDesktop() {
  TDesktop *d = desktop();
  if (!d) return 0;
  const OSStatus status = d->SaveDocument(documentPath_->cf());
  if (status != 0) diagnostics::OutputFormat("error %d saving desktop", int(status));
  return int32_t(status);
}

// Refuses to close only when a changed desktop fails to save, so the changes stay open in the
// window; an unchanged one closes without writing.
std::optional<bool> TDocumentWindowController::windowShouldClose(NSWindow *) {
  TDesktop *d = desktop();
  if (d && d->IsDirty() && saveDesktop() != 0) return false;
  return true;
}

void TDocumentWindowController::storeFrame() {
  if (TDesktop *d = desktop()) d->SetFrame(window()->frame());
}

void TDocumentWindowController::windowDidResize(NSNotification *) { storeFrame(); }

// The frame where the window now stands, not where it was.
void TDocumentWindowController::windowDidMove(NSNotification *) { storeFrame(); }

void TDocumentWindowController::windowWillClose(NSNotification *) {
  if (window()) window()->setDelegate(nullptr);
  // Balances the new in openWithPath. Autorelease rather than release keeps the controller alive
  // until this callback has returned.
  autorelease();
}
