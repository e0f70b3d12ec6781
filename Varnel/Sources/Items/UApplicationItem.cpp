/*
 * Implements a dock item that tracks the process of its application, the item's menu, and the
 * loading of the services list. An item is either bound to one process when made, or learns its
 * process id from launch and termination notifications. Drawing and the menu both go through
 * GetProcess, which turns that id, or failing it the bundle identifier, into a running
 * application. A drop takes two steps that share serviceTitle_: accepting picks a service or plain
 * file opening, and receiving carries out the choice. The services list is one array shared by all
 * items, and files are accepted without it.
 */
#include "Items/UApplicationItem.h"
#include "Items/UApplicationItemInternal.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSServices.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFPropertyList.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserScriptTask.h>
#include <LaunchServices/UTType.h>

#include <cstdio>

#include "CarbonUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSFileManagerUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringProcessUtilities.h"
#include "NSStringUtilities.h"
#include "TTimerUnit.h"
#include "Docks/UDock.h"
#include "DockSupport/UTheme.h"

TOBJECT_IMPLEMENT(TApplicationItem)
TOBJECT_REGISTER(TApplicationItem);

namespace {

// Holds one reference, taken in SetApplicationServices; null until a list has been set.
CFArrayRef gApplicationServices = nullptr;

NSArray *TypeArray(CFStringRef type) { return NSArray::arrayWithObject(NSString::fromCF(type)); }

NSRunningApplication *ApplicationOf(NSNotification *notification) {
  NSDictionary *info = notification ? notification->userInfo() : nullptr;
  NSObject *object = info ? info->objectForKey(NSWorkspaceApplicationKey) : nullptr;
  return object ? dynamic_cast<NSRunningApplication *>(object) : nullptr;
}

// The entries of the folder whose names are not invisible, as full paths.
void AddVisibleEntries(NSMutableArray *scripts, NSArray *entries) {
  // A null list counts as an empty one, so callers can pass a folder listing on unchecked.
  for (NSObject *entry : entries ? *entries : *NSArray::array())
    if (!NSStringFileObjectUtilities::isHidden(static_cast<NSString *>(entry))) scripts->addObject(entry);
}

// A string value of the dictionary, nil when missing or not a string.
CFStringRef StringValue(CFDictionaryRef dictionary, CFStringRef key) {
  // The dictionaries come from a property list file, where a key may hold any type, so the type is
  // checked before the cast.
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

}  // namespace

// ---- Making ----

TApplicationItem *TApplicationItem::Create(NSRunningApplication *application) { return Bind(Allocate(), application); }

TApplicationItem *TApplicationItem::Bind(TApplicationItem *item, NSRunningApplication *application) {
  try {
    // The process id, the path and the flag must be set before Initialize: it reads the flag to
    // decide whether to observe notifications, and LoadScripts does nothing without a path. If any
    // step throws, the item is released here, because the caller never receives it.
    item->pid_ = application->processIdentifier();
    NSURL *url = application->bundleURL();
    item->SetPath(url ? url->path() : nullptr);
    item->forRunningApplication_ = true;
    item->Initialize();
  } catch (...) {
    item->Release();
    throw;
  }
  return item;
}

bool TApplicationItem::CanStandFor(NSRunningApplication *application) {
  // A process id of 0 is also this class's mark for no recorded process, so an item bound to it
  // would fall back to looking up its bundle identifier.
  if (!application || application->processIdentifier() <= 0) return false;
  NSURL *url = application->bundleURL();
  return url && NSFileManager::defaultManager()->fileExistsAtPath(url->path());
}

TApplicationItem *TApplicationItem::RunningApplication(NSRunningApplication *application) {
  if (!CanStandFor(application)) return nullptr;
  TApplicationItem *item = Create(application);
  // Create hands over an owned item; autoreleasing it means a caller that wants to keep it must
  // retain it.
  item->Autorelease();
  return item;
}

void TApplicationItem::Initialize() {
  inherited::Initialize();
  drawsProcessIndicator_ = true;
  // A bound item stays with its one process, so it must not pick up the id of another instance
  // launched from the same path.
  if (!forRunningApplication_) {
    NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
    center->addObserverHandlerNameObject(
        this, [this](NSNotification *n) { HandleApplicationLaunched(n); }, NSSTR("kNotificationDidLaunchApplication"),
        nullptr);
    center->addObserverHandlerNameObject(
        this, [this](NSNotification *n) { HandleApplicationTerminated(n); },
        NSSTR("kNotificationDidTerminateApplication"), nullptr);
    // The handlers capture a bare pointer to this item; the flag makes Deallocate remove them
    // before the item is gone.
    observing_ = true;
  }
  LoadScripts();
}

void TApplicationItem::Deallocate() {
  if (observing_) NSNotificationCenter::defaultCenter()->removeObserver(this);
  observing_ = false;
  // The three owned fields are released through one loop of pointers to them, and each is set to
  // null so that nothing later in the teardown finds a released object.
  for (NSObject **field : {reinterpret_cast<NSObject **>(&scripts_), reinterpret_cast<NSObject **>(&serviceTitle_),
                           reinterpret_cast<NSObject **>(&bundleIdentifier_)}) {
    if (*field) (*field)->release();
    *field = nullptr;
  }
  inherited::Deallocate();
}

NSArray *TApplicationItem::GetScripts() const { return scripts_; }

// ---- The running application ----

NSString *TApplicationItem::GetBundleIdentifier() {
  // Only a found identifier is cached. A failed lookup is tried again at the next call, so an item
  // whose bundle appears later can still get one.
  if (bundleIdentifier_) return bundleIdentifier_;
  NSString *path = GetPath();
  if (!path) return nullptr;
  NSString *identifier = nullptr;
  // For example, /apps/org.demo.Edit.desktop gives org.demo.Edit: only the last extension is cut
  // off.
  if (path->hasSuffix(NSSTR(".desktop"))) {
    // A desktop entry goes by its desktop id, as running programs do.
    identifier = path->lastPathComponent()->stringByDeletingPathExtension();
  } else if (NSBundle *bundle = NSBundle::bundleWithPath(path)) {
    identifier = bundle->bundleIdentifier();
  }
  // The copy makes the identifier this item's own, to be released in Deallocate. An empty
  // identifier is treated as none.
  if (identifier && identifier->length() > 0) bundleIdentifier_ = static_cast<NSString *>(identifier->copy());
  return bundleIdentifier_;
}

NSRunningApplication *TApplicationItem::GetProcess() {
  // A recorded process id is final: once that process has ended the answer is null, even if
  // another instance with the same identifier runs. With an id of 0 or below, the identifier
  // decides.
  if (pid_ > 0) return NSRunningApplication::runningApplicationWithProcessIdentifier(pid_);
  NSString *identifier = GetBundleIdentifier();
  if (!identifier) return nullptr;
  NSArray *running = NSRunningApplication::runningApplicationsWithBundleIdentifier(identifier);
  return running && running->count() > 0 ? static_cast<NSRunningApplication *>(running->lastObject()) : nullptr;
}

bool TApplicationItem::IsProcessHidden() {
  NSRunningApplication *application = GetProcess();
  return application && application->isHidden();
}

void TApplicationItem::HandleApplicationLaunched(NSNotification *notification) {
  NSRunningApplication *application = ApplicationOf(notification);
  NSURL *url = application ? application->bundleURL() : nullptr;
  // Compared by path and not by identifier, so two copies of an application in different folders
  // each light up their own item.
  if (!url || !GetPath() || !NSStringPathUtilities::comparePaths(url->path(), GetPath())) return;
  // A second instance launched from the same path replaces the recorded id, so the item follows
  // the newest one.
  pid_ = application->processIdentifier();
  if (pid_ < 0) diagnostics::OutputFormat("warning: invalid pid for application item %s", GetDisplayName()->UTF8String());
  ScheduleRedraw();
}

void TApplicationItem::HandleApplicationTerminated(NSNotification *notification) {
  NSRunningApplication *application = ApplicationOf(notification);
  // Only the end of the recorded process counts. If instance 200 has replaced 100, the end of 100
  // changes nothing, while the end of 200 resets the id to 0 and GetProcess goes back to searching
  // by identifier.
  if (!application || pid_ == 0 || application->processIdentifier() != pid_) return;
  pid_ = 0;
  ScheduleRedraw();
}

void TApplicationItem::ScheduleRedraw() {
  // A moment later: the application's windows have settled by then.
  if (TDockProtocol *dock = GetDock()) TTimer::InvokeMethod(0.5, ShortString("SetNeedsComposite"), dock);
}

// ---- Drawing ----

CGRect TApplicationItem::ProcessIndicatorRect(CGRect frame, int32_t orientation) {
  // The square is centred along the dock's edge and keeps a gap of 1 from the frame. For a frame
  // at (100, 50) of 64 by 64, a left dock gives x = 100 - 8 - 1 = 91 and y = 82 - 4 = 78; a bottom
  // dock gives x = 128 and y = 114 + 1 = 115.
  const double side = 8;
  const double midX = CGRectGetMidX(frame) - side / 2, midY = CGRectGetMidY(frame) - side / 2;
  switch (orientation) {
    case kDockOrientationLeft: return CGRectMake(CGRectGetMinX(frame) - side - 1, midY, side, side);
    case kDockOrientationRight: return CGRectMake(CGRectGetMaxX(frame) + 1, midY, side, side);
    case kDockOrientationTop: return CGRectMake(midX, CGRectGetMinY(frame) - side - 1, side, side);
    case kDockOrientationBottom: return CGRectMake(midX, CGRectGetMaxY(frame) + 1, side, side);
    default: return CGRectMake(frame.origin.x, frame.origin.y, side, side);
  }
}

void TApplicationItem::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  // The flag is tested first, so a dock that has switched the indicator off pays for no process
  // lookup at each draw.
  if (!drawsProcessIndicator_ || !IsProcessActive()) return;
  TDockProtocol *dock = GetDock();
  TTheme *theme = GetDockTheme();
  if (!dock || !theme) return;
  const CGRect rect = ProcessIndicatorRect(GetFrame(), dock->GetOrientation());
  // Only the centre goes to the theme: (132, 119) for a 64 by 64 frame at (100, 50) in a bottom
  // dock.
  theme->DrawProcessIndicator(context, CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect)));
}

