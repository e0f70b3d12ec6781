/*
 * Represents a file or folder as a sprite: picks a class from what lies at the path, keeps title,
 * label and icon in step with the disk, and draws a Quick Look thumbnail or else the icon.
 * ReloadIcon leads to GeneratePreview, which raises a generation number and either asks at once or
 * lets the object wait until it is in sight. A worker queue makes the picture, and
 * HandleLoadedPreview drops it unless generation and icon size still match. The path is set
 * through SetPath, because the cached file reference and the archived form depend on it.
 */
#include "UFileSystemObject.h"

#include <AppKit/NSColor.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFStringStd.h>
#include <Carbon/Folders.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <QuickLook/QuickLook.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <climits>
#include <string>

#include "Application.h"
#include "FSUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCGlobals.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "TTaskUnit.h"
#include "TTimerUnit.h"
#include "UDesktop.h"

TOBJECT_IMPLEMENT(TFileSystemObject);
TOBJECT_REGISTER(TFileSystemObject);

namespace {

// The queue that makes thumbnails, one after another, away from the main
// thread; made and started on first use.
constexpr const char *kPreviewTaskName = "GenerateFileImage";
// Thumbnails are made for icons of at least this width.
constexpr CGFloat kMinimumPreviewIconWidth = 32;

}  // namespace

// One thumbnail to make: the path and the sizes as they were when it was
// asked for, and the object to hand the result to. The object stays alive
// while its request is out and is let go of on the main thread only.
class TFilePreviewRequest : public TResponder {
  TOBJECT_CLASS(TFilePreviewRequest, TResponder)
 public:
  // Takes its own references to the object and the URL, so the worker does not depend on the
  // sprite's current path. The caller owns the request and releases it once a work item holds it.
  static TFilePreviewRequest *Create(TFileSystemObject *object, CFURLRef url, CGSize maxSize, CGSize iconSize,
                                     uint64_t generation) {
    TFilePreviewRequest *request = Create();
    request->object_ = object;
    object->Retain();
    request->url_ = static_cast<CFURLRef>(CFRetain(url));
    request->maxSize_ = maxSize;
    request->iconSize_ = iconSize;
    request->generation_ = generation;
    return request;
  }

  // Worker: the class of the object decides how the thumbnail is made; it
  // reads only the values handed to it.
  void Load(TObject *) {
    // The image waits in image_ for Loaded; if Loaded does not run, Deallocate releases it.
    if (object_) image_ = object_->HandleGeneratePreview(url_, maxSize_);
  }

  // Main thread.
  void Loaded(TObject *) {
    // The field is emptied before the image is passed on, because HandleLoadedPreview takes over
    // the reference. Left in place, it would be released again in Deallocate.
    CGImageRef image = image_;
    image_ = nullptr;
    if (object_) {
      object_->HandleLoadedPreview(generation_, iconSize_, image);
      TObjectUnit::ReleaseObject(object_);
    } else if (image) {
      // With no object to take it, the image still has to be released here.
      CGImageRelease(image);
    }
  }

  void Deallocate() override {
    if (image_) CGImageRelease(image_);
    if (url_) CFRelease(url_);
    // A cancelled request ends wherever its queue lets go of it; the sprite
    // it held goes on the main thread.
    TObject *object = object_;
    object_ = nullptr;
    ReleaseObjectOnMainThread(object);
    inherited::Deallocate();
  }

 private:
  TFileSystemObject *object_ = nullptr;  // retained
  CFURLRef url_ = nullptr;
  // maxSize_ bounds the picture that is made; iconSize_ plays no part in making it and goes back
  // with the result to be compared with the icon size of that moment.
  CGSize maxSize_{0, 0};
  CGSize iconSize_{0, 0};
  // The object's previewGeneration_ at the time of asking; a later GeneratePreview makes it out of
  // date.
  uint64_t generation_ = 0;
  CGImageRef image_ = nullptr;
};

TOBJECT_IMPLEMENT(TFilePreviewRequest);

// ---- TFilePreviewItem -------------------------------------------------------------------

TFilePreviewItem *TFilePreviewItem::allocInitWithObject(TFileSystemObject *object) {
  // The new item belongs to the file object, which releases it in Deallocate. The getters below
  // test for a missing object and answer null then.
  return new TFilePreviewItem(object);
}

TFileSystemObject *TFilePreviewItem::fileObject() const { return fileObject_.Get(); }

// Null as well when nothing stands at the object's path, since GetFileURL checks that first.
NSURL *TFilePreviewItem::previewItemURL() {
  TFileSystemObject *object = fileObject_.Get();
  return object ? object->GetFileURL() : nullptr;
}

NSString *TFilePreviewItem::previewItemTitle() {
  TFileSystemObject *object = fileObject_.Get();
  return object ? NSString::fromCF(object->GetTitle()) : nullptr;
}

// ---- Making objects ----------------------------------------------------------------------

