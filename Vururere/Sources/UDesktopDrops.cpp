// What the desktop does with files and content dropped onto it: files are
// moved (or copied) into its folder by the desktop's operation lists and
// appear where they were dropped; names already taken go to the
// name-conflict window first; content becomes a new file. While disk
// operations are off, only moves of free names run.

#include <AppKit/NSCursor.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>


#include <cstdio>
#include <vector>

#include "Application.h"
#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "Globals.h"
#include "NSPasteboardUtilities.h"
#include "TPreferencesUnit.h"
#include "TReplaceWindowController.h"
#include "UClippingObject.h"
#include "UDesktop.h"
#include "USmartGroupObject.h"
#include "UDesktopFileOperationList.h"
#include "UFileOperation.h"
#include "UFileSystemObject.h"
#include "UScreen.h"
#include "UWebObject.h"

namespace {

// The registered class of that name when it is a kind of desktop object; nil
// while the program has none.
const TObjectClass *RegisteredClass(const char *name) {
  // The registration check comes before the lookup, so an unknown name gives nullptr; callers test
  // the pointer and skip their class check when it is null.
  if (!TObjectUnit::ClassRegistered(name)) return nullptr;
  return TObjectUnit::FindClass(name);
}

// The cast is unchecked, so the array must hold CFString paths. The result is borrowed from the
// array and must not be released by the caller.
CFStringRef PathAt(TArray *paths, CFIndex index) { return static_cast<CFStringRef>(paths->GetValue(index)); }

CFStringRef CFPath(NSObject *object) { return object ? static_cast<CFStringRef>(object->cfType()) : nullptr; }

// Something is at the path, a dangling link included.
bool ItemExists(CFStringRef path) {
  // A null path, or one whose file-system form does not fit the 4096-byte buffer with its
  // terminator, is reported as not there.
  char buffer[4096];
  return path && CFStringGetFileSystemRepresentation(path, buffer, sizeof buffer) && CFFileEntryExists(buffer);
}

}  // namespace

namespace DesktopDropNames {

bool IsSafeName(CFStringRef name) {
  // The null test must come first, because the CFString calls after it need a real string.
  if (!name || CFStringGetLength(name) == 0) return false;
  // Both comparisons are against the whole name, so ".profile" and "..b" get past this test while
  // "." and ".." are refused.
  if (CFStringCompare(name, CFSTR("."), 0) == kCFCompareEqualTo ||
      CFStringCompare(name, CFSTR(".."), 0) == kCFCompareEqualTo)
    return false;
  // CFStringFind gives a range of length 0 when nothing matches. A name such as "a/b" gives length
  // 1 and is refused, since appended to the folder's path it would point into a subfolder.
  return !CFStringFind(name, CFSTR("/"), 0).length && !CFStringFind(name, CFSTR("\0"), 0).length;
}

// Returns the path of the file URL the item carries, or nullptr. An item without such a URL
// returns quietly; one whose URL fails a test is also logged, so the log tells a refusal from a
// mere absence.
NSString *DroppedFilePath(const NSPasteboardItem *item) {
  NSString *text = item ? item->stringForType(NSString::fromCF(kUTTypeFileURL)) : nullptr;
  if (!text) return nullptr;
  NSURL *url = NSURL::URLWithString(text);
  NSString *scheme = url ? url->scheme() : nullptr;
  NSString *host = url ? url->host() : nullptr;
  NSString *path = url ? url->path() : nullptr;
  const bool local = host == nullptr || host->length() == 0 || host->isEqualToString(NSString::stringWithUTF8String("localhost"));
  // The length test turns down "/" itself, so the root of the file system is not taken as a
  // dropped file.
  bool clean = path && path->length() > 1 && path->hasPrefix(NSString::stringWithUTF8String("/"));
  if (clean) {
    NSArray *components = path->pathComponents();
    // Whole components are compared, not substrings: "/a/../b" is refused, while a file named
    // "..b" stays acceptable.
    for (NSUInteger i = 0; components && i < components->count(); ++i) {
      auto *component = static_cast<NSString *>(components->objectAtIndex(i));
      if (component->isEqualToString(NSString::stringWithUTF8String("..")) || component->isEqualToString(NSString::stringWithUTF8String("."))) clean = false;
    }
  }
  // The scheme is compared without regard to case, so "FILE:" passes too. The null test before it
  // guards the call on scheme.
  if (!scheme || scheme->caseInsensitiveCompare(NSString::stringWithUTF8String("file")) != NSOrderedSame || !local || !clean) {
    diagnostics::WarningFormat("refused the dropped item \"%s\": not a plain local file URL", text->UTF8String());
    return nullptr;
  }
  return path;
}

}  // namespace DesktopDropNames