// ---- Scripts ----

void TApplicationItem::LoadScripts() {
  // A list that exists, even an empty one, marks the scripts as loaded, so scripts added to the
  // folders later are not seen by this item. Without a path the list stays null and a later call
  // can still load it.
  if (scripts_ || !GetPath()) return;
  scripts_ = NSMutableArray::array()->mutableCopy();
  // For /Applications/Demo.app the name is Demo, so the folders searched are both called
  // Scripts/Demo.
  NSString *name = NSStringPathUtilities::lastPathComponentWithoutExtension(GetPath());
  NSFileManager *manager = NSFileManager::defaultManager();
  // The sandbox keeps the user's scripts in a folder of their own; outside
  // it they live in the data folder.
  NSString *library = NSApplicationUtilities::libraryFolder();
  NSString *userFolder = library ? library->stringByAppendingPathComponent(NSSTR("Scripts")) : nullptr;
  if (!NSApplicationUtilities::isSandboxed())
    AddVisibleEntries(scripts_, NSFileManagerUtilities::resourceDirectoryContents(
                                    manager, NSSTR("Scripts")->stringByAppendingPathComponent(name)));
  if (userFolder)
    AddVisibleEntries(scripts_,
                      NSFileManagerUtilities::directoryContents(manager, userFolder->stringByAppendingPathComponent(name)));
  // The entries are full paths and are compared whole, so scripts from different folders are
  // grouped by folder before their names count.
  if (scripts_->count() > 1)
    scripts_->sortUsingComparator([](NSObject *a, NSObject *b) {
      return static_cast<NSString *>(a)->localizedCaseInsensitiveCompare(static_cast<NSString *>(b));
    });
}