ShortString TFileSystemObject::ClassNameForPath(CFStringRef path) {
  FSRef ref;
  // No path, or a path that leads to no item, gives the plain class.
  if (!path || !FSUtilities::FSGetPathRef(path, ref)) return "TFileSystemObject";
  // One look at the item tells all: an alias is classed by its target; one
  // whose target cannot be found (dangling, or a loop) by itself.
  LSItemInfoRecord info{};
  OSStatus status = LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info);
  if (status == noErr && (info.flags & kLSItemInfoIsAliasFile)) {
    FSRef target = ref;
    Boolean isFolder = false, aliased = false;
    // On success the first record is released and zeroed before the target is looked at, so no
    // flag of the alias itself survives into the decision. If resolving fails, the alias's own
    // record stays in use.
    if (FSResolveAliasFile(&target, true, &isFolder, &aliased) == noErr) {
      if (info.extension) CFRelease(info.extension);
      info = LSItemInfoRecord{};
      status = LSCopyItemInfoForRef(&target, kLSRequestBasicFlagsOnly, &info);
    }
  }
  // The record's extension string belongs to the caller, so it is released whichever way the class
  // is decided.
  if (info.extension) CFRelease(info.extension);
  if (status != noErr) return "TFileSystemObject";
  // Applications are tested first because an application bundle is also a container. After that a
  // container that is no package is a folder, while a document bundle, being both container and
  // package, ends as a plain file object.
  if (info.flags & kLSItemInfoIsApplication) return "TApplicationObject";
  if ((info.flags & kLSItemInfoIsContainer) && !(info.flags & kLSItemInfoIsPackage)) return "TFolderObject";
  return "TFileSystemObject";
}

const TObjectClass &TFileSystemObject::ClassForPath(CFStringRef path) {
  // Falls back to the plain class when the name is not registered or names a class that does not
  // derive from this one, so the caller gets a class that Make can use.
  const ShortString name = ClassNameForPath(path);
  // Kinds whose classes are not part of the program are plain file objects.
  if (TObjectUnit::ClassRegistered(name))
    if (const TObjectClass *cls = TObjectUnit::FindClass(name); cls && cls->InheritsFrom(StaticClass())) return *cls;
  return StaticClass();
}

// Shared by the creating methods. The caller owns the result; FileWithPath and the two promise
// methods autorelease it.
TFileSystemObject *TFileSystemObject::Make(const TObjectClass &cls, CFStringRef path, TScreenProtocol *screen) {
  TObject *made = cls.Allocate();
  auto *object = dynamic_cast<TFileSystemObject *>(made);
  if (!object) {
    // An object of a foreign class is released here, since null is all the caller would see of it.
    if (made) made->Release();
    return nullptr;
  }
  // The path goes in before initialization is requested because Initialize reads the file's state
  // and name through it. The layer comes last, so that HandleLayerChanged has a path from which to
  // load the icon.
  object->SetPath(path);
  object->SetNewFlag(true);
  object->RequestInitialization();
  if (screen)
    if (TSpriteLayer *layer = screen->GetMainLayer()) object->SetLayer(layer);
  return object;
}

TFileSystemObject *TFileSystemObject::Create(CFStringRef path, TScreenProtocol *screen) {
  return Make(StaticClass(), path, screen);
}

TFileSystemObject *TFileSystemObject::CreateOfClass(const TObjectClass &cls, CFStringRef path,
                                                    TScreenProtocol *screen) {
  // A class from outside this family is refused before anything is allocated.
  return cls.InheritsFrom(StaticClass()) ? Make(cls, path, screen) : nullptr;
}

TFileSystemObject *TFileSystemObject::Create(const FSRef &ref, TScreenProtocol *screen) {
  // SetPath makes its own copy, so this one is released afterwards. A reference without a path
  // still yields an object, one whose path is null.
  CFStringRef path = FSUtilities::FSCopyPath(ref);
  TFileSystemObject *object = Make(StaticClass(), path, screen);
  if (path) CFRelease(path);
  return object;
}

// The result is autoreleased; a caller that wants to keep it must retain it.
TFileSystemObject *TFileSystemObject::FileWithPath(CFStringRef path, TScreenProtocol *screen, bool fadeIn) {
  TFileSystemObject *object = Make(ClassForPath(path), path, screen);
  if (!object) return nullptr;
  object->AdjustFrame();
  object->SetNewFlag(true);
  if (fadeIn) object->Fade(true);
  return static_cast<TFileSystemObject *>(object->Autorelease());
}

// For a file that is to appear in the folder under the given name: folder "/a" and name "b.txt"
// give the path "/a/b.txt". The result is autoreleased.
TFileSystemObject *TFileSystemObject::FileWithPromisedName(CFStringRef name, CFStringRef folder,
                                                           TScreenProtocol *screen, bool fadeIn) {
  if (!name || !folder) return nullptr;
  NSString *path = NSString::fromCF(folder)->stringByAppendingPathComponent(NSString::fromCF(name));
  TFileSystemObject *object = Make(ClassForPath(path->cf()), path->cf(), screen);
  if (!object) return nullptr;
  object->SetNewFlag(false);
  object->SetPromised(true);
  // The name is set by hand because ReloadName does nothing while no file stands at the path. The
  // frame is adjusted afterwards so that it is worked out with this title.
  object->SetTitle(name);
  object->AdjustFrame();
  if (fadeIn) object->Fade(true);
  return static_cast<TFileSystemObject *>(object->Autorelease());
}

// Unlike FileWithPromisedName, this keeps the source path and leaves the new flag set. Without a
// destination there is no object; a null source is accepted.
TFileSystemObject *TFileSystemObject::FileWithPromisedDestination(CFStringRef source, CFStringRef destination,
                                                                  TScreenProtocol *screen, bool fadeIn) {
  if (!destination) return nullptr;
  TFileSystemObject *object = Make(ClassForPath(destination), destination, screen);
  if (!object) return nullptr;
  NSString *displayName = NSStringPathUtilities::displayName(NSString::fromCF(destination));
  // The last path component serves as the title when no display name can be had.
  object->SetTitle(displayName ? displayName->cf() : NSString::fromCF(destination)->lastPathComponent()->cf());
  object->SetPromisedSource(source);
  object->SetPromised(true);
  object->AdjustFrame();
  object->SetNewFlag(true);
  if (fadeIn) object->Fade(true);
  return static_cast<TFileSystemObject *>(object->Autorelease());
}