// ---- Drag operations --------------------------------------------------------------------------

uint32_t TDesktop::DragOperationForPasteboard(NSPasteboard *pasteboard) {
  const uint32_t shared = uint32_t(Globals::DragOperationForPasteboardAndDestination(pasteboard, GetFolder()));
  bool ownFileObjects = false;
  const TObjectClass *smartGroup = RegisteredClass("TSmartGroupObject");
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    // One smart group is enough to refuse the whole drag, even when the items before it were
    // ordinary file objects.
    if ((smartGroup && TDesktopPasteboardItemUtilities::containsObjectTypeOfClass(item, *smartGroup)) ||
        NSPasteboardSmartGroupUtilities::containsSmartGroupObject(item)) {
      NSCursor::operationNotAllowedCursor()->set();
      return 0;
    }
    TObject *object = nullptr;
    // An item without a desktop object pointer comes from elsewhere; it is skipped and leaves
    // ownFileObjects as it was.
    if (!NSPasteboardItemCommonTypes::getPointer(item, &object, Globals::kDesktopObjectPasteboardType)) continue;
    auto *file = dynamic_cast<TFileSystemObject *>(object);
    // The cast also gives null for a null pointer or a desktop object that is not a file. Such an
    // item, or a file still busy with an operation, settles the answer for the whole drag at once.
    if (!file || file->IsPerformingOperation()) return 4;
    ownFileObjects = true;
  }
  // A single own file object among the items is enough to bypass this writability test and the
  // moveable-files test further down.
  if (!ownFileObjects && !IsWriteable()) return 0;
  if (const TObjectClass *device = RegisteredClass("TDeviceObject"))
    if (TDesktopPasteboardUtilities::containsObjectTypeOfClass(pasteboard, *device, this)) return 4;
  // Reached when no item is an own file object: a pasteboard without moveable files gets 1 instead
  // of the shared answer.
  if (!ownFileObjects && !Globals::PasteboardContainsMoveableFiles(pasteboard)) return 1;
  return shared;
}

// Starts a fresh list before handing over to the screen, because AddObjectToDragOperation appends
// to it while the drop is carried out. Created later, it would miss those objects; not replaced,
// it would still hold those of the drop before.
bool TDesktop::PerformDragOperation(NSDraggingInfo *info) {
  TObjectUnit::ReleaseObject(previousDropObjects_);
  previousDropObjects_ = TObjectArray::Create();
  auto *screen = dynamic_cast<TScreen *>(GetScreen());
  return screen && screen->PerformDrop(info);
}

void TDesktop::ClearPreviousDragOperationObjects() { TObjectUnit::ReleaseObject(previousDropObjects_); }

// The array stays the desktop's own: the next drop releases and replaces it, so a caller that
// needs it longer must retain it.
TObjectArray *TDesktop::GetObjectsFromPreviousDragOperation() { return previousDropObjects_; }

// Null objects are ignored, so callers can pass the result of a creation that failed. Without a
// current list nothing is recorded.
void TDesktop::AddObjectToDragOperation(TDesktopObjectProtocol *object) {
  if (object && previousDropObjects_) previousDropObjects_->AppendValue(object);
}

