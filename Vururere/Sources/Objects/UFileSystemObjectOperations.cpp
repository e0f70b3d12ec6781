// What a file object does to its file from its menu (moving it to the trash,
// deleting, duplicating, aliasing, copying it to the clipboard, showing an
// alias's original, labelling it) and how it shows a file operation that
// fills it: a caption with the bytes copied and a progress bar in its label.

#include "UFileSystemObject.h"
#include "UDesktopFileOperationList.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "CGUtilities.h"
#include "CocoaUtilities.h"
#include "FSUtilities.h"
#include "Globals.h"
#include "TArrayUnit.h"
#include "UCompressor.h"
#include "UFileOperation.h"
#include "UProtocols.h"

namespace {

// The result is a reference, so the fallback for a null item has to be static to outlive the call.
const std::string &ActionName(const NSMenuItem *item) {
  static const std::string none;
  return item ? item->action().name() : none;
}

// The extra retain is balanced by the autorelease: the caller gets a string it must not release,
// valid until the current pool drains. Null stays null.
CFStringRef Autoreleased(NSString *string) {
  return string ? static_cast<CFStringRef>(TObjectUnit::CFAutorelease(CFRetain(string->cf()))) : nullptr;
}

// A missing notification, a missing key or a value that is not a number all give 0, which
// GetCaption and HandleDrawLabel read as "not known yet". The number is read as a signed 64-bit
// value into storage of the same size.
uint64_t UInt64Value(TNotification *notification, const char *key) {
  auto number = notification ? static_cast<CFNumberRef>(notification->GetValue(key)) : nullptr;
  uint64_t value = 0;
  if (number && CFGetTypeID(number) == CFNumberGetTypeID()) CFNumberGetValue(number, kCFNumberSInt64Type, &value);
  return value;
}

}  // namespace

// ---- Whether the file can be worked on ----------------------------------------------------

bool TFileSystemObject::IsEditable() {
  // A file that an operation is filling or moving cannot be edited, even if it already exists on
  // disk.
  if (copying_ || performingOperation_) return false;
  return !busy_ && Exists();
}

// Looser than IsEditable: a file still being copied in may be deleted, because HandleWillDelete
// takes its operation off the queue first.
bool TFileSystemObject::IsDeletable() { return !busy_ && Exists(); }

bool TFileSystemObject::ValidateMenuItem(NSMenuItem *item) {
  const std::string &action = ActionName(item);
  // A plain file cannot be ejected, so the item is hidden as well as disabled.
  if (action == "eject:") {
    item->setHidden(true);
    return false;
  }
  if (action == "moveToTrash:") return IsDeletable();
  return Exists();
}

// The inherited class sees the command first. The selector's name then picks at most one branch,
// and names not listed here do nothing further.
void TFileSystemObject::ProcessMenuCommand(NSMenuItem *item) {
  inherited::ProcessMenuCommand(item);
  const std::string &command = ActionName(item);
  if (command == "compress:") {
    Compress();
  } else if (command == "duplicate:") {
    Duplicate();
  } else if (command == "makeAlias:") {
    MakeAlias();
  } else if (command == "showOriginal:") {
    ShowOriginal();
  } else if (command == "moveToTrash:") {
    Delete();
  } else if (command == "getFileInfo:") {
    OpenInfoWindow();
  }
}

// ---- Trash and deletion --------------------------------------------------------------------

void TFileSystemObject::HandleWillDelete() {
  // The queue drops the operation that fills or handles the file.
  if (!(copying_ || performingOperation_) || !path_) return;
  // The queue recognises the operation by the file's path, carried in the dictionary. Our
  // reference to the dictionary is dropped after posting.
  TTypeDictionary *info = TTypeDictionary::Create();
  info->SetValue(CFSTR("path"), path_);
  TResponder::PostNotification(ShortString(FileOperationNotifications::kDequeue), nullptr, info);
  info->Release();
}