// ---- Drops ----

bool TApplicationItem::CanAcceptDragFromPasteboard(NSPasteboard *pasteboard) {
  // The title chosen for an earlier drag must go first; otherwise HandleReceiveDrag would send
  // this drop to a service that was picked for other data.
  if (serviceTitle_) serviceTitle_->release();
  serviceTitle_ = nullptr;
  if (!pasteboard) return false;
  // The fallback answer, used whenever no service matches: the drop is welcome if it carries a
  // file URL.
  const bool files = pasteboard->availableTypeFromArray(TypeArray(UApplicationItem::DefaultDragType())) != nullptr;
  NSString *identifier = GetBundleIdentifier();
  CFArrayRef services = gApplicationServices;
  if (!services || !identifier) return files;
  for (CFIndex i = 0; i < CFArrayGetCount(services); ++i) {
    CFTypeRef entry = CFArrayGetValueAtIndex(services, i);
    if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
    auto service = static_cast<CFDictionaryRef>(entry);
    CFStringRef bundle = StringValue(service, CFSTR("NSBundleIdentifier"));
    CFTypeRef sendTypes = CFDictionaryGetValue(service, CFSTR("NSSendTypes"));
    CFTypeRef menuItem = CFDictionaryGetValue(service, CFSTR("NSMenuItem"));
    // Entries that lack one of the three keys, or belong to another application, are passed over
    // and the search goes on.
    if (!bundle || !sendTypes || !menuItem || !identifier->isEqualToString(NSString::fromCF(bundle))) continue;
    // The first service of the application decides.
    NSMutableArray *types = NSMutableArray::array();
    // Send types that are not an array leave the list empty, which makes the title test below fail
    // and the file answer stand.
    if (CFGetTypeID(sendTypes) == CFArrayGetTypeID())
      for (CFIndex t = 0; t < CFArrayGetCount(static_cast<CFArrayRef>(sendTypes)); ++t) {
        CFTypeRef type = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(sendTypes), t);
        if (!type || CFGetTypeID(type) != CFStringGetTypeID()) continue;
        auto name = static_cast<CFStringRef>(type);
        // A name that is already a type identifier, such as public.plain-text, is used as it is.
        // Other names are taken as old pasteboard types and converted, because the pasteboard is
        // asked by identifier; if there is no conversion the name itself is tried. A converted
        // string is owned here and released once it has been added.
        CFStringRef converted =
            UTTypeConformsTo(name, kUTTypeItem)
                ? nullptr
                : UTTypeCreatePreferredIdentifierForTag(kUTTagClassNSPboardType, name, nullptr);
        types->addObject(NSString::fromCF(converted ? converted : name));
        if (converted) CFRelease(converted);
      }
    CFStringRef title = CFGetTypeID(menuItem) == CFDictionaryGetTypeID()
                            ? StringValue(static_cast<CFDictionaryRef>(menuItem), CFSTR("default"))
                            : nullptr;
    if (title && types->count() > 0 && pasteboard->availableTypeFromArray(types)) {
      // Copied so that the title outlives a replacement of the services list. Its presence is what
      // tells HandleReceiveDrag to use the service.
      serviceTitle_ = static_cast<NSString *>(NSString::fromCF(title)->copy());
      return true;
    }
    return files;
  }
  return files;
}

