/*
 * Offers applications for a fixed set of files and opens the files with the one picked. When the
 * menu opens, menuWillOpen() empties it and calls addItems(), which asks Launch Services what can
 * open the files in items_. Each application item carries its path as represented object; the
 * action reads the path back and hands it to openAllWith(), which also serves the choice made in
 * the open panel.
 */
#include "TOpenWithApplicationMenu.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSOpenPanel.h>
#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CarbonUtilities.h"
#include "NSStringFileObjectUtilities.h"

namespace {

NSString *DisplayName(NSURL *application) {
  CFStringRef name = nullptr;
  if (LSCopyDisplayNameForURL(application->cf(), &name) == 0 && name) {
    NSString *result = NSString::fromCF(name);
    result->autorelease();
    return result;
  }
  return application->lastPathComponent();
}

// An application bundle's short version; desktop entries carry none.
NSString *ShortVersion(NSURL *application) {
  CFBundleRef bundle = CFBundleCreate(nullptr, application->cf());
  if (!bundle) return nullptr;
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString"));
  NSString *version = nullptr;
  // The value is borrowed from the bundle, which is released below; the retain and autorelease
  // keep the string alive past that. A value that is no string counts as no version.
  if (value && CFGetTypeID(value) == CFStringGetTypeID()) {
    version = NSString::fromCF(CFStringRef(value));
    version->retain()->autorelease();
  }
  CFRelease(bundle);
  return version;
}

NSString *PathOf(NSURL *url) { return url ? url->path() : nullptr; }

// Compares the files rather than the path texts, so two spellings of a path to one file match. A
// null path matches nothing, not even another null.
bool SameFile(NSString *a, NSString *b) {
  if (!a || !b) return false;
  const FSRef ra = NSStringFileObjectUtilities::fsRef(a), rb = NSStringFileObjectUtilities::fsRef(b);
  return FSCompareFSRefs(&ra, &rb) == 0;
}

NSMenuItem *ApplicationItem(TOpenWithApplicationMenu *menu, NSString *title, NSString *path) {
  auto *item = new NSMenuItem(title, SEL(&TOpenWithApplicationMenu::openWithApplication, "openWithApplication:"),
                              NSString::string());
  item->setTarget(menu);
  item->setRepresentedObject(path);
  item->setImage(NSStringFileObjectUtilities::fileImage(path, 16));
  return static_cast<NSMenuItem *>(item->autorelease());
}

}  // namespace

// A null array becomes an empty one, so items_ is never null and the other methods use it
// unchecked.
TOpenWithApplicationMenu::TOpenWithApplicationMenu(NSArray *paths)
    : items_(paths ? paths->retain() : NSArray::array()->retain()) {}

TOpenWithApplicationMenu::~TOpenWithApplicationMenu() { items_->release(); }

NSMenuItem *TOpenWithApplicationMenu::menuItemWithItemPaths(NSArray *paths, NSMenuDelegate *delegate,
                                                            TOpenWithApplicationMenu **menu) {
  auto *submenu = new TOpenWithApplicationMenu(paths);
  // As its own delegate the menu gets menuWillOpen() and fills itself. With another delegate it
  // stays empty until addItems() is called or the delegate passes the call on to menuWillOpen().
  submenu->setDelegate(delegate ? delegate : submenu);
  auto *item = new NSMenuItem(NSSTR("Open With"), SEL(), NSString::string());
  item->setSubmenu(submenu);
  if (menu) *menu = submenu;
  submenu->release();  // the item keeps it
  return static_cast<NSMenuItem *>(item->autorelease());
}

NSMenuItem *TOpenWithApplicationMenu::menuItemWithFile(NSString *path) {
  return menuItemWithItemPaths(NSArray::arrayWithObject(path), nullptr, nullptr);
}

void TOpenWithApplicationMenu::menuWillOpen(NSMenu *menu) {
  if (menu != this) return;
  // addItems() only appends, so the old items go first; otherwise each opening would add the list
  // again.
  removeAllItems();
  addItems();
}