void TDesktop::AddPromisedFilesForDragOperation(NSArray *names, CGPoint location) {
  TScreenProtocol *screen = GetScreen();
  std::vector<TDesktopObject *> placed;
  // A null screen or null names skips the loop, and nothing is placed.
  for (NSUInteger i = 0; screen && names && i < names->count(); ++i) {
    CFStringRef name = CFPath(names->objectAtIndex(i));
    // The source names the file it writes into the folder: one plain name only.
    if (!DesktopDropNames::IsSafeName(name)) {
      diagnostics::WarningFormat("refused the promised file name \"%s\"",
                                 name ? NSString::fromCF(name)->UTF8String() : "");
      continue;
    }
    // The source may have written the file while the drop waited for it, and
    // the folder's watch made its object at a free cell meanwhile (a busy
    // machine): that object is the one dropped.
    NSString *path = NSString::fromCF(GetFolderPath())->stringByAppendingPathComponent(NSString::fromCF(name));
    TFileSystemObject *object = dynamic_cast<TFileSystemObject *>(FindObject(path->cf()));
    // Creating a second object for a path that already has one would show the same file twice, so
    // this runs just when the lookup found none.
    if (!object) object = TFileSystemObject::FileWithPromisedName(name, GetFolderPath(), screen, false);
    if (!object) continue;
    object->AdjustFrame();
    // Every file of the drop is sent to the same point. With three names, the second and third
    // land on the first and are separated by the MoveClearOfOthers call, which therefore has to
    // come after this one.
    object->MoveToDropLocation(location);
    // As every object dropped: over another, in the clear cell nearest.
    object->MoveClearOfOthers(false);
    AddObjectToDragOperation(object);
    placed.push_back(object);
  }
  // Scrolling waits until the loop is done so that the whole group is considered in its final
  // cells, not each file in turn.
  TDesktopObject::ScrollIntoView(placed);
}

// For callers that do not need the reason: a refused content looks to them like any other null
// result.
TDesktopObjectProtocol *TDesktop::NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised) {
  ContentRefusal refusal = kContentAccepted;
  return NewObjectWithPasteboardItem(item, promised, refusal);
}

// A null result has several meanings. With promised true, the content is still to be delivered;
// with refusal set, it was turned down; with neither, there were no usable attributes, the type
// was not handled, or creating the file failed.
TDesktopObjectProtocol *TDesktop::NewObjectWithPasteboardItem(NSPasteboardItem *item, bool &promised,
                                                              ContentRefusal &refusal) {
  using namespace FileCreationUtilities;
  // Both outputs are reset before the first return, so a caller reusing its variables over several
  // items does not see the values of the previous one.
  promised = false;
  refusal = kContentAccepted;
  NSMutableDictionary *attributes = FileCreationAttributesForPasteboardItem(item);
  if (!attributes || attributes->count() == 0) return nullptr;
  auto *promisedContent = static_cast<NSNumber *>(attributes->objectForKey(KFILECREATIONKEYPROMISEDCONTENT));
  // Promised content is sorted out before the refusal test, as there is nothing to create from it
  // yet.
  if (promisedContent && promisedContent->boolValue()) {
    promised = true;
    return nullptr;
  }
  refusal = RefusalOfContent(attributes);
  if (refusal != kContentAccepted) return nullptr;
  auto *type = static_cast<NSNumber *>(attributes->objectForKey(KFILECREATIONKEYTYPE));
  // Both helpers give null for an absent key and cast without checking, so each key must be asked
  // for with the helper that fits its stored type.
  auto text = [&](NSString *key) { return static_cast<NSString *>(attributes->objectForKey(key)); };
  auto data = [&](NSString *key) { return static_cast<NSData *>(attributes->objectForKey(key)); };
  TFileSystemObject *object = nullptr;
  switch (type ? type->intValue() : 0) {
    case kFileCreationText:
      object = NewClipping(text(KFILECREATIONKEYPLAINTEXT), data(KFILECREATIONKEYRICHTEXT), nullptr,
                           text(KFILECREATIONKEYFILENAME));
      break;
    case kFileCreationImage:
      object = NewFile(data(KFILECREATIONKEYDATA), text(KFILECREATIONKEYFILENAME), text(KFILECREATIONKEYEXTENSION));
      break;
    case kFileCreationWebAddress:
      object = NewURL(text(KFILECREATIONKEYURL), text(KFILECREATIONKEYFILENAME));
      break;
    default:
      break;
  }
  // Object is still null after the default case or a failed creation; AddObjectToDragOperation
  // ignores that.
  AddObjectToDragOperation(object);
  return object;
}