void TFileSystemObject::Delete() {
  // Checked before HandleWillDelete, so a refused deletion does not cost the file its running
  // operation.
  if (!IsDeletable()) return;
  // Returns once a dropped operation's transfer has stopped: nothing writes
  // the file while it goes to the trash.
  HandleWillDelete();
  // On the trash's worker, as the selection goes (the sound, the update and
  // a failure's alert follow when it is done).
  TTypeArray *paths = TTypeArray::Create();
  paths->AppendValue(path_);
  TDesktopTrashFileOperationList::TrashPaths(GetDesktop(), paths);
  paths->Release();
}

// Removes the file on the spot, without the trash. The object leaves the desktop only after the
// file is gone; on failure it stays, and the reason goes to the log.
void TFileSystemObject::DeleteImmediately() {
  if (!IsDeletable()) return;
  HandleWillDelete();
  NSError *error = nullptr;
  if (NSFileManager::defaultManager()->removeItemAtPathError(NSString::fromCF(path_), &error)) {
    Remove();
    return;
  }
  diagnostics::OutputFormat("%s.DeleteImmediately: %s", ClassName().str().c_str(),
                            error ? error->localizedDescription()->UTF8String() : "the file could not be removed");
}

// ---- Copies of the file --------------------------------------------------------------------

void TFileSystemObject::Duplicate() {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop || !path_) return;
  TTypeArray *paths = TTypeArray::Create();
  paths->AppendValue(path_);
  // The desktop does the copying; this object supplies its path and the origin of the cell found
  // nearest to it.
  desktop->DuplicateFiles(paths, desktop->FindNearestCellForObject(this).origin, true);
  paths->Release();
}

void TFileSystemObject::Compress() {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop || !desktop->GetFolderPath() || !path_) return;
  // The compressor is given the desktop's folder, not the file's own, so a desktop without a
  // folder compresses nothing.
  TCompressor *compressor = TCompressor::Create(path_, desktop->GetFolderPath());
  compressor->Run();
  compressor->Release();
}

void TFileSystemObject::MakeAlias() {
  if (!Exists()) return;
  // An alias here is a symbolic link beside the file, named after it.
  const NSString *path = NSString::fromCF(path_);
  // The suffix follows the whole path, extension included: /a/Report.pdf gives /a/Report.pdf
  // alias. If that name is taken the link is not created and the error is shown.
  NSString *aliasPath = NSString::stringWithFormat("%@ alias", path);
  NSError *error = nullptr;
  if (!NSFileManager::defaultManager()->createSymbolicLinkAtPathWithDestinationPathError(aliasPath, path, &error)) {
    if (error) NSAlert::alertWithError(error)->runModal();
    return;
  }
  if (TDesktopProtocol *desktop = GetDesktop()) desktop->Update();
}

void TFileSystemObject::CopyToClipboard() {
  NSPasteboard *board = NSPasteboard::generalPasteboard();
  // The pasteboard must be cleared before writeObjects, which adds to contents the caller has just
  // taken over. The items are the same ones a drag would carry.
  board->clearContents();
  NSMutableArray *items = NSMutableArray::array();
  HandleAddDragPasteboardItems(items);
  board->writeObjects(items);
}

void TFileSystemObject::ShowOriginal() {
  if (!IsAlias()) return;
  // The resolved path is owned here and released at the end. An alias whose target is gone may
  // still resolve to a path, so existence is checked before revealing it.
  CFStringRef resolved = CopyResolvedPath();
  if (!resolved) return;
  const FSRef target = CocoaUtilities::FSGetPathRef(resolved);
  if (FSUtilities::FSRefExists(target)) FSUtilities::FSReveal(target);
  CFRelease(resolved);
}