bool TApplicationItem::HandleAcceptDrag(NSPasteboard *pasteboard) { return CanAcceptDragFromPasteboard(pasteboard); }

bool TApplicationItem::HandleReceiveDrag(NSPasteboard *pasteboard) {
  // A title left by the last acceptance check takes precedence: the whole pasteboard goes to the
  // service and no file is opened from here.
  if (serviceTitle_) {
    diagnostics::Trace(serviceTitle_->UTF8String());
    NSPerformService(serviceTitle_, pasteboard);
    return true;
  }
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  const FSRef application = NSStringFileObjectUtilities::fsRef(GetPath());
  for (NSObject *object : items ? *items : *NSArray::array()) {
    NSString *text = static_cast<NSPasteboardItem *>(object)->stringForType(
        NSString::fromCF(UApplicationItem::DefaultDragType()));
    NSURL *url = text ? NSURL::URLWithString(text) : nullptr;
    // Items without a file URL, such as a web address, are skipped without ending the loop.
    if (!url || !url->isFileURL()) continue;
    diagnostics::Trace(url->absoluteString()->UTF8String());
    // One file that does not open leaves the others to open.
    CarbonUtilities::LSOpenWithApplication(NSStringFileObjectUtilities::fsRef(url->path()), application);
  }
  return true;
}