// ---- New files from content -------------------------------------------------------------------

TDesktop::ContentRefusal TDesktop::RefusalOfContent(NSDictionary *attributes) {
  using namespace FileCreationUtilities;
  auto *type = attributes ? static_cast<NSNumber *>(attributes->objectForKey(KFILECREATIONKEYTYPE)) : nullptr;
  auto text = [&](NSString *key) { return static_cast<NSString *>(attributes->objectForKey(key)); };
  switch (type ? type->intValue() : 0) {
    case kFileCreationText:
      // Too large a text is refused before anything is written (the
      // clipping's own refusal would be an alert).
      if (!ClippingFits(text(KFILECREATIONKEYPLAINTEXT),
                        static_cast<NSData *>(attributes->objectForKey(KFILECREATIONKEYRICHTEXT)))) {
        diagnostics::Warning("refused a text too large for a clipping");
        return kContentTooLarge;
      }
      return kContentAccepted;
    case kFileCreationWebAddress:
      // A web location is opened by a browser: only addresses for one.
      if (!FileCreationUtilities::IsOpenableWebAddress(text(KFILECREATIONKEYURL))) {
        // The precision limits the logged address to 200 bytes, and a missing address is logged as
        // an empty string because UTF8String cannot be called on null.
        diagnostics::WarningFormat("refused the address \"%.200s\": not a web address",
                                   text(KFILECREATIONKEYURL) ? text(KFILECREATIONKEYURL)->UTF8String() : "");
        return kContentNoWebAddress;
      }
      return kContentAccepted;
    default:
      return kContentAccepted;
  }
}

// The common last step of NewClipping, NewURL and NewFile, which pass the created file's path
// straight in; a null path from a failed creation ends here with a null result.
TFileSystemObject *TDesktop::PlaceNewFile(NSString *path, const TObjectClass &kind) {
  TScreenProtocol *screen = GetScreen();
  if (!path || !screen) return nullptr;
  TFileSystemObject *object = TFileSystemObject::CreateOfClass(kind, path->cf(), screen);
  if (!object) return nullptr;
  // The creation reference is given to the autorelease pool, so the returned object is not owned
  // by the caller.
  object->Autorelease();
  ArrangeNewObject(object);
  // The old selection is cleared before the new object is added; the other way round, the new
  // object would be deselected as well.
  screen->ClearSelection();
  object->AddToSelection();
  SetDirty(true);
  return object;
}

TFileSystemObject *TDesktop::NewClipping(NSString *plainText, NSData *richText, NSData *other, NSString *fileName) {
  if (!IsFolderFound()) return nullptr;
  return PlaceNewFile(FileCreationUtilities::CreateNewClipping(GetFolder(), plainText, richText, other, fileName),
                      TClippingObject::StaticClass());
}

// A null address is turned away before CreateNewURL runs, so no file is begun for it. NewFile does
// the same with null data.
TFileSystemObject *TDesktop::NewURL(NSString *address, NSString *fileName) {
  if (!IsFolderFound() || !address) return nullptr;
  return PlaceNewFile(FileCreationUtilities::CreateNewURL(GetFolder(), address, fileName), TWebObject::StaticClass());
}