// Does nothing when no thumbnail queue exists yet.
void TFileSystemObject::CancelPreviewOperations() {
  if (TTask *task = TTask::FindTask(kPreviewTaskName)) task->CancelQueue(true);
}

// ---- Life ----------------------------------------------------------------------------------

void TFileSystemObject::Initialize() {
  inherited::Initialize();
  if (!previewItem_) previewItem_ = TFilePreviewItem::allocInitWithObject(this);
  // An object from an archive keeps the mode DecodeData read; any other starts with thumbnails
  // switched on.
  if (!DidInitializeFromArchive()) previewMode_ = true;
  UpdateFileInfo();
  // A title that is already there, such as one from an archive, is left alone.
  if (!GetTitle()) ReloadName();
  RegisterMethod("HandleWillDelete", TMethod(&TFileSystemObject::HandleWillDelete));
  ObserveFileOperations();
}

// Gives back each reference the object owns before the inherited part goes. Fields are nulled as
// they are released, so nothing called later finds a dead pointer in them.
void TFileSystemObject::Deallocate() {
  if (path_) CFRelease(path_);
  path_ = nullptr;
  archivedPath_.clear();
  if (modifiedDate_) CFRelease(modifiedDate_);
  modifiedDate_ = nullptr;
  if (promisedSource_) CFRelease(promisedSource_);
  promisedSource_ = nullptr;
  if (pendingName_) CFRelease(pendingName_);
  pendingName_ = nullptr;
  if (thumbnail_) CGImageRelease(thumbnail_);
  thumbnail_ = nullptr;
  if (previewItem_) previewItem_->release();
  previewItem_ = nullptr;
  if (icon_) ReleaseIconRef(icon_);
  icon_ = nullptr;
  inherited::Deallocate();
}

void TFileSystemObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetBooleanValue("previewMode", previewMode_);
  if (!path_) return;
  const char *home = getenv("HOME");
  // The abbreviated path depends on the home folder as well as on the path, so the cache is
  // rebuilt when HOME differs from the value it was made with. With HOME "/Users/me",
  // "/Users/me/a.txt" is stored as "~/a.txt".
  if (!archivedPath_.stored || archivedPath_.home != (home ? home : "")) {
    archivedPath_.clear();
    NSString *stored = NSString::fromCF(path_)->stringByAbbreviatingWithTildeInPath();
    archivedPath_.home = home ? home : "";
    archivedPath_.stored = CFStringCreateCopy(nullptr, stored->cf());
    const char *bytes = stored->fileSystemRepresentation();
    // Only names whose bytes are not valid UTF-8 get a byte copy, since the string alone could not
    // give those bytes back.
    if (bytes && !NSString::stringWithUTF8String(bytes))
      archivedPath_.bytes = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes), CFIndex(std::strlen(bytes)));
  }
  archiver->SetValue("path", archivedPath_.stored);
  if (archivedPath_.bytes) archiver->SetValue("pathBytes", archivedPath_.bytes);
}

void TFileSystemObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  previewMode_ = archiver->GetBooleanValue("previewMode");
  // An archive without a usable path leaves the object's path as it was. SetPath copies, so the
  // string is released here.
  if (CFStringRef path = CopyArchivedPath(archiver->CFType())) {
    SetPath(path);
    CFRelease(path);
  }
}

