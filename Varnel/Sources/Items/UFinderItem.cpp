/*
 * Builds the dock item whose path is the application registered to open folders, and its menu,
 * which is emptied after the base constructors and filled with only script and remove entries.
 */
#include "Items/UFinderItem.h"

#include <CoreFoundation/CFURL.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSOpen.h>

TOBJECT_IMPLEMENT(TFinderItem)
TOBJECT_REGISTER(TFinderItem);

NSString *TFinderItem::FinderPath() {
  // The application that opens the home folder is the desktop's file manager.
  NSString *home = NSString::stringWithUTF8String("~")->stringByExpandingTildeInPath();
  CFURLRef folder = CFURLCreateWithFileSystemPath(nullptr, home->cf(), kCFURLPOSIXPathStyle, true);
  CFURLRef application = nullptr;
  NSString *path = nullptr;
  if (folder && LSGetApplicationForURL(folder, kLSRolesAll, nullptr, &application) == noErr && application) {
    if (CFStringRef text = CFURLCopyFileSystemPath(application, kCFURLPOSIXPathStyle)) {
      path = NSString::fromCF(text);
      // The autoreleased reference keeps the string alive past the CFRelease of the copy it came
      // from.
      path->retain()->autorelease();
      CFRelease(text);
    }
  }
  if (application) CFRelease(application);
  if (folder) CFRelease(folder);
  return path ? path : NSString::stringWithUTF8String("/System/Library/CoreServices/Finder.app");
}

TFinderItem *TFinderItem::RunningApplication(NSRunningApplication *application) {
  if (!CanStandFor(application)) return nullptr;
  auto *item = static_cast<TFinderItem *>(Bind(Allocate(), application));
  item->Autorelease();
  return item;
}

void TFinderItem::Initialize() {
  // The path is set before the base initializes, so that the base finds it in place.
  SetPath(FinderPath());
  inherited::Initialize();
}

NSMenu *TFinderItem::AllocateContextualMenu() { return new TContextualFinderMenu(this); }

TContextualFinderMenu::TContextualFinderMenu(TFinderItem *item) : TContextualApplicationMenu(item) {
  // Virtual calls made while a base constructor runs do not reach this class's addItems, so the
  // menu is rebuilt here.
  removeAllItems();
  addItems();
}

void TContextualFinderMenu::addItems() {
  addScriptItems();
  addRemoveItem();
}