// Reads the Finder information, changes the label bits and writes it back, so the file's other
// flags survive. The range check comes first because a larger number would spill into neighbouring
// bits.
bool TFileSystemObject::SetFinderLabel(int32_t label) {
  const FSRef ref = GetFileRef();
  FSCatalogInfo info;
  if (label < 0 || label > 7 || FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  // The label sits in bits 1 to 3 of this byte, the kColor mask 0x0E. With the byte at 0x45 (label
  // 2) and a new label 6: 0x45 without the mask is 0x41, 6 shifted is 0x0C, and the result is
  // 0x4D.
  info.finderInfo[9] = UInt8((info.finderInfo[9] & ~kColor) | (label << 1));
  if (FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info) != noErr) return false;
  // The remembered label changes only after the disk has taken it, because HasLabel relies on this
  // field instead of reading the file.
  finderLabel_ = label;
  SetNeedsComposite();
  return true;
}

// ---- A file operation filling the file ---------------------------------------------------

bool TFileSystemObject::IsOperationOnFile(TNotification *notification) const {
  // Operation notifications arrive for other files too, so the handlers below ask this first. The
  // paths are compared exactly: letter case and a trailing slash count as differences.
  auto destination = notification ? static_cast<CFStringRef>(notification->GetValue("destination")) : nullptr;
  return destination && path_ && CFGetTypeID(destination) == CFStringGetTypeID() &&
         CFStringCompare(destination, path_, 0) == kCFCompareEqualTo;
}

void TFileSystemObject::HandleOperationQueued(TNotification *notification) {
  if (!IsOperationOnFile(notification)) return;
  // The queue tells of moves too: a file the desktop marked as being moved
  // in shows no copy progress.
  if (performingOperation_ && !copying_) return;
  // No bytes are known at this point, so the caption reads "Waiting" until HandleOperationCopying
  // brings the counts.
  copying_ = true;
  SetNeedsComposite();
}

void TFileSystemObject::HandleOperationCopying(TNotification *notification) {
  if (!IsOperationOnFile(notification)) return;
  // Set again here because the copy may report progress without this object having taken part in
  // the queued step, for instance when it was marked as performing an operation and that handler
  // returned early.
  copying_ = true;
  performingOperation_ = false;
  bytesCompleted_ = UInt64Value(notification, "bytesCompleted");
  totalBytes_ = UInt64Value(notification, "totalBytes");
  SetNeedsComposite();
  UpdateSelectionImage();
}

// A move shows no progress; it only ends the state in which the file counts as being worked on.
void TFileSystemObject::HandleOperationMoving(TNotification *notification) {
  if (IsOperationOnFile(notification)) performingOperation_ = false;
}

// Clears the byte counts along with the flags, so the next operation does not start with the old
// progress. The icon is read again only after completion, when the file has its final content.
void TFileSystemObject::EndOperation(bool reloadIcon) {
  copying_ = false;
  performingOperation_ = false;
  bytesCompleted_ = 0;
  totalBytes_ = 0;
  if (reloadIcon) ReloadIcon();
  SetNeedsComposite();
}

void TFileSystemObject::HandleOperationCompleted(TNotification *notification) {
  if (IsOperationOnFile(notification)) EndOperation(true);
}

void TFileSystemObject::HandleOperationCanceled(TNotification *notification) {
  // An object that was not showing a copy ignores the cancellation.
  if (IsOperationOnFile(notification) && copying_) EndOperation(false);
}

void TFileSystemObject::ObserveFileOperations() {
  using namespace FileOperationNotifications;
  ObserveNotification(kQueued, TMethod(&TFileSystemObject::HandleOperationQueued));
  ObserveNotification(kCopying, TMethod(&TFileSystemObject::HandleOperationCopying));
  ObserveNotification(kMoving, TMethod(&TFileSystemObject::HandleOperationMoving));
  ObserveNotification(kCompleted, TMethod(&TFileSystemObject::HandleOperationCompleted));
  ObserveNotification(kCanceled, TMethod(&TFileSystemObject::HandleOperationCanceled));
}

bool TFileSystemObject::IsShowingCaption() { return copying_ || inherited::IsShowingCaption(); }