// The caller owns the result. The byte form is preferred; the string is used when the bytes are
// absent, of another type, empty, hold a zero or cannot be made into a string.
CFStringRef TFileSystemObject::CopyArchivedPath(CFDictionaryRef archive) {
  if (!archive) return nullptr;
  CFStringRef stored = nullptr;
  CFTypeRef bytes = CFDictionaryGetValue(archive, CFSTR("pathBytes"));
  if (bytes && CFGetTypeID(bytes) == CFDataGetTypeID()) {
    // The bytes as a C string: one that holds a zero names no file.
    auto data = static_cast<CFDataRef>(bytes);
    const std::string text(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
    if (!text.empty() && text.find('\0') == std::string::npos)
      stored = CFStringCreateWithFileSystemRepresentation(nullptr, text.c_str());
  }
  if (!stored) {
    CFTypeRef path = CFDictionaryGetValue(archive, CFSTR("path"));
    // The type is checked because an archive can hold any kind of value under the key.
    if (!path || CFGetTypeID(path) != CFStringGetTypeID()) return nullptr;
    // Retained so that stored is owned whichever way it was found, and the one release below fits
    // both.
    stored = static_cast<CFStringRef>(CFRetain(path));
  }
  // Expansion uses the home folder of the present run: "~/a.txt" read with the home "/Users/you"
  // becomes "/Users/you/a.txt", wherever it was written.
  CFStringRef expanded =
      CFStringHasPrefix(stored, CFSTR("~"))
          ? CFStringCreateCopy(nullptr, NSString::fromCF(stored)->stringByExpandingTildeInPath()->cf())
          : CFStringCreateCopy(nullptr, stored);
  CFRelease(stored);
  return expanded;
}

// ---- The file --------------------------------------------------------------------------------

void TFileSystemObject::SetPath(CFStringRef path) {
  // The copy is made before the old string is released, so passing the object's own path is
  // harmless.
  CFStringRef copy = path ? CFStringCreateCopy(nullptr, path) : nullptr;
  if (path_) CFRelease(path_);
  path_ = copy;
  // Both caches were derived from the old path. An empty fileRefPath_ marks fileRef_ as not
  // usable.
  archivedPath_.clear();
  fileRefPath_.clear();
}

void TFileSystemObject::ArchivedPath::clear() {
  if (stored) CFRelease(stored);
  if (bytes) CFRelease(bytes);
  *this = ArchivedPath();
}

void TFileSystemObject::SetFileRef(const FSRef &ref) {
  CFStringRef path = FSUtilities::FSCopyPath(ref);
  SetPath(path);
  if (path) CFRelease(path);
}

// Gives a zeroed reference when there is no path or no item at it; callers find out through
// FSRefExists or FSReadFileState.
FSRef TFileSystemObject::GetFileRef() const {
  if (!path_) return FSRef{};
  // A kept reference costs one look at the item (whether it is still the
  // one at the path); a new one resolves every folder of the path as well.
  if (!fileRefPath_.empty()) {
    char found[PATH_MAX];
    // A reference follows its item when that is renamed. One kept for "/a/x" whose item is now
    // "/a/y" yields "/a/y", which no longer equals fileRefPath_, so the cache is dropped and the
    // path is resolved again.
    if (FSRefMakePath(&fileRef_, reinterpret_cast<UInt8 *>(found), sizeof found) == noErr && fileRefPath_ == found)
      return fileRef_;
    fileRefPath_.clear();
  }
  FSRef ref{};
  if (!FSUtilities::FSGetPathRef(path_, ref)) return ref;
  // Kept where the table holds the path as given (no link among its folders).
  char made[PATH_MAX];
  const std::string path = CFStringToStdString(path_);
  // If "/a" is a link to "/b", the path "/a/x" comes back as "/b/x". Keeping that reference would
  // be pointless, because the comparison above would fail on every call.
  if (FSRefMakePath(&ref, reinterpret_cast<UInt8 *>(made), sizeof made) == noErr && path == made) {
    fileRef_ = ref;
    fileRefPath_ = path;
  }
  return ref;
}

// The caller owns the result. An item that is no alias, an alias that cannot be resolved and a
// target without a path all give a copy of the object's own path.
CFStringRef TFileSystemObject::CopyResolvedPath() const {
  if (!path_) return nullptr;
  FSRef ref = GetFileRef();
  Boolean isFolder = false, aliased = false;
  if (IsAlias() && FSResolveAliasFile(&ref, true, &isFolder, &aliased) == noErr && aliased)
    if (CFStringRef resolved = FSUtilities::FSCopyPath(ref)) return resolved;
  return CFStringCreateCopy(nullptr, path_);
}

CFStringRef TFileSystemObject::GetExtension() const {
  if (!path_) return nullptr;
  NSString *extension = NSString::fromCF(path_)->pathExtension();
  // An empty extension is reported as null, so callers need only one test. The string is not owned
  // by the caller.
  return extension && extension->length() > 0 ? extension->cf() : nullptr;
}

CFStringRef TFileSystemObject::CopyDisplayName() const {
  if (!path_) return nullptr;
  const FSRef ref = GetFileRef();
  // Null when nothing stands at the path; otherwise the caller owns the name.
  return FSUtilities::FSRefExists(ref) ? FSUtilities::FSCopyDisplayName(ref) : nullptr;
}

NSURL *TFileSystemObject::GetFileURL() const {
  return IsFound() ? NSURL::fileURLWithPath(NSString::fromCF(path_)) : nullptr;
}

NSObject *TFileSystemObject::GetFileAttribute(const NSString *key) const {
  if (!path_ || !key) return nullptr;
  // The error is not asked for: an unreadable item and a missing attribute both come out as null.
  NSDictionary *attributes =
      NSFileManager::defaultManager()->attributesOfItemAtPathError(NSString::fromCF(path_), nullptr);
  return attributes ? attributes->objectForKey(key) : nullptr;
}

NSObject *TFileSystemObject::GetSharingData() { return GetFileURL(); }

void TFileSystemObject::SetIcon(IconRef icon) {
  // The new icon is acquired before the old one is released, so setting the icon already held does
  // not destroy it. The caller keeps its own reference.
  if (icon) AcquireIconRef(icon);
  if (icon_) ReleaseIconRef(icon_);
  icon_ = icon;
}

void TFileSystemObject::SetPromisedSource(CFStringRef source) {
  // Copied first for the same reason as in SetPath: the argument may be the string held now.
  CFStringRef copy = source ? CFStringCreateCopy(nullptr, source) : nullptr;
  if (promisedSource_) CFRelease(promisedSource_);
  promisedSource_ = copy;
}

// Asks the disk each time, with 0 for a missing file. Drawing uses finderLabel_ instead, which
// holds the label of the last state taken.
int32_t TFileSystemObject::GetFinderLabel() const {
  const FSRef ref = GetFileRef();
  return FSUtilities::FSRefExists(ref) ? FSUtilities::FSGetLabel(ref) : 0;
}

bool TFileSystemObject::IsAlias() const {
  const FSRef ref = GetFileRef();
  return FSUtilities::FSRefExists(ref) && FSUtilities::FSIsAlias(ref);
}

bool TFileSystemObject::IsFound() const {
  if (!path_) return false;
  // Whatever stands at the path, a dangling link included, as a reference
  // to it would find; no reference is made for asking.
  return CFFileEntryExists(CFStringToStdString(path_));
}

bool TFileSystemObject::Exists() { return IsFound(); }

bool TFileSystemObject::IsContained() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && path_ && desktop->IsPathContained(path_);
}

