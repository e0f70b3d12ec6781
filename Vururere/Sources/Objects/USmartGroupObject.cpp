#include "USmartGroupObject.h"

#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
  CFStringRef type;  // kept for the process
  uint32_t kinds;    // the query kinds it conforms to, as bits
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

namespace {

// The query kinds (1-8) a type conforms to, as bits.
uint32_t KindsOfType(CFStringRef type) {
  uint32_t kinds = 0;
  for (int32_t kind = 1; kind <= 8; ++kind)
    for (CFStringRef wanted : UTTypesForQueryKind(kind))
      if (UTTypeConformsTo(type, wanted)) kinds |= 1u << kind;
  return kinds;
}

// The file's type and its kinds, learnt once while the file is unchanged:
// a smart group asks for every loose file at every synchronisation.
CachedType LookUpFileType(CFStringRef path) {
  static std::mutex lock;
  static std::unordered_map<std::string, CachedType> cache;
  const CachedType none{0, {}, kUTTypeItem, 0};
  if (!path) return none;
  const std::string key = CFStringToStdString(path);
  struct stat facts;
  if (CFFileGetLinkStatus(key, facts) != 0) return none;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(key);
    if (found != cache.end() && found->second.Matches(facts)) return found->second;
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
  // The types are few: each is kept once for the process, so that an
  // answer given out earlier stays valid when its file's entry is replaced.
  static std::unordered_map<std::string, CFStringRef> types;
  std::lock_guard<std::mutex> hold(lock);
  CFStringRef &kept = types[CFStringToStdString(type)];
  if (!kept) kept = CFStringCreateCopy(nullptr, type);
  const CachedType learnt{facts.st_ino, facts.st_ctim, kept, KindsOfType(kept)};
  cache.insert_or_assign(key, learnt);
  return learnt;
}

}  // namespace

CFStringRef SmartGroupFileType(CFStringRef path) { return LookUpFileType(path).type; }

bool SmartGroupFileIsOfKind(CFStringRef path, int32_t kind) {
  return kind >= 1 && kind <= 8 && (LookUpFileType(path).kinds & (1u << kind));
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

namespace {

// Where the last component of the path lies in it (trailing slashes left
// out) and, within that, its base and its extension: the part after the
// last dot, when that dot neither starts nor ends the component. Ranges of
// the path itself, so that matching a query makes no strings.
struct NameRanges {
  CFRange base = CFRangeMake(0, 0);
  CFRange extension = CFRangeMake(0, 0);
};

NameRanges PathNameRanges(CFStringRef path) {
  NameRanges ranges;
  CFIndex end = CFStringGetLength(path);
  while (end > 1 && CFStringGetCharacterAtIndex(path, end - 1) == '/') --end;
  CFIndex start = end;
  while (start > 0 && CFStringGetCharacterAtIndex(path, start - 1) != '/') --start;
  ranges.base = CFRangeMake(start, end - start);
  for (CFIndex dot = end - 1; dot > start; --dot) {
    if (CFStringGetCharacterAtIndex(path, dot) != '.') continue;
    if (dot + 1 < end) {
      ranges.base = CFRangeMake(start, dot - start);
      ranges.extension = CFRangeMake(dot + 1, end - dot - 1);
    }
    break;
  }
  return ranges;
}

}  // namespace

bool TSmartGroupObject::AcceptsFile(CFStringRef path) const {
  if (!path) return false;
  // Every condition the query sets must hold, and a query that sets none
  // matches nothing: the first that fails answers, the file's type (the
  // dearest to learn) last.
  bool conditions = false;
  const NameRanges ranges = PathNameRanges(path);

  auto field = [this](CFStringRef key) { return queryFields_ ? CFDictionaryGetValue(queryFields_, key) : nullptr; };
  CFTypeRef name = field(CFSTR("name"));
  if (name && CFGetTypeID(name) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(name)) > 0) {
    conditions = true;
    if (!CFStringFindWithOptions(path, static_cast<CFStringRef>(name), ranges.base, kCFCompareCaseInsensitive, nullptr))
      return false;
  }
  int32_t kind = 0;
  CFTypeRef kindValue = field(CFSTR("kind"));
  if (kindValue && CFGetTypeID(kindValue) == CFNumberGetTypeID())
    CFNumberGetValue(static_cast<CFNumberRef>(kindValue), kCFNumberSInt32Type, &kind);
  CFTypeRef listed = field(CFSTR("extensions"));
  const CFArrayRef extensions =
      listed && CFGetTypeID(listed) == CFArrayGetTypeID() ? static_cast<CFArrayRef>(listed) : nullptr;
  const CFIndex extensionCount = extensions ? CFArrayGetCount(extensions) : 0;
  if (extensionCount > 0 && kind == 0) {
    conditions = true;
    bool found = false;
    for (CFIndex i = 0; i < extensionCount && !found; ++i) {
      const void *entry = CFArrayGetValueAtIndex(extensions, i);
      found = entry && CFGetTypeID(entry) == CFStringGetTypeID() &&
              CFStringCompareWithOptions(path, static_cast<CFStringRef>(entry), ranges.extension,
                                         kCFCompareCaseInsensitive) == kCFCompareEqualTo;
    }
    if (!found) return false;
  }
  if (extensionCount == 0 && kind != 0) {
    conditions = true;
    if (!SmartGroupFileIsOfKind(path, kind)) return false;
  }
  return conditions;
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
  // Loose file objects that match join, in the table's order. The members
  // are looked up in a set: a group may hold most of the desktop.
  std::unordered_set<const void *> members;
  for (CFIndex i = 0; i < GetObjectCount(); ++i) members.insert(SmartMember(GetObjects()->GetValue(i)));
  TArray *table = desktop->GetObjectTable();
  TObjectArray *objects = table ? TObjectArray::Create(table) : nullptr;
  TPreferenceHandler *prefs = TApplication::Prefs();
  const bool moveAnimations = prefs && prefs->GetBooleanValue("FolderMoveAnimations");
  for (CFIndex i = 0; objects && i < objects->Count(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(SmartMember(objects->GetValue(i)));
    // The query first: asking for a group or a container walks the table.
    if (!file || members.count(static_cast<TDesktopObject *>(file)) || !AcceptsFile(file->GetPath()) ||
        file->IsGrouped() || file->IsContained())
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
