#include "USmartGroupObject.h"

#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "Application.h"
#include "FSUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringUtilities.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TSmartGroupInfoController.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"

TOBJECT_IMPLEMENT(TSmartGroupObject);
TOBJECT_REGISTER(TSmartGroupObject);

namespace {

TDesktopObject *SmartMember(const void *value) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

CFStringRef Key(const char *name) { return NSString::stringWithUTF8String(name)->cf(); }

// The query of a new smart group: no condition, so nothing matches.
CFMutableDictionaryRef CreateDefaultQuery() {
  CFMutableDictionaryRef query =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(query, CFSTR("name"), CFSTR(""));
  int32_t zero = 0;
  CFNumberRef kind = CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero);
  CFDictionarySetValue(query, CFSTR("kind"), kind);
  CFRelease(kind);
  CFArrayRef none = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
  CFDictionarySetValue(query, CFSTR("extensions"), none);
  CFRelease(none);
  return query;
}

// The archived query with every field of the wrong type read as its default;
// extensions that are no strings are left out.
CFMutableDictionaryRef CreateQueryFromArchive(CFTypeRef archived) {
  CFMutableDictionaryRef query = CreateDefaultQuery();
  if (!archived || CFGetTypeID(archived) != CFDictionaryGetTypeID()) return query;
  auto dictionary = static_cast<CFDictionaryRef>(archived);
  CFTypeRef name = CFDictionaryGetValue(dictionary, CFSTR("name"));
  if (name && CFGetTypeID(name) == CFStringGetTypeID()) CFDictionarySetValue(query, CFSTR("name"), name);
  CFTypeRef kind = CFDictionaryGetValue(dictionary, CFSTR("kind"));
  if (kind && CFGetTypeID(kind) == CFNumberGetTypeID()) CFDictionarySetValue(query, CFSTR("kind"), kind);
  CFTypeRef extensions = CFDictionaryGetValue(dictionary, CFSTR("extensions"));
  if (extensions && CFGetTypeID(extensions) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(extensions);
    CFMutableArrayRef strings = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      const void *value = CFArrayGetValueAtIndex(array, i);
      if (value && CFGetTypeID(value) == CFStringGetTypeID()) CFArrayAppendValue(strings, value);
    }
    CFDictionarySetValue(query, CFSTR("extensions"), strings);
    CFRelease(strings);
  }
  return query;
}

// A file's type stays while its inode is unchanged: the change time moves
// with every write, rename and change of mode (a file made executable keeps
// its contents and modification time but becomes an application).
struct CachedType {
  ino_t inode;
  struct timespec changed;
  CFStringRef type;  // owned
  bool Matches(const struct stat &facts) const {
    return inode == facts.st_ino && changed.tv_sec == facts.st_ctim.tv_sec && changed.tv_nsec == facts.st_ctim.tv_nsec;
  }
};

}  // namespace

std::vector<CFStringRef> UTTypesForQueryKind(int32_t kind) {
  switch (kind) {
    case 1: return {kUTTypeApplication};
    case 2: return {kUTTypeVolume};
    case 3: return {kUTTypeText, kUTTypeRTFD};
    case 4: return {kUTTypeFolder};
    case 5: return {kUTTypeImage};
    case 6: return {kUTTypeAudio};
    case 7: return {kUTTypePDF};
    case 8: return {kUTTypeMovie};
    default: return {};
  }
}

CFStringRef SmartGroupFileType(CFStringRef path) {
  static std::mutex lock;
  static std::unordered_map<std::string, CachedType> cache;
  if (!path) return kUTTypeItem;
  const std::string key = CFStringToStdString(path);
  struct stat facts;
  if (lstat(key.c_str(), &facts) != 0) return kUTTypeItem;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(key);
    if (found != cache.end() && found->second.Matches(facts)) return found->second.type;
  }
  NSString *named = NSStringPathUtilities::fileUTI(NSString::fromCF(path));
  CFStringRef type = named ? named->cf() : kUTTypeItem;
  // What runs is an application whatever its name says: an executable, a
  // trusted launcher.
  FSRef ref;
  LSItemInfoRecord info{};
  if (!UTTypeConformsTo(type, kUTTypeApplication) && FSUtilities::FSGetPathRef(path, ref) &&
      LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info) == noErr && (info.flags & kLSItemInfoIsApplication))
    type = kUTTypeApplication;
  CFStringRef kept = CFStringCreateCopy(nullptr, type);
  std::lock_guard<std::mutex> hold(lock);
  auto [entry, added] = cache.try_emplace(key, CachedType{facts.st_ino, facts.st_ctim, kept});
  if (!added) {
    CFRelease(entry->second.type);
    entry->second = CachedType{facts.st_ino, facts.st_ctim, kept};
  }
  return kept;
}