NSMenu *TApplicationItem::AllocateContextualMenu() { return new TContextualApplicationMenu(this); }

// ---- The menu ----

TContextualApplicationMenu::TContextualApplicationMenu(TApplicationItem *item) : TContextualFileMenu(item) {
  // While the base constructor runs, a virtual call to addItems cannot reach this class's
  // override. Whatever the base put in is therefore cleared and the menu filled again, now with
  // the scripts and process entries.
  removeAllItems();
  addItems();
}

TApplicationItem *TContextualApplicationMenu::applicationItem() const {
  return dynamic_cast<TApplicationItem *>(dockItem());
}

void TContextualApplicationMenu::addScriptItems() {
  TApplicationItem *item = applicationItem();
  NSArray *scripts = item ? item->GetScripts() : nullptr;
  // Scripts are offered only while the application runs, even though the item loaded them when it
  // was made.
  if (!scripts || !item->IsProcessActive()) return;
  for (NSObject *object : *scripts) {
    auto *path = static_cast<NSString *>(object);
    NSMenuItem *menuItem =
        addItemWithTitle(NSStringPathUtilities::lastPathComponentWithoutExtension(path),
                         SEL(&TContextualApplicationMenu::executeScript, "executeScript:"), NSString::string());
    // The title shows just the name, so the full path travels with the entry for executeScript to
    // read back.
    menuItem->setRepresentedObject(path);
    menuItem->setTarget(this);
  }
  // Added only after at least one script, so the menu never starts with a stray separator.
  if (scripts->count() > 0) addItem(NSMenuItem::separatorItem());
}

void TContextualApplicationMenu::addItems() {
  // The order of the calls is the order of the menu: scripts on top, the file entries next, the
  // process entries last.
  addScriptItems();
  TContextualFileMenu::addItems();
  TApplicationItem *item = applicationItem();
  if (!item || !item->IsProcessActive()) return;
  const NSInteger count = numberOfItems();
  // A separator is added only if there is something above it that does not already end in one.
  if (count > 0 && !itemAtIndex(count - 1)->isSeparatorItem()) addItem(NSMenuItem::separatorItem());
  // The title is fixed when the menu is built, whereas toggleVisibility asks for the state again
  // at the click and reverses what it finds then.
  NSMenuItem *visibility =
      addItemWithTitle(NSSTR(item->IsProcessHidden() ? "Show" : "Hide"),
                       SEL(&TContextualApplicationMenu::toggleVisibility, "toggleVisibility:"), NSString::string());
  visibility->setTarget(this);
  // A sandboxed program may not terminate other applications, so the entry is left out there.
  if (!NSApplicationUtilities::isSandboxed()) {
    NSMenuItem *quit =
        addItemWithTitle(NSSTR("Quit"), SEL(&TContextualApplicationMenu::quit, "quit:"), NSString::string());
    quit->setTarget(this);
  }
}