TFileSystemObject *TDesktop::NewFile(NSData *data, NSString *fileName, NSString *extension) {
  if (!IsFolderFound() || !data) return nullptr;
  return PlaceNewFile(FileCreationUtilities::CreateNewFile(GetFolder(), data, fileName, extension),
                      TFileSystemObject::StaticClass());
}

// ---- Moving and copying files in --------------------------------------------------------------

bool TDesktop::AddFile(CFStringRef path) {
  if (!path) return false;
  TTypeArray *paths = TTypeArray::Create();
  paths->AppendValue(path);
  const bool added = AddFiles(paths, false, CGPointMake(0, 0));
  paths->Release();
  return added;
}

// Sorts the paths into free and taken names, then either runs an operation list at once or leaves
// everything to the conflict window. True means the work was handed on, not that files have
// arrived; false means there was nothing to do or the drop was blocked.
bool TDesktop::AddFiles(TArray *paths, bool copy, CGPoint dropPoint) {
  if (!IsFolderFound() || !paths) return false;
  NSMutableArray *conflicts = NSMutableArray::array();
  NSMutableArray *fresh = NSMutableArray::array();
  NSString *folder = NSString::fromCF(GetFolderPath());
  for (CFIndex i = 0; i < paths->Count(); ++i) {
    NSString *path = NSString::fromCF(PathAt(paths, i));
    if (!path) continue;
    // Just the last component counts: "/A/x.txt" dropped on folder "/D" is tested as "/D/x.txt".
    NSString *target = folder->stringByAppendingPathComponent(path->lastPathComponent());
    // An item already in the folder is neither moved onto itself nor copied over itself.
    if (!copy && target->isEqualToString(path)) continue;
    if (ItemExists(target->cf()))
      conflicts->addObject(path);
    else
      fresh->addObject(path);
  }
  // Reached with both arrays empty when, for example, each moved item already lies in the folder.
  // Returning here avoids running an empty list and playing the sound.
  if (conflicts->count() == 0 && fresh->count() == 0) return false;
  // The block covers the drop as a whole: with disk operations off, two free names and one taken
  // name move nothing, whereas the two free names alone would be moved.
  if (Globals::DiskOperationsDisabled() && (conflicts->count() > 0 || copy)) {
    diagnostics::Output("block replacing or copy operations");
    return false;
  }
  if (conflicts->count() > 0) {
    TReplaceWindowController *window = TReplaceWindowController::CreateWithSources(conflicts, folder);
    // The free names wait along with the conflicts. They come back as addFiles in the handler, so
    // no file of a mixed drop is moved before the window is answered.
    window->setAddFiles(fresh);
    // The handlers are named by string, so renaming HandleCopyOperationReplaced or
    // HandleMoveOperationReplaced means changing the text here too; the compiler will not notice a
    // mismatch.
    window->setReplaceAction(TResponder::DefineAction(
        copy ? ShortString("HandleCopyOperationReplaced") : ShortString("HandleMoveOperationReplaced"), this));
    window->setDropLocation(dropPoint);
    // Merging is offered for copies alone because HandleCopyOperationReplaced reads
    // mergeDirectories and HandleMoveOperationReplaced does not.
    window->setAllowMerging(copy);
  } else {
    // The two list classes are different pointer types, so one arm is cast to the base class to
    // give the conditional a common type.
    TDiskOperationList *list = copy ? static_cast<TDiskOperationList *>(TDesktopCopyFileOperationList::Create(this))
                                    : TDesktopMoveFileOperationList::Create(this);
    const FSRef into = GetFolder();
    for (NSUInteger i = 0; i < fresh->count(); ++i) {
      FSRef source;
      // A source that can no longer be resolved is left out, and the remaining ones still go
      // ahead.
      if (!FSUtilities::FSGetPathRef(CFPath(fresh->objectAtIndex(i)), source)) continue;
      TFileOperation *operation = copy ? static_cast<TFileOperation *>(TCopyFileOperation::Create(source, into))
                                       : TMoveFileOperation::Create(source, into);
      list->AppendOperation(operation);
      // Gives up the reference from Create; from here on the list is what keeps the operation.
      operation->Release();
    }
    // The location is set before Run so that it is known when the list begins to work.
    list->SetDropLocation(dropPoint);
    list->Run();
    list->Release();
  }
  // Shared by both branches, so the sound also plays when just the conflict window was opened.
  Globals::PlaySound("copy");
  return true;
}