// ---- Life cycle and archives ------------------------------------------------------------------

void TSmartGroupObject::Initialize() {
  inherited::Initialize();
  if (!queryFields_) queryFields_ = CreateDefaultQuery();
}

void TSmartGroupObject::Deallocate() {
  if (queryFields_) CFRelease(queryFields_);
  queryFields_ = nullptr;
  inherited::Deallocate();
}

void TSmartGroupObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (queryFields_) archiver->SetValue("queryFields", queryFields_);
}

void TSmartGroupObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  if (!archiver->ContainsKey("queryFields")) return;
  if (queryFields_) CFRelease(queryFields_);
  queryFields_ = CreateQueryFromArchive(archiver->GetValue("queryFields"));
}

// ---- The query --------------------------------------------------------------------------------

void TSmartGroupObject::SetQueryField(const char *name, CFTypeRef value) {
  if (!queryFields_ || !name) return;
  if (value)
    CFDictionarySetValue(queryFields_, Key(name), value);
  else
    CFDictionaryRemoveValue(queryFields_, Key(name));
}

CFTypeRef TSmartGroupObject::GetQueryField(const char *name) const {
  return queryFields_ && name ? CFDictionaryGetValue(queryFields_, Key(name)) : nullptr;
}

bool TSmartGroupObject::ContainsQueryField(const char *name) const { return GetQueryField(name) != nullptr; }

bool TSmartGroupObject::AcceptsFile(CFStringRef path) const {
  if (!path) return false;
  int required = 0, accepted = 0;
  NSString *whole = NSString::fromCF(path);
  NSString *extension = whole->lastPathComponent()->pathExtension();
  NSString *base = NSStringPathUtilities::lastPathComponentWithoutExtension(whole);

  CFTypeRef name = GetQueryField("name");
  if (name && CFGetTypeID(name) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(name)) > 0) {
    ++required;
    if (base && CFStringFind(base->cf(), static_cast<CFStringRef>(name), kCFCompareCaseInsensitive).location !=
                    kCFNotFound)
      ++accepted;
  }
  int32_t kind = 0;
  CFTypeRef kindValue = GetQueryField("kind");
  if (kindValue && CFGetTypeID(kindValue) == CFNumberGetTypeID())
    CFNumberGetValue(static_cast<CFNumberRef>(kindValue), kCFNumberSInt32Type, &kind);
  CFTypeRef listed = GetQueryField("extensions");
  const CFArrayRef extensions =
      listed && CFGetTypeID(listed) == CFArrayGetTypeID() ? static_cast<CFArrayRef>(listed) : nullptr;
  const CFIndex extensionCount = extensions ? CFArrayGetCount(extensions) : 0;
  if (extensionCount > 0 && kind == 0) {
    ++required;
    for (CFIndex i = 0; i < extensionCount; ++i) {
      const void *entry = CFArrayGetValueAtIndex(extensions, i);
      if (entry && CFGetTypeID(entry) == CFStringGetTypeID() && extension &&
          CFStringCompare(extension->cf(), static_cast<CFStringRef>(entry), kCFCompareCaseInsensitive) ==
              kCFCompareEqualTo) {
        ++accepted;
        break;
      }
    }
  }
  if (extensionCount == 0 && kind != 0) {
    ++required;
    CFStringRef type = SmartGroupFileType(path);
    for (CFStringRef wanted : UTTypesForQueryKind(kind))
      if (UTTypeConformsTo(type, wanted)) {
        ++accepted;
        break;
      }
  }
  return required > 0 && accepted == required;
}

