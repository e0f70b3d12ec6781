/*
 * Builds a folder's menu lazily from a listing that arrives later. Opening the menu, or calling
 * fillThen, leads to addItems, which puts in a placeholder and starts the listing; its callback
 * hands the result to fill, which replaces the placeholder with the real items. Because fill
 * leaves at least one item behind, a non-empty menu with no listing under way counts as filled and
 * is not listed again. Subfolders get menus of the same class that stay empty until they are
 * opened.
 */
#include "TFolderMenu.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSImage.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTimer.h>

#include <LaunchServices/LSOpen.h>

#include "NSStringFileObjectUtilities.h"
#include "UFolderListing.h"

namespace {

// Runs the error's alert after the current event, in the default mode: a
// menu's tracking holds such timers, so it shows once every menu has closed.
void AlertAfterMenus(NSError *error) {
  // The block runs after this function has returned, so the error is held until its alert has been
  // dismissed.
  error->retain();
  NSTimer *timer = NSTimer::timerWithTimeIntervalRepeatsBlock(0, false, [error](NSTimer *) {
    NSAlert::alertWithError(error)->runModal();
    error->release();
  });
  NSRunLoop::mainRunLoop()->addTimerForMode(timer, NSDefaultRunLoopMode);
}

}  // namespace

TFolderMenu::TFolderMenu(NSString *folder, bool root)
    : folder_(folder ? folder->copy() : NSString::string()->copy()), root_(root) {
  // Being its own delegate is what brings menuWillOpen, and so the listing, to this menu.
  setDelegate(this);
}

TFolderMenu::~TFolderMenu() {
  // The listing's callback holds a bare pointer to this menu, so a listing still under way is
  // cancelled before the menu goes.
  if (listing_) listing_->Cancel();
  folder_->release();
}

NSMenuItem *TFolderMenu::menuItemWithFolder(NSString *folder, NSString *title) {
  auto *item = new NSMenuItem(title, SEL(), NSString::string());
  auto *menu = new TFolderMenu(folder, true);
  item->setSubmenu(menu);
  menu->release();
  return static_cast<NSMenuItem *>(item->autorelease());
}

void TFolderMenu::menuWillOpen(NSMenu *) { addItems(); }

NSArray *TFolderMenu::fileSystemExcludePaths() {
  // The application object is asked before its delegate, and the first that implements the
  // interface decides alone; the two lists are not merged.
  if (NSApp) {
    if (auto *application = dynamic_cast<TFileSystemExcludePaths *>(static_cast<CFRuntimeBase *>(NSApp)))
      return application->fileSystemExcludePaths();
    if (auto *delegate = dynamic_cast<TFileSystemExcludePaths *>(NSApp->delegate()))
      return delegate->fileSystemExcludePaths();
  }
  return NSArray::array();
}

void TFolderMenu::addItems() {
  // The placeholder also counts as an item, so opening the menu again during a listing does not
  // start a second one.
  if (numberOfItems() > 0 || listing_) return;
  // Something to show while the folder is listed.
  addItemWithTitle(NSSTR("Loading..."), SEL(), NSString::string())->setEnabled(false);
  FolderListing::Request request;
  request.folder = folder_->fileSystemRepresentation();
  request.limit = kMaximumEntries;
  request.folderFlags = true;
  listing_ = FolderListing::Start(std::move(request), [this](FolderListing::Result &result) {
    // Cleared before fill runs, so that a callback called from there finds the menu filled and no
    // longer listing.
    listing_ = nullptr;
    fill(result);
  });
}

void TFolderMenu::fillThen(std::function<void()> filled) {
  // The placeholder alone does not count as filled, hence the test of listing_. If a listing is
  // already under way, addItems below does nothing and the callback waits for that one.
  if (numberOfItems() > 0 && !listing_) {
    filled();
    return;
  }
  filled_ = std::move(filled);
  retain();  // until filled
  addItems();
}

void TFolderMenu::fill(FolderListing::Result &result) {
  removeAllItems();
  const SEL open(&TFolderMenu::openFile, "openFile:");
  NSFileManager *manager = NSFileManager::defaultManager();
  // A failed listing does not stop here: the placeholder is already gone, and the code below still
  // gives the menu something to show.
  if (!result.listed) AlertAfterMenus(NSError::errorWithPOSIXCodePath(result.error, folder_));
  NSArray *excluded = fileSystemExcludePaths();
  bool listed = false;
  for (const FolderListing::Entry &entry : result.entries) {
    NSString *path = NSFileSystemPathString(entry.path);
    if (excluded->containsObject(path)) continue;
    if (root_ && showOpenInFinder_ && !listed) addItem(NSMenuItem::separatorItem());
    listed = true;
    auto *item = new NSMenuItem(manager->displayNameAtPath(path), open, NSString::string());
    item->setTarget(this);
    item->setRepresentedObject(path);
    item->setImage(NSStringFileObjectUtilities::fileImage(path, 16));
    if (entry.folder) {
      // Made empty and not root; it lists its folder when it opens, so building this menu does not
      // walk the whole tree below it.
      auto *submenu = new TFolderMenu(path, false);
      item->setSubmenu(submenu);
      submenu->release();
    }
    addItem(item);
    item->release();
  }
  // With 250 entries in the folder and 100 in the result, the line below reports 150 others.
  // Entries skipped above as excluded do not raise that number.
  const bool more = result.total > result.entries.size();
  if (more) {
    // The rest is for the file manager to show.
    addItem(NSMenuItem::separatorItem());
    addItemWithTitle(NSString::stringWithFormat("...and %d other items", int(result.total - result.entries.size())),
                     SEL(), NSString::string())
        ->setEnabled(false);
  }
  // A cut-off list offers the folder itself even in a submenu; its separator has already been
  // added above, so a second is avoided.
  if ((root_ && showOpenInFinder_) || more) {
    if (!more) addItem(NSMenuItem::separatorItem());
    NSMenuItem *finder = addItemWithTitle(NSSTR("Open in File Manager"), open, NSString::string());
    finder->setTarget(this);
    finder->setRepresentedObject(folder_);
  }
  // An empty folder's menu must not stay empty: nothing is the answer.
  if (numberOfItems() == 0) addItemWithTitle(NSSTR("No items"), SEL(), NSString::string())->setEnabled(false);
  if (std::function<void()> filled = std::move(filled_)) {
    // A moved-from function is not guaranteed to be empty, so it is cleared by hand, and before
    // the call, lest a later fill run it again.
    filled_ = nullptr;
    filled();
    // Balances the retain in fillThen. The release is deferred because the menu's own code is
    // still running.
    autorelease();
  }
}

void TFolderMenu::openFile(NSObject *sender) {
  // A null sender, one that is not a menu item, or an item without a string path ends in a null
  // path, and nothing is opened.
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  if (!path) return;
  const FSRef ref = NSStringFileObjectUtilities::fsRef(path);
  LSOpenFSRef(&ref, nullptr);
}