void TFileSystemObject::UpdateFileInfo() {
  FSUtilities::FSFileState state;
  // When the state cannot be read, the values known so far stay.
  if (FSUtilities::FSReadFileState(GetFileRef(), state)) TakeFileState(state);
}

// Overwrites what DesktopChanged compares against, so any comparison has to come before this call.
void TFileSystemObject::TakeFileState(const FSUtilities::FSFileState &state) {
  finderLabel_ = state.label;
  busy_ = state.busy;
  extensionHidden_ = state.extensionHidden;
  if (modifiedDate_) CFRelease(modifiedDate_);
  // A state without a date leaves null here, and DesktopChanged then sees no change of date until
  // one has been taken.
  modifiedDate_ = state.hasModifiedDate ? CFDateCreate(nullptr, state.modified) : nullptr;
}

void TFileSystemObject::ReloadName() {
  // For a missing file the present title stays, which keeps the title given to a promised file.
  if (!IsFound()) return;
  CFStringRef name = CopyDisplayName();
  CFStringRef title = name && CFStringGetLength(name) > 0 ? name : CFSTR("Untitled");
  // The title as drawn is kept with its frame while the length stays: a new
  // name of the same length (a rename) is laid out afresh.
  if (!GetTitle() || CFStringCompare(GetTitle(), title, 0) != kCFCompareEqualTo) ResetTitleFrame();
  SetTitle(title);
  // Only the copied name is released; the constant "Untitled" is not owned.
  if (name) CFRelease(name);
}

void TFileSystemObject::DesktopChanged() {
  // One look at the file for everything compared.
  FSUtilities::FSFileState state;
  // A file that cannot be read changes nothing here: label, title and icon stay as last seen.
  if (!FSUtilities::FSReadFileState(GetFileRef(), state)) return;
  bool changed = state.busy != busy_ || state.label != finderLabel_;
  if (state.extensionHidden != extensionHidden_) {
    changed = true;
    extensionHidden_ = state.extensionHidden;
    // The name is read again first, because showing or hiding the extension changes the title that
    // AdjustFrame then works with.
    ReloadName();
    AdjustFrame();
  }
  // Any difference counts, an older date too: 105 held and 100 read reloads the icon and
  // thumbnail. With no date held yet, the new one is just taken below.
  if (state.hasModifiedDate && modifiedDate_ && state.modified != CFDateGetAbsoluteTime(modifiedDate_)) {
    changed = true;
    ReloadIcon();
  }
  // Comes after all comparisons, as it replaces the old values they need.
  TakeFileState(state);
  if (changed) SetNeedsComposite();
}

void TFileSystemObject::MonitoredFromDirectory() {
  // Acts once, when the promised file turns up: the icon and thumbnail can now come from the real
  // item, and the flag is cleared.
  if (!promised_) return;
  ReloadIcon();
  SetNeedsComposite();
  promised_ = false;
}

// ---- Icon and thumbnail ------------------------------------------------------------------------

IconRef TFileSystemObject::GetTemporaryIcon() {
  // The caller owns the icon returned: ReloadIcon keeps it in icon_, HandleDrawIcon releases it
  // after drawing.
  IconRef icon = nullptr;
  if (GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &icon) != noErr) return nullptr;
  return icon;
}

void TFileSystemObject::ReloadIcon() {
  // The icon's look at the file tells whether it is there.
  const FSRef ref = GetFileRef();
  IconRef icon = FSUtilities::FSCopyIcon(ref);
  // With neither an icon nor an item, the present icon and thumbnail are left as they are.
  if (!icon && !FSUtilities::FSRefExists(ref)) return;
  GeneratePreview();
  // The item is there but has no icon of its own to give, so the generic document icon stands in.
  if (!icon) icon = GetTemporaryIcon();
  if (icon_) ReleaseIconRef(icon_);
  // No acquire is needed, unlike in SetIcon, because the icon was obtained here with its own
  // reference.
  icon_ = icon;
  SetNeedsComposite();
}

void TFileSystemObject::HandleLayerChanged() {
  inherited::HandleLayerChanged();
  // This is how a newly made object gets its first icon, since Make does not load one itself.
  ReloadIcon();
}

bool TFileSystemObject::AllowPreviews() {
  TDesktopProtocol *desktop = GetDesktop();
  // An object without a desktop gets no thumbnails.
  return desktop && desktop->IsShowingIconPreviews();
}

void TFileSystemObject::GeneratePreview() {
  if (thumbnail_) {
    CGImageRelease(thumbnail_);
    // Remembers that a picture went away, so that HandleLoadedPreview redraws even if no new one
    // can be made.
    thumbnailDropped_ = true;
  }
  thumbnail_ = nullptr;
  // A request still out answers for an older state from now on.
  ++previewGeneration_;
  previewDeferred_ = false;
  const CGSize iconSize = GetIconSize();
  // The size the picture is for (none below the smallest: one is made once
  // the icon is large again).
  previewIconSize_ = iconSize;
  // An icon 31 wide gets no thumbnail, one 32 wide does. Nothing is asked for during a copy or
  // another operation either. The return comes after the old thumbnail is dropped and the
  // generation raised, so a late answer cannot bring a picture back.
  if (!AllowPreviews() || iconSize.width < kMinimumPreviewIconWidth || copying_ || performingOperation_) return;
  // On a desktop that shows, where it stands decides; anywhere else it is
  // made now.
  if (IsOnDesktopShown())
    AskForPreview();
  else
    SendPreviewRequest();
}