void TOpenWithApplicationMenu::addItems() {
  // The default application, when the menu is for one file.
  NSString *defaultPath = nullptr;
  if (items_->count() == 1) {
    NSURL *file = NSURL::fileURLWithPath(static_cast<NSString *>(items_->objectAtIndex(0)));
    CFURLRef appURL = nullptr;
    if (LSGetApplicationForURL(file->cf(), kApplicationRoles, nullptr, &appURL) == 0 && appURL) {
      NSURL *application = NSURL::fromCF(appURL);
      application->autorelease();
      defaultPath = PathOf(application);
      NSString *title = NSString::stringWithFormat(NSSTR("%@ (default)"), DisplayName(application));
      addItem(ApplicationItem(this, title, defaultPath));
      addItem(NSMenuItem::separatorItem());
    }
  }

  // The lists of the files; with several, what two of them offer.
  std::vector<NSArray *> lists;
  for (NSObject *object : *items_) {
    NSURL *file = NSURL::fileURLWithPath(static_cast<NSString *>(object));
    if (CFArrayRef list = LSCopyApplicationURLsForURL(file->cf(), kApplicationRoles)) {
      // Autoreleased rather than released, since `offered` below holds bare pointers to the URLs
      // inside these lists.
      lists.push_back(NSArray::fromCF(list));
      lists.back()->autorelease();
    }
  }
  std::vector<NSURL *> offered;
  auto isOffered = [&](NSURL *url) {
    return std::any_of(offered.begin(), offered.end(), [&](NSURL *o) { return o->isEqual(url); });
  };
  if (lists.size() == 1) {
    for (NSObject *url : *lists[0]) offered.push_back(static_cast<NSURL *>(url));
  } else {
    // An application must be in at least two lists, not in each of them. With the lists A B, B C
    // and C, A is dropped, B is taken from the first list because the second has it, and C from
    // the second because the third has it. isOffered() keeps B from being added again at the
    // second list.
    for (size_t i = 0; i < lists.size(); ++i) {
      for (NSObject *object : *lists[i]) {
        auto *url = static_cast<NSURL *>(object);
        if (isOffered(url)) continue;
        for (size_t j = 0; j < lists.size(); ++j) {
          if (j != i && lists[j]->containsObject(url)) {
            offered.push_back(url);
            break;
          }
        }
      }
    }
  }
  // By file name, case-sensitively.
  std::stable_sort(offered.begin(), offered.end(), [](NSURL *a, NSURL *b) {
    // "Zed.desktop" therefore comes before "abc.desktop". The titles shown are display names,
    // which play no part here, so they may look out of order.
    return CFStringCompare(a->lastPathComponent()->cf(), b->lastPathComponent()->cf(), 0) == kCFCompareLessThan;
  });
  NSMutableArray *available = NSMutableArray::array();
  // Holds the default application too, although the loop below skips it, so that another
  // application with the same file name still gets its version in the title.
  for (NSURL *url : offered) available->addObject(url);
  for (NSURL *url : offered) {
    NSString *path = PathOf(url);
    if (defaultPath && SameFile(path, defaultPath)) continue;
    addItem(ApplicationItem(this, titleStringForURL(url, available), path));
  }

  if (numberOfItems() > 0) addItem(NSMenuItem::separatorItem());
  NSMenuItem *other = addItemWithTitle(
      NSSTR("Other..."), SEL(&TOpenWithApplicationMenu::openWithOtherApplication, "openWithOtherApplication:"),
      NSString::string());
  other->setTarget(this);
}

NSString *TOpenWithApplicationMenu::titleStringForURL(NSURL *application, NSArray *availableApplications) {
  NSString *name = DisplayName(application);
  NSString *fileName = application->lastPathComponent();
  NSString *path = PathOf(application);
  bool twin = false;
  for (NSObject *object : *availableApplications) {
    auto *other = static_cast<NSURL *>(object);
    // An application is not its own twin, as the paths are equal.
    // /usr/share/applications/edit.desktop and /usr/local/share/applications/edit.desktop are
    // twins; two file names with one display name are not.
    twin = twin || (other->lastPathComponent()->isEqualToString(fileName) && !PathOf(other)->isEqualToString(path));
  }
  NSString *version = twin ? ShortVersion(application) : nullptr;
  return version ? NSString::stringWithFormat(NSSTR("%@ (%@)"), name, version) : name;
}

void TOpenWithApplicationMenu::openAllWith(NSString *applicationPath) {
  // The application is resolved once, then each file is opened by a call of its own. The results
  // are not looked at, so one failure does not stop the rest.
  const FSRef application = NSStringFileObjectUtilities::fsRef(applicationPath);
  for (NSObject *object : *items_)
    CarbonUtilities::LSOpenWithApplication(NSStringFileObjectUtilities::fsRef(static_cast<NSString *>(object)),
                                           application);
}

void TOpenWithApplicationMenu::openWithApplication(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *path = item && item->representedObject() ? item->representedObject()->as<NSString>() : nullptr;
  if (path) openAllWith(path);
}

void TOpenWithApplicationMenu::openWithOtherApplication(NSObject *) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(false);
  // Applications are desktop entries here.
  panel->setAllowedFileTypes(NSArray::arrayWithObject(NSSTR("desktop")));
  // The system's applications folder: the last of the data folders.
  const char *dataDirs = getenv("XDG_DATA_DIRS");
  // An unset or empty variable gives the standard default. Of "/usr/local/share:/usr/share" the
  // part after the last colon is "/usr/share", so the panel starts in /usr/share/applications; a
  // value without a colon is used whole.
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  const size_t colon = dirs.rfind(':');
  if (colon != std::string::npos) dirs = dirs.substr(colon + 1);
  panel->setDirectoryURL(NSURL::fileURLWithPathIsDirectory(NSStringFromStdString(dirs + "/applications"), true));
  if (items_->count() == 1) {
    NSString *file = static_cast<NSString *>(items_->objectAtIndex(0));
    panel->setMessage(NSString::stringWithFormat(NSSTR("Choose an application to open the document \"%@\""),
                                                 file->lastPathComponent()));
  } else {
    panel->setMessage(
        NSString::stringWithFormat(NSSTR("Choose an application to open %d documents"), int(items_->count())));
  }
  if (panel->runModal() != NSModalResponseOK) return;
  NSArray *urls = panel->URLs();
  if (!urls || urls->count() == 0) return;
  openAllWith(PathOf(static_cast<NSURL *>(urls->objectAtIndex(urls->count() - 1))));
}