// The label as last read (at the start, at each change of the folder, at
// our own choice): drawing reads no file.
bool TFileSystemObject::HasLabel() { return copying_ || finderLabel_ > 0; }

CFStringRef TFileSystemObject::GetCaption() {
  if (!copying_) return nullptr;
  if (bytesCompleted_ > 0 && totalBytes_ > 0)
    return Autoreleased(NSString::stringWithFormat("%@ of %@", Globals::ConvertBytesToHumanReadable(float(bytesCompleted_)),
                                                   Globals::ConvertBytesToHumanReadable(float(totalBytes_))));
  if (bytesCompleted_ > 0)
    return Autoreleased(
        NSString::stringWithFormat("%@ of ???", Globals::ConvertBytesToHumanReadable(float(bytesCompleted_))));
  return CFSTR("Waiting");
}

void TFileSystemObject::HandleDrawLabel(CGContextRef context, CGRect rect) {
  if (!copying_) {
    inherited::HandleDrawLabel(context, rect);
    return;
  }
  // A progress bar: the copied part of the width, inside a white label.
  CGContextSetRGBFillColor(context, 1, 1, 1, 1);
  CGUtilities::CGContextAddRoundedRect(context, rect, 8);
  CGContextFillPath(context);
  if (totalBytes_ > 0) {
    // With 30 of 120 bytes copied done is 0.25, so a label 100 wide gets a bar 25 wide. The limit
    // of 1 keeps the bar inside when more bytes arrive than were announced.
    const double done = std::min(1.0, double(bytesCompleted_) / double(totalBytes_));
    CGRect bar = rect;
    bar.size.width = CGFloat(rect.size.width * done);
    // The two clips combine: the rounded inset shape and the copied width. The gradient still
    // spans the whole rect, so its colours do not shift as the bar grows. Restoring the state
    // afterwards keeps the selection outline from being clipped too.
    CGContextSaveGState(context);
    CGUtilities::CGContextAddRoundedRect(context, CGRectInset(rect, 2, 2), 6);
    CGContextClip(context);
    CGContextClipToRect(context, bar);
    CGUtilities::CGContextDrawRGBGradient(context, false, ATSURGBAlphaColor{0.8, 0.8, 0.8, 1},
                                          ATSURGBAlphaColor{0, 0, 0, 0.5}, rect);
    CGContextRestoreGState(context);
  }
  if (IsSelected()) {
    NSColor *color =
        IsEnabled() ? NSColor::alternateSelectedControlColor() : NSColor::secondarySelectedControlColor();
    CGContextSetStrokeColorWithColor(context, color->CGColor());
    CGContextSetLineWidth(context, 2);
    CGUtilities::CGContextAddRoundedRect(context, rect, 8);
    CGContextStrokePath(context);
  }
}

void TFileSystemObject::HandleDrawCaption(CGContextRef context, CGRect rect) {
  if (GetLabelPosition() == 2) {
    // Beside the icon: the caption starts right of it.
    const CGRect icon = GetIconFrame();
    const CGFloat left = CGRectGetMaxX(icon) + 4;
    // The width is computed before the origin moves, since the right edge depends on both. For a
    // rect from 0 to 200 and an icon ending at 64, left is 68 and the width 128, leaving 4 free at
    // the right.
    rect.size.width = CGRectGetMaxX(rect) - left - 4;
    rect.origin.x = left;
    if (HasLabel()) rect.origin.y += 2;
  }
  inherited::HandleDrawCaption(context, rect);
}

NSMutableDictionary *TFileSystemObject::GetCaptionAttributes() {
  NSMutableDictionary *attributes = inherited::GetCaptionAttributes();
  if (GetLabelPosition() == 2) {
    // The default style is shared and immutable, hence the copy. The dictionary retains it, so our
    // reference is released.
    NSMutableParagraphStyle *style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(NSTextAlignmentLeft);
    attributes->setObjectForKey(style, NSParagraphStyleAttributeName);
    style->release();
  }
  return attributes;
}