bool TFileSystemObject::IsOnDesktopShown() {
  TDesktopProtocol *desktop = GetDesktop();
  // The shared desktop is cast to the protocol so that two pointers of the same base type are
  // compared.
  return desktop && desktop == static_cast<TDesktopProtocol *>(TDesktop::SharedDesktop());
}

namespace {

// The objects of a desktop that shows whose thumbnails were asked for
// during this turn of the loop, retained. The turn places them (a new object
// gets its cell after it is made, a document's object its stored place): at
// its end those in sight send their requests, in the order asked, and the
// others wait.
std::vector<TFileSystemObject *> &AskedPreviews() {
  // Allocated once and not deleted, so the list is still usable while static objects are torn down
  // at exit.
  static auto *asked = new std::vector<TFileSystemObject *>;  // main thread only
  return *asked;
}

}  // namespace

void TFileSystemObject::AskForPreview() {
  // Keeps an object in the list at most once, however often it asks in a turn.
  if (previewAsked_) return;
  previewAsked_ = true;
  // Keeps the object alive while it is listed; SendAskedPreviews gives this reference back.
  Retain();
  AskedPreviews().push_back(this);
  // Only the first entry schedules the sending: fifty objects asking in one turn lead to a single
  // call.
  if (AskedPreviews().size() == 1) NSPerformOnMainThread([] { SendAskedPreviews(); }, false);
}

void TFileSystemObject::SendAskedPreviews() {
  std::vector<TFileSystemObject *> asked;
  // The list is emptied before the loop, so an object that asks while requests are sent goes into
  // a fresh list and schedules a new pass instead of changing the one being walked.
  asked.swap(AskedPreviews());
  for (TFileSystemObject *object : asked) {
    // Cleared before sending, so that the object can ask again from here on.
    object->previewAsked_ = false;
    if (object->IsPreviewInSight())
      object->SendPreviewRequest();
    else
      object->previewDeferred_ = true;
    // Comes last, as it may be the final reference to the object.
    object->Release();
  }
}

bool TFileSystemObject::IsPreviewInSight() {
  // Away from a desktop that shows (in a viewer, or closed: the program is
  // idle then) nothing waits.
  if (!IsOnDesktopShown()) return true;
  // Members show in their container's or group's picture.
  if (IsContained() || IsGrouped()) return true;
  auto *canvas = dynamic_cast<TSpriteCanvas *>(GetScreen());
  // Without a scrollable canvas there is no scrolling that could bring the object into sight
  // later, so it counts as visible.
  if (!canvas || !canvas->IsScrollable()) return true;
  return CGRectIntersectsRect(GetFrame(), canvas->GetVisibleRect());
}

void TFileSystemObject::SendDeferredPreview() {
  if (!previewDeferred_ || !IsPreviewInSight()) return;
  // Cleared first, so one deferral leads to at most one request.
  previewDeferred_ = false;
  SendPreviewRequest();
}

void TFileSystemObject::SendPreviewRequest() {
  // Asked for once more meanwhile (or a preview became pointless): that
  // asking decides.
  const CGSize iconSize = GetIconSize();
  // If the icon was 48 wide when the thumbnail was asked for and is 64 now, nothing is sent for
  // the old size; AdjustFrame or HandleGridSizeChanged notices the difference and calls
  // GeneratePreview.
  if (iconSize.width != previewIconSize_.width || iconSize.height != previewIconSize_.height || copying_ ||
      performingOperation_ || IsDestroying())
    return;
  NSURL *url = GetFileURL();
  if (!url) return;
  const CGRect iconFrame = GetIconFrame();
  // Twice the icon frame in each direction: a 64 by 64 frame allows a picture of up to 128 by 128.
  const CGSize maxSize = CGSizeMake(2 * iconFrame.size.width, 2 * iconFrame.size.height);
  TFilePreviewRequest *request =
      TFilePreviewRequest::Create(this, url->cf(), maxSize, iconSize, previewGeneration_);
  TTaskInvocationMethod *item = TTaskInvocationMethod::InvokeMethod(
      TMethod(&TFilePreviewRequest::Load), TMethod(&TFilePreviewRequest::Loaded), request);
  // The work item keeps its request, whatever the tasks' ownership setting.
  item->SetTarget(request, true);
  TTask *task = TTask::StartedGlobalTask(kPreviewTaskName);
  task->AppendQueue(item);
  task->ProcessQueue();
  // Gives up the reference from Create; the work item's own reference keeps the request alive
  // until it is done.
  request->Release();
}

void TFileSystemObject::HandleFrameChanged(CGRect oldFrame) {
  inherited::HandleFrameChanged(oldFrame);
  // Moved into sight.
  if (previewDeferred_) SendDeferredPreview();
}

