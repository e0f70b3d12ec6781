/*
 * Builds the whole menu in the constructor, growing the path one component at a time and storing
 * each partial path in its item, where openFile finds it again after a click.
 */
#include "NSPathComponentMenu.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSOpen.h>

#include "NSStringFileObjectUtilities.h"

NSPathComponentMenu::NSPathComponentMenu(NSString *path) {
  if (!path) return;
  const SEL open(&NSPathComponentMenu::openFile, "openFile:");
  NSFileManager *manager = NSFileManager::defaultManager();
  NSString *partial = nullptr;
  for (NSObject *object : *path->pathComponents()) {
    auto *component = static_cast<NSString *>(object);
    partial = partial ? partial->stringByAppendingPathComponent(component) : component;
    auto *item = new NSMenuItem(manager->displayNameAtPath(partial), open, NSString::string());
    item->setTarget(this);
    item->setRepresentedObject(partial);
    item->setImage(NSStringFileObjectUtilities::fileImage(partial, 16));
    // "/Users/Shared" yields "/", "/Users" and "/Users/Shared" in turn; inserting each at the top
    // leaves the full path first.
    insertItemAtIndex(item, 0);
    item->release();
  }
}

void NSPathComponentMenu::openFile(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  // A sender that is no menu item, or an item without a string, is ignored.
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  if (!path) return;
  const FSRef ref = NSStringFileObjectUtilities::fsRef(path);
  LSOpenFSRef(&ref, nullptr);
}