namespace {

// Appends to the list an operation of the kind for each path into the folder.
template <class Make> void AppendEach(TFileOperationList *list, TTypeArray *paths, const FSRef &into, Make make) {
  for (CFIndex i = 0; paths && i < paths->Count(); ++i) {
    FSRef source;
    if (!FSUtilities::FSGetPathRef(static_cast<CFStringRef>(paths->GetValue(i)), source)) continue;
    TFileOperation *operation = make(source, into);
    list->AppendOperation(operation);
    operation->Release();
  }
}

}  // namespace

// Carries out the window's answer for a move. All groups go into one list, in the order free
// names, replacements, duplicates, so they run as one job with one drop location.
void TDesktop::HandleMoveOperationReplaced(ReplaceFileInfo *info) {
  if (!info || !IsFolderFound()) return;
  const FSRef into = GetFolder();
  TDesktopMoveFileOperationList *list = TDesktopMoveFileOperationList::Create(this);
  AppendEach(list, info->addFiles, into,
             [](const FSRef &s, const FSRef &d) -> TFileOperation * { return TMoveFileOperation::Create(s, d); });
  AppendEach(list, info->replaceFiles, into, [](const FSRef &s, const FSRef &d) -> TFileOperation * {
    TMoveFileOperation *move = TMoveFileOperation::Create(s, d);
    // Overwriting is switched on for this group alone; the files in addFiles had free names when
    // AddFiles sorted them and get plain moves.
    move->SetOverwrite(true);
    return move;
  });
  AppendEach(list, info->duplicateFiles, into,
             [](const FSRef &s, const FSRef &d) -> TFileOperation * { return TDuplicateFileOperation::Create(s, d); });
  list->SetDropLocation(info->dropLocation);
  list->Run();
  list->Release();
}

// The copying counterpart of HandleMoveOperationReplaced, with one more group: directories to be
// merged with those already in the folder.
void TDesktop::HandleCopyOperationReplaced(ReplaceFileInfo *info) {
  if (!info || !IsFolderFound()) return;
  const FSRef into = GetFolder();
  TDesktopCopyFileOperationList *list = TDesktopCopyFileOperationList::Create(this);
  AppendEach(list, info->addFiles, into,
             [](const FSRef &s, const FSRef &d) -> TFileOperation * { return TCopyFileOperation::Create(s, d); });
  AppendEach(list, info->replaceFiles, into, [](const FSRef &s, const FSRef &d) -> TFileOperation * {
    TCopyFileOperation *copy = TCopyFileOperation::Create(s, d);
    copy->SetOverwrite(true);
    return copy;
  });
  AppendEach(list, info->duplicateFiles, into,
             [](const FSRef &s, const FSRef &d) -> TFileOperation * { return TDuplicateFileOperation::Create(s, d); });
  AppendEach(list, info->mergeDirectories, into,
             [](const FSRef &s, const FSRef &d) -> TFileOperation * { return TMergeFileOperation::Create(s, d); });
  list->SetDropLocation(info->dropLocation);
  list->Run();
  list->Release();
}