void TSmartGroupObject::SyncFiles(bool animated) {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return;
  bool changed = false;
  // Members that no longer match show on the desktop again.
  for (CFIndex i = 0; i < GetObjectCount();) {
    TDesktopObject *member = SmartMember(GetObjects()->GetValue(i));
    auto *file = dynamic_cast<TFileSystemObject *>(member);
    if (file && AcceptsFile(file->GetPath())) {
      ++i;
      continue;
    }
    member->Retain();
    RemoveObject(member);
    if (animated) member->Fade(true);
    member->Release();
    changed = true;
  }
  // Loose file objects that match join, in the table's order.
  TArray *table = desktop->GetObjectTable();
  TObjectArray *objects = table ? TObjectArray::Create(table) : nullptr;
  TPreferenceHandler *prefs = TApplication::Prefs();
  const bool moveAnimations = prefs && prefs->GetBooleanValue("FolderMoveAnimations");
  for (CFIndex i = 0; objects && i < objects->Count(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(SmartMember(objects->GetValue(i)));
    // The query first: asking for a group or a container walks the table.
    if (!file || ContainsObject(file) || !AcceptsFile(file->GetPath()) || file->IsGrouped() || file->IsContained())
      continue;
    if (moveAnimations && animated && !file->IsNewFlag()) {
      file->SetVerticalAxis(GetVerticalAxis() + 1);
      file->FadeInto(ConvertRectToCanvas(GetIconFrame()), true);
    } else {
      file->StopAnimation();
      file->SetNeedsDisplay();
    }
    file->SetNewFlag(false);
    AddObject(file);
    changed = true;
  }
  if (objects) objects->Release();
  if (changed) Reload();
}

// ---- The editor -------------------------------------------------------------------------------

void TSmartGroupObject::Edit() {
  TDesktopProtocol *desktop = GetDesktop();
  TDesktopUIDelegate *delegate = desktop ? desktop->GetUIDelegate() : nullptr;
  if (!delegate) return;
  auto *controller = new TSmartGroupInfoController(this);
  const CGRect frame = ConvertRectToCanvas(GetIconFrame());
  TSpriteCanvasProtocol *canvas = GetCanvas();
  delegate->desktopDisplaySmartGroup(desktop->GetCocoaObject(), controller, nullptr, frame,
                                     canvas ? canvas->GetView() : nullptr, 0);
  // The window that shows the editor keeps it.
  controller->release();
}

void TSmartGroupObject::HandleDoubleClicked(CGPoint point, int32_t &status) {
  if (GetObjectCount() == 0 && CGRectContainsPoint(GetIconFrame(), point)) {
    Edit();
    status = kSpriteEventHandled;
    return;
  }
  inherited::HandleDoubleClicked(point, status);
}

NSMenu *TSmartGroupObject::AllocateContextualMenu() {
  auto *menu = new TContextualSmartGroupObjectMenu(this);
  menu->build();
  return menu;
}

// ---- Drops ------------------------------------------------------------------------------------

SpriteDragOperation TSmartGroupObject::DragOperationForPasteboard(NSPasteboard *pasteboard) {
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    TObject *dragged = nullptr;
    if (!NSPasteboardItemCommonTypes::getPointer(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)), &dragged,
                                                 "TGroupObject.SelectionObject"))
      continue;
    auto *file = dynamic_cast<TFileSystemObject *>(dragged);
    if (file && !ContainsObject(file) && AcceptsFile(file->GetPath())) {
      NSCursor::arrowCursor()->set();
      return SpriteDragOperation(NSDragOperationGeneric);
    }
  }
  NSCursor::operationNotAllowedCursor()->set();
  return kSpriteDragOperationNone;
}

void TSmartGroupObject::HandleDraggingExited(NSDraggingInfo *info) {
  inherited::HandleDraggingExited(info);
  if (NSCursor::currentCursor() == NSCursor::operationNotAllowedCursor()) NSCursor::arrowCursor()->set();
}

// ---- Pasteboards ------------------------------------------------------------------------------

namespace NSPasteboardSmartGroupUtilities {

bool containsSmartGroupObject(const NSPasteboardItem *item) {
  TObject *group = nullptr;
  return item &&
         NSPasteboardItemCommonTypes::getPointer(const_cast<NSPasteboardItem *>(item), &group,
                                                 "TGroupObject.GroupObject") &&
         dynamic_cast<TSmartGroupObject *>(group) != nullptr;
}

bool containsSmartGroupObject(const NSPasteboard *board) {
  NSArray *items = board ? const_cast<NSPasteboard *>(board)->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i)
    if (containsSmartGroupObject(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)))) return true;
  return false;
}

}  // namespace NSPasteboardSmartGroupUtilities

// ---- The menu ---------------------------------------------------------------------------------

void TContextualSmartGroupObjectMenu::addItems() {
  addActionItem("Edit Smart Group...", SEL(&TContextualSmartGroupObjectMenu::edit, "edit:"));
  addItem(NSMenuItem::separatorItem());
  TContextualGroupObjectMenu::addItems();
}

void TContextualSmartGroupObjectMenu::edit(NSObject *) {
  if (auto *group = dynamic_cast<TSmartGroupObject *>(groupObject())) group->Edit();
}