void TContextualApplicationMenu::executeScript(NSObject *sender) {
  auto *menuItem = dynamic_cast<NSMenuItem *>(sender);
  NSObject *represented = menuItem ? menuItem->representedObject() : nullptr;
  NSString *path = represented ? represented->as<NSString>() : nullptr;
  if (!path) return;
  NSError *error = nullptr;
  NSUserScriptTask *task = NSUserScriptTask::createWithURLError(NSURL::fileURLWithPath(path), &error);
  if (!task) {
    // A script that cannot be made into a task is reported to the user when an error came with it;
    // otherwise the command ends quietly.
    if (error) NSAlert::alertWithError(error)->runModal();
    return;
  }
  task->execute();
  task->release();
}

void TContextualApplicationMenu::toggleVisibility(NSObject *) {
  auto *item = dynamic_cast<TApplicationItem *>(itemToActOn());
  // Looked up anew at the click, since the application may have ended while the menu was open;
  // then nothing happens.
  NSRunningApplication *application = item ? item->GetProcess() : nullptr;
  if (!application) return;
  if (application->isHidden())
    application->unhide();
  else
    application->hide();
}

void TContextualApplicationMenu::quit(NSObject *) {
  // The running application the menu was offered for: an item that never saw
  // its application launch (it ran before the dock) knows it by its bundle.
  auto *item = dynamic_cast<TApplicationItem *>(itemToActOn());
  // This is a request to quit, not a kill: the application can still ask about unsaved work or
  // stay open.
  if (NSRunningApplication *application = item ? item->GetProcess() : nullptr) application->terminate();
}

// ---- Unit routines ----

namespace UApplicationItem {

CFArrayRef ApplicationServices() { return gApplicationServices; }

void SetApplicationServices(CFArrayRef services) {
  // The new list is retained before the old one is released, so passing the list already held
  // cannot destroy it. Null clears the list, and the caller keeps its own reference.
  if (services) CFRetain(services);
  if (gApplicationServices) CFRelease(gApplicationServices);
  gApplicationServices = services;
}

CFStringRef DefaultDragType() { return kUTTypeFileURL; }

void GenerateApplicationServices() {
  NSString *library = NSApplicationUtilities::libraryFolder();
  if (!library) return;
  NSString *file = library->stringByAppendingPathComponent(NSSTR("ApplicationServices.txt"));
  NSFileManager *manager = NSFileManager::defaultManager();
  // An existing file is taken as it is and never refreshed, so newly installed services show up
  // only after the file has been deleted.
  if (!manager->fileExistsAtPath(file)) {
    // The services tool exists on no system this program runs on; its
    // absence is the rule, not worth a line.
    NSString *tool = NSSTR("/System/Library/CoreServices/pbs");
    if (manager->fileExistsAtPath(tool)) {
      NSString *output = NSStringProcessUtilities::execute(tool->stringByAppendingString(NSSTR(" -dump")));
      if (output->writeToFileAtomicallyEncoding(file, true, NSASCIIStringEncoding))
        diagnostics::Output("Application services have been written to disk.");
      else
        diagnostics::Warning("there was an error writing the pbs services to disk.");
    }
  }
  // Still missing after the attempt above is the normal case, so the routine ends without a
  // message and leaves the current list alone.
  if (!manager->fileExistsAtPath(file)) return;
  NSData *data = NSData::dataWithContentsOfFile(file);
  CFPropertyListRef list =
      data ? CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data->cfType()), kCFPropertyListImmutable,
                                          nullptr, nullptr)
           : nullptr;
  // Unreadable data and a failed parse both arrive here as null. A list that parsed but is not an
  // array must still be released, and in each of these cases the services set earlier stay in
  // force.
  if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) {
    diagnostics::Output("Failed to serialize application services property list.");
    if (list) CFRelease(list);
    return;
  }
  SetApplicationServices(static_cast<CFArrayRef>(list));
  // Gives up the reference from the parse; the one taken by SetApplicationServices keeps the list
  // alive.
  CFRelease(list);
}

}  // namespace UApplicationItem