// Collects duplicates in one list that is kept in duplicateList_ across calls. A second request
// during a running one joins that list instead of starting another, and
// HandleFileOperationListCompleted ends its life.
bool TDesktop::DuplicateFiles(TArray *paths, CGPoint point, bool addCopySuffix) {
  if (!IsFolderFound() || !paths) return false;
  if (Globals::DiskOperationsDisabled()) {
    diagnostics::Output("block duplicate operations");
    return false;
  }
  if (!duplicateList_) {
    duplicateList_ = TDesktopDuplicateFileOperationList::Create(this);
    // Being the delegate is what lets the desktop learn of the end of the list and release it.
    duplicateList_->SetDelegate(this, false);
    // The selection mode is chosen when the list is created. A later call that joins the list does
    // not change it, though its own operations still follow its addCopySuffix below.
    if (addCopySuffix) duplicateList_->SetSelectionMode(1);
  }
  const FSRef into = GetFolder();
  for (CFIndex i = 0; i < paths->Count(); ++i) {
    FSRef source;
    if (!FSUtilities::FSGetPathRef(PathAt(paths, i), source)) continue;
    TDuplicateFileOperation *operation = TDuplicateFileOperation::Create(source, into);
    operation->SetAppendCopySuffix(addCopySuffix);
    duplicateList_->AppendOperation(operation);
    operation->Release();
  }
  // This replaces the location given by an earlier call if the list is still in use.
  duplicateList_->SetDropLocation(point);
  // A list already under way has to be told of the operations just appended, while a new one has
  // to be started. Nothing touches duplicateList_ afterwards, as the completion handler sets it to
  // null.
  if (duplicateList_->IsRunning())
    duplicateList_->Reload();
  else
    duplicateList_->Run();
  return true;
}

void TDesktop::HandleFileOperationListCompleted(TFileOperationList *list, bool) {
  // Other lists are left alone: AddFiles and the two replace handlers give up their own reference
  // right after Run, so releasing here would be one too many.
  if (list && list == duplicateList_) {
    // The field is cleared before the release, so it does not point to a list that may be gone,
    // and the next DuplicateFiles call creates a new one.
    duplicateList_ = nullptr;
    list->Release();
  }
}

void TDesktop::HandleFileOperationListChanged(TFileOperationList *) {}

void TDesktop::DeleteFileForOperation(TFileOperationProtocol *operation) {
  CFStringRef path = operation ? operation->GetPromisedDestinationPath() : nullptr;
  if (!path) return;
  auto *object = dynamic_cast<TFileSystemObject *>(FindObject(path));
  // Only the stand-in of an item that never arrived goes; a file at the path
  // is never deleted here: it may be the user's own (a name taken meanwhile,
  // or an item that did arrive), and the folder's listing shows it.
  if (object && !ItemExists(path)) {
    object->RemoveAfterDelay(0);
  } else if (object) {
    object->SetPerformingOperation(false);
    object->SetCopying(false);
  }
  // Runs even when no object was found for the path, but not when the operation had no path.
  Update(0.0);
}

TDesktopObjectProtocol *TDesktop::FindObjectForOperation(TFileOperationProtocol *operation) {
  CFStringRef path = operation ? operation->GetPromisedDestinationPath() : nullptr;
  return path ? FindObject(path) : nullptr;
}

// Finds an object by where its file is coming from, not by its path in the folder. The layer is
// searched from index 0 and the first match is returned; the comparison is exact, including case.
TDesktopObjectProtocol *TDesktop::FindObjectWithPromisedSource(CFStringRef source) {
  TSpriteLayer *layer = GetLayer();
  if (!layer || !source) return nullptr;
  for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i) {
    auto *object = dynamic_cast<TFileSystemObject *>(layer->GetSpriteAtIndex(i));
    // Sprites that are not file objects, and files without a promised source, are passed over
    // first, since CFStringCompare needs two real strings.
    if (object && object->GetPromisedSource() &&
        CFStringCompare(object->GetPromisedSource(), source, 0) == kCFCompareEqualTo)
      return object;
  }
  return nullptr;
}