// Runs on the worker, so an override should likewise rely on the URL and size passed in and not on
// fields the main thread may change. The caller owns the image; null means there is no thumbnail.
CGImageRef TFileSystemObject::HandleGeneratePreview(CFURLRef url, CGSize maxSize) {
  const void *keys[] = {kQLThumbnailOptionIconModeKey};
  const void *values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // An exception is logged and turned into null, so it does not travel up into the queue. The
  // options are released on both ways out.
  try {
    CGImageRef image = QLThumbnailImageCreate(nullptr, url, maxSize, options);
    CFRelease(options);
    return image;
  } catch (const std::exception &error) {
    CFRelease(options);
    diagnostics::OutputFormat("%s.HandleGeneratePreview:%s:", ClassName().str().c_str(), error.what());
    return nullptr;
  }
}

// Takes over the image's reference, whether it is used or not.
void TFileSystemObject::HandleLoadedPreview(uint64_t generation, CGSize iconSize, CGImageRef image) {
  const CGSize current = GetIconSize();
  // If request 4 is out and GeneratePreview has since raised the generation to 5, the answer to 4
  // is released here and the object waits for the answer to 5.
  if (generation != previewGeneration_ || iconSize.width != current.width || iconSize.height != current.height) {
    if (image) CGImageRelease(image);
    return;
  }
  previewIconSize_ = iconSize;
  // No thumbnail where there was none (a text file, say): the object looks
  // as it did, and a folder of such files is not drawn again file by file.
  if (!image && !thumbnail_ && !thumbnailDropped_) return;
  thumbnailDropped_ = false;
  if (thumbnail_) CGImageRelease(thumbnail_);
  // May become null: when an earlier thumbnail was dropped and no new one could be made, the
  // redraw below shows the icon again.
  thumbnail_ = image;
  // Sent after the new picture is in place, so that observers asking the object for its image get
  // this one.
  TResponder::PostNotification(ShortString("TFileSystemObject.FileObjectPreviewLoaded"), this, nullptr);
  SetNeedsComposite();
}

void TFileSystemObject::AdjustFrame() {
  inherited::AdjustFrame();
  const CGSize size = GetIconSize();
  // A width of zero means no thumbnail has been considered yet, and laying out the object does not
  // start one. Otherwise a change from 48 to 64 makes a new picture.
  if (previewIconSize_.width > 0 && (size.width != previewIconSize_.width || size.height != previewIconSize_.height))
    GeneratePreview();
}

void TFileSystemObject::HandleGridSizeChanged() {
  inherited::HandleGridSizeChanged();
  const CGSize size = GetIconSize();
  // Has no test for a zero width, so a grid change can also bring about the first asking.
  if (size.width != previewIconSize_.width || size.height != previewIconSize_.height) GeneratePreview();
}

// The caller does not own the result: it is the object's own thumbnail or an autoreleased image of
// the icon. Null when there is neither.
CGImageRef TFileSystemObject::GetQuickLookImage() {
  if (thumbnail_) return thumbnail_;
  if (!icon_) return nullptr;
  CGImageRef image = CGUtilities::CGImageCreateWithIcon(icon_, GetIconSize(), false);
  return image ? static_cast<CGImageRef>(const_cast<void *>(TObjectUnit::CFAutorelease(image))) : nullptr;
}

CGImageRef TFileSystemObject::GetSpriteGroupImage(TSpriteGroup *, bool plain) {
  const CGSize size = GetIconFrame().size;
  // The thumbnail is retained so that image is an owned reference in both cases and can be
  // released or autoreleased alike below.
  CGImageRef image = thumbnail_ ? CGImageRetain(thumbnail_)
                                : (icon_ ? CGUtilities::CGImageCreateWithIcon(icon_, size, false) : nullptr);
  if (!image) return nullptr;
  TPreferenceHandler *prefs = TApplication::Prefs();
  const ATSURGBAlphaColor label = GetLabelColor();
  if (!plain && label.alpha > 0 && prefs && prefs->GetBooleanValue("ShowFinderLabelsInGroupImages")) {
    // The member on a rounded plate of its label colour.
    CGCompositingContext compositing;
    // If the compositing cannot be started, the member goes without its plate and the bare image
    // is returned.
    if (CGUtilities::CGContextBeginCompositing(size, 0, compositing)) {
      const CGRect bounds = CGRectMake(0, 0, size.width, size.height);
      CGUtilities::CGContextAddRoundedRect(compositing.context, bounds, 16, 16);
      CGContextClip(compositing.context);
      CGUtilities::CGContextDrawRGBGradient(compositing.context, false,
                                            CGUtilities::CGRGBColorAdjustValues(label, -0.05),
                                            CGUtilities::CGRGBColorAdjustValues(label, 0.3), bounds);
      // The inset leaves a border of the plate in sight: a 64 by 64 member is drawn 56 by 56,
      // starting at 4, 4.
      CGContextDrawImage(compositing.context, CGRectInset(bounds, 4, 4), image);
      // The image has been drawn into the plate, so its reference is given up before the variable
      // takes the composed picture.
      CGImageRelease(image);
      image = CGUtilities::CGContextEndCompositing(compositing);
      if (!image) return nullptr;
    }
  }
  return static_cast<CGImageRef>(const_cast<void *>(TObjectUnit::CFAutorelease(image)));
}

TSprite *TFileSystemObject::AuxiliaryAnimationSprite() {
  TSprite *sprite = inherited::AuxiliaryAnimationSprite();
  // An image the inherited method has already set is not replaced.
  if (!sprite || sprite->GetImage()) return sprite;
  if (thumbnail_) {
    sprite->SetImage(thumbnail_);
  } else if (icon_) {
    if (CGImageRef image = CGUtilities::CGImageCreateWithIcon(icon_, GetSize(), false)) {
      sprite->SetImage(image);
      // The image made here is released after it is handed over; the thumbnail above is not,
      // because that reference belongs to the object.
      CGImageRelease(image);
    }
  }
  return sprite;
}

