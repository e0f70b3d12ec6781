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

namespace {

NSString *Text(const char *text) { return NSString::stringWithUTF8String(text); }

// Runs the error's alert after the current event, in the default mode: a
// menu's tracking holds such timers, so it shows once every menu has closed.
void AlertAfterMenus(NSError *error) {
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
  setDelegate(this);
}

TFolderMenu::~TFolderMenu() { folder_->release(); }

NSMenuItem *TFolderMenu::menuItemWithFolder(NSString *folder, NSString *title) {
  auto *item = new NSMenuItem(title, SEL(), NSString::string());
  auto *menu = new TFolderMenu(folder, true);
  item->setSubmenu(menu);
  menu->release();
  return static_cast<NSMenuItem *>(item->autorelease());
}

void TFolderMenu::menuWillOpen(NSMenu *) { addItems(); }

NSArray *TFolderMenu::fileSystemExcludePaths() {
  if (NSApp) {
    if (auto *application = dynamic_cast<TFileSystemExcludePaths *>(static_cast<CFRuntimeBase *>(NSApp)))
      return application->fileSystemExcludePaths();
    if (auto *delegate = dynamic_cast<TFileSystemExcludePaths *>(NSApp->delegate()))
      return delegate->fileSystemExcludePaths();
  }
  return NSArray::array();
}

void TFolderMenu::addItems() {
  if (numberOfItems() > 0) return;
  const SEL open(&TFolderMenu::openFile, "openFile:");
  NSFileManager *manager = NSFileManager::defaultManager();
  NSError *error = nullptr;
  NSArray *names = manager->contentsOfDirectoryAtPathError(folder_, &error);
  if (!names && error) AlertAfterMenus(error);
  NSArray *excluded = fileSystemExcludePaths();
  bool listed = false;
  for (NSObject *object : names ? *names : *NSArray::array()) {
    NSString *path = folder_->stringByAppendingPathComponent(static_cast<NSString *>(object));
    if (excluded->containsObject(path) || NSStringFileObjectUtilities::isHidden(path)) continue;
    if (root_ && showOpenInFinder_ && !listed) addItem(NSMenuItem::separatorItem());
    listed = true;
    auto *item = new NSMenuItem(manager->displayNameAtPath(path), open, NSString::string());
    item->setTarget(this);
    item->setRepresentedObject(path);
    item->setImage(NSStringFileObjectUtilities::fileImage(path, 16));
    if (NSStringFileObjectUtilities::isFolder(path)) {
      auto *submenu = new TFolderMenu(path, false);
      item->setSubmenu(submenu);
      submenu->release();
    }
    addItem(item);
    item->release();
  }
  if (root_ && showOpenInFinder_) {
    addItem(NSMenuItem::separatorItem());
    NSMenuItem *finder = addItemWithTitle(Text("Open in File Manager"), open, NSString::string());
    finder->setTarget(this);
    finder->setRepresentedObject(folder_);
  }
}

void TFolderMenu::openFile(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  if (!path) return;
  const FSRef ref = NSStringFileObjectUtilities::fsRef(path);
  LSOpenFSRef(&ref, nullptr);
}