// ---- Drawing ------------------------------------------------------------------------------------

void TFileSystemObject::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  // The state is saved because HandleDrawIcon may halve the alpha, which would otherwise carry
  // over to whatever is drawn next.
  CGContextSaveGState(context);
  HandleDrawIcon(context);
  CGContextRestoreGState(context);
}

void TFileSystemObject::HandleDrawIcon(CGContextRef context) {
  // Set before either kind of picture is drawn, so thumbnail and icon are dimmed alike.
  if (busy_ || copying_ || performingOperation_) CGContextSetAlpha(context, 0.5);
  const CGRect frame = GetActualIconFrame();
  if (thumbnail_ && previewMode_ && IsIconSizeValidForPreview()) {
    // Pictures keep their proportions inside the square icon cell.
    const CGSize fitted = CGUtilities::CGSizeScaleToFit(CGUtilities::CGImageGetSize(thumbnail_), frame.size);
    // A picture of 200 by 100 in a 64 by 64 frame is scaled to 64 by 32 and centred, leaving 16
    // free above and below.
    const CGRect cell = CGUtilities::CGRectCenter(CGRectMake(0, 0, fitted.width, fitted.height), frame);
    SCGlobals::CanvasDrawImage(context, cell, thumbnail_);
    return;
  }
  IconRef icon = icon_;
  // The generic icon is fetched for this one drawing and not stored, so icon_ stays null until a
  // real one is loaded.
  IconRef temporary = icon ? nullptr : GetTemporaryIcon();
  if (!icon) icon = temporary;
  if (icon) CGUtilities::CGContextDrawIcon(context, frame, icon, true, GetIconTransform());
  if (temporary) ReleaseIconRef(temporary);
}

ATSURGBAlphaColor TFileSystemObject::GetLabelColor() {
  const int32_t label = finderLabel_;
  // An alpha of 0 stands for no label; GetSpriteGroupImage tests for it before drawing a plate.
  if (label <= 0) return ATSURGBAlphaColor{0, 0, 0, 0};
  NSArray *colors = NSWorkspace::sharedWorkspace()->fileLabelColors();
  // The label is an index into the workspace's colours: with eight colours, 7 is the last that
  // counts and 8 gives the clear colour.
  if (!colors || NSUInteger(label) >= colors->count()) return ATSURGBAlphaColor{0, 0, 0, 0};
  auto *color = static_cast<NSColor *>(colors->objectAtIndex(NSUInteger(label)));
  return ATSURGBAlphaColor{float(color->redComponent()), float(color->greenComponent()),
                           float(color->blueComponent()), 0.8f};
}

// ---- Opening --------------------------------------------------------------------------------------

void TFileSystemObject::Open(int32_t) { OpenWithFinder(); }

void TFileSystemObject::OpenWithFinder() {
  // Nothing happens for a missing file, so a double-click or a delayed opening after the file has
  // gone has no effect here.
  if (!IsFound()) return;
  Globals::OpenDocument(GetFileRef());
}

void TFileSystemObject::HandleDoubleClicked(CGPoint point, int32_t &status) {
  inherited::HandleDoubleClicked(point, status);
  // The inherited method goes first and may mark the event as handled, in which case the file is
  // not opened.
  if (status != kSpriteEventHandled) Open(1);
}

void TFileSystemObject::OpenAfterDelay(double seconds) {
  // Whether the file is there is decided when the timer fires, not now, because OpenWithFinder
  // checks it then.
  TTimer::InvokeMethod(seconds, TMethod(&TFileSystemObject::HandleOpenTimer), this);
}

void TFileSystemObject::HandleOpenTimer(TObject *) { Open(1); }

void TFileSystemObject::Reveal() {
  if (!IsFound()) return;
  const FSRef ref = GetFileRef();
  LSRevealItems(&ref, 1);
}

void TFileSystemObject::OpenInfoWindow() {
  if (IsFound()) Globals::GetFinderInfo(GetFileRef());
}

void TFileSystemObject::HandleAddCompressionPaths(TArray *paths) {
  // The path is added without a look at the disk; only a null path is left out.
  if (paths && path_) paths->AppendValue(path_);
}

void TFileSystemObject::HandleDragPasteboard(NSPasteboardItem *item) {
  inherited::HandleDragPasteboard(item);
  // A missing file has no URL, so the pasteboard item then carries just what the inherited method
  // put on it.
  if (NSURL *url = GetFileURL()) NSPasteboardItemCommonTypes::setFileURLType(item, url);
}

// ---- NSStringFileSystemExtensions --------------------------------------------------------------

namespace NSStringFileSystemExtensions {

// Returns an empty string, not null, when there is no usable extension. "a.tar.gz" gives "gz";
// "x.c++" gives the empty string because of the plus signs.
NSString *fileSystemPathExtension(const NSString *path) {
  NSString *extension = path ? path->pathExtension() : nullptr;
  const char *bytes = extension ? extension->UTF8String() : nullptr;
  if (!bytes || !*bytes) return NSSTR("");
  for (const char *c = bytes; *c; ++c) {
    // The test goes byte by byte over the UTF-8 form, so any letter outside ASCII fails it too.
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
    if (!plain) return NSSTR("");
  }
  return extension;
}

}  // namespace NSStringFileSystemExtensions
