// The desktop document: the desktop's settings, thumbnails and objects as a
// keyed archive (an XML property list). Documents are edited by hand and
// written by other versions of the program, so reading trusts nothing: a value
// of the wrong type reads as absent, sizes are clamped, thumbnails that do not
// decode are skipped, and object archives of classes this program does not
// know are kept and written back as they came.

#include <AppKit/NSImage.h>
#include <CoreGraphics/CGImage.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFFileWriting.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CFUtilities.h"
#include "CGUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "DesktopDocumentObjects.h"
#include "DesktopList.h"
#include "Globals.h"
#include "NSStringUtilities.h"
#include "TArchiverUnit.h"
#include "TArrayUnit.h"
#include "TTimerUnit.h"
#include "UContextualHelpTag.h"
#include "UDesktop.h"
#include "SCLayer.h"
#include "UDesktopObject.h"
#include "UFileSystemObject.h"

namespace {

// Scopes of TDesktop::PicturesLeftUnencoded open now (main thread only).
int gPicturesLeftUnencoded = 0;
// Archives let go of during a snapshot (main thread only).
std::vector<CFTypeRef> gArchivesLetGo;
// The objects of the document being decoded, sorted out where it was read
// (main thread only; set by CreateWithDocumentArchive around the decoding).
std::shared_ptr<const DesktopDocumentObjects> gSortedObjects;

// The write of a document on a worker: at most one at a time, its outcome
// taken in on the main thread (by whichever comes first: the call the worker
// posts, or a wait for it), so outcomes are taken in the order of the saves.
struct DocumentWrite {
  TDesktop *desktop = nullptr;  // retained until the outcome is taken in
  CFStringRef path = nullptr;   // owned
  // Set by the worker before `written`: the status, and the data not
  // written (owned) when it failed.
  std::shared_ptr<std::pair<OSStatus, CFDataRef>> outcome;
  std::shared_future<void> written;
};
std::optional<DocumentWrite> gDocumentWrite;  // main thread only

// Frames and ratios are kept to what a display can hold.
constexpr CGFloat kMaximumExtent = TDesktop::kMaximumFrameExtent;

CFTypeRef ValueOfType(TArchiver *archiver, const char *key, CFTypeID type) {
  CFTypeRef value = archiver->GetValue(key);
  return value && CFGetTypeID(value) == type ? value : nullptr;
}

// Booleans are the platform's true and false; anything else reads as false.
bool ReadBoolean(TArchiver *archiver, const char *key) {
  return ValueOfType(archiver, key, CFBooleanGetTypeID()) == kCFBooleanTrue;
}

CFStringRef CopyString(TArchiver *archiver, const char *key) {
  CFTypeRef value = ValueOfType(archiver, key, CFStringGetTypeID());
  return value ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value)) : nullptr;
}

// A real as written, whatever its width: hand-edited documents hold values
// such as 1.6 that are no 32-bit reals. 0 when missing or not a number.
CGFloat ReadReal(TArchiver *archiver, const ShortString &key) {
  CFTypeRef value = archiver->GetValue(key);
  double real = 0;
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &real))
    return 0;
  return real;
}

CGSize ReadSize(TArchiver *archiver, const ShortString &key) {
  return CGSizeMake(ReadReal(archiver, key + ".width"), ReadReal(archiver, key + ".height"));
}

CGRect ReadRect(TArchiver *archiver, const ShortString &key) {
  return CGRectMake(ReadReal(archiver, key + ".origin.x"), ReadReal(archiver, key + ".origin.y"),
                    ReadReal(archiver, key + ".size.width"), ReadReal(archiver, key + ".size.height"));
}

CGFloat Bounded(CGFloat value, CGFloat low, CGFloat high) {
  return std::isfinite(value) ? std::clamp(value, low, high) : 0;
}

void Replace(CFTypeRef &variable, CFTypeRef value) {
  if (value) CFRetain(value);
  if (variable) CFRelease(variable);
  variable = value;
}

template <class T>
void ReplaceObject(T *&variable, T *value) {
  CFTypeRef held = variable;
  Replace(held, value);
  variable = static_cast<T *>(const_cast<void *>(held));
}

// A display id written as decimal text ("69733248"); 0 for anything else.
uint32_t DisplayIDOfKey(CFTypeRef key) {
  if (!key || CFGetTypeID(key) != CFStringGetTypeID()) return 0;
  const std::string text = CFUtilities::PCFStr(static_cast<CFStringRef>(key)).str();
  uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

// Documents written before folders had objects of their own hold plain file
// objects for them: such an entry is read as the kind its path calls for now.
// A new dictionary, or nil when the entry stays as written.
CFDictionaryRef CopyUpgradedEntry(CFTypeRef archive) {
  if (DesktopDocumentObjects::ClassOfEntry(archive) != &TFileSystemObject::StaticClass()) return nullptr;
  auto entry = static_cast<CFDictionaryRef>(archive);
  CFStringRef path = TFileSystemObject::CopyArchivedPath(entry);
  if (!path) return nullptr;
  const TObjectClass &cls = TFileSystemObject::ClassForPath(path);
  CFRelease(path);
  if (&cls == &TFileSystemObject::StaticClass()) return nullptr;
  CFMutableDictionaryRef upgraded = CFDictionaryCreateMutableCopy(nullptr, 0, entry);
  CFStringRef name = CFStringCreateWithCString(nullptr, cls.Name(), kCFStringEncodingUTF8);
  CFDictionarySetValue(upgraded, CFSTR("system.class"), name);
  CFRelease(name);
  return upgraded;
}

std::string Describe(CFTypeRef archive) {
  if (archive && CFGetTypeID(archive) == CFDictionaryGetTypeID()) {
    CFTypeRef name = CFDictionaryGetValue(static_cast<CFDictionaryRef>(archive), CFSTR("system.class"));
    if (name && CFGetTypeID(name) == CFStringGetTypeID())
      return "of class \"" + CFUtilities::PCFStr(static_cast<CFStringRef>(name)).str() + "\"";
  }
  return "without a class";
}

// The largest document read: the largest the archiver writes, so that every
// document saved opens again (a save past it is not made).
constexpr NSUInteger kMaximumDocumentLength = kCFFileReadDefaultLimit;

// The document's property list as read: it is only read (the archiver copies
// what it changes), so its values are made immutable, the objects' entries
// kept as they are. Nil when it is no dictionary.
CFDictionaryRef ParseDocument(CFDataRef data) {
  if (!data) return nullptr;
  CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
  if (list && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
    CFRelease(list);
    return nullptr;
  }
  return static_cast<CFDictionaryRef>(list);
}

// The documents of desktops whose save failed, as they were to be written,
// by path, each kept until a write succeeds.
struct UnsavedDocument {
  CFStringRef path;
  CFDataRef data;
};

std::map<std::string, UnsavedDocument> &UnsavedDocuments() {
  static auto *documents = new std::map<std::string, UnsavedDocument>;
  return *documents;
}

void ForgetUnsavedDocument(const std::string &path) {
  auto found = UnsavedDocuments().find(path);
  if (found == UnsavedDocuments().end()) return;
  CFRelease(found->second.path);
  CFRelease(found->second.data);
  UnsavedDocuments().erase(found);
}

// Takes the data over.
void KeepUnsavedDocument(CFStringRef path, CFDataRef data) {
  const std::string key = CFStringToStdString(path);
  ForgetUnsavedDocument(key);
  UnsavedDocuments()[key] = {CFStringCreateCopy(nullptr, path), data};
}

void WarnLostChanges(const std::string &path, OSStatus status) {
  diagnostics::WarningFormat("the desktop could not be saved to %s (error %d)%s; its changes are lost.", path.c_str(),
                             int(status), ApplicationTerminating ? " before the program ended" : "");
}

}  // namespace

// ---- State -----------------------------------------------------------------------------------

void TDesktop::SetTitle(CFStringRef title) {
  CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : nullptr;
  if (title_) CFRelease(title_);
  title_ = copy;
}

void TDesktop::SetFolderPath(CFStringRef path) {
  CFStringRef copy = path ? CFStringCreateCopy(nullptr, path) : nullptr;
  if (folderPath_) CFRelease(folderPath_);
  folderPath_ = copy;
}

void TDesktop::SetFolderBookmark(NSData *bookmark) { ReplaceObject(folderBookmark_, bookmark); }

void TDesktop::SetFavorites(NSArray *paths) { ReplaceObject(favorites_, paths); }

void TDesktop::SetBackgroundPath(CFStringRef path) {
  CFStringRef copy = path ? CFStringCreateCopy(nullptr, path) : nullptr;
  if (backgroundPath_) CFRelease(backgroundPath_);
  backgroundPath_ = copy;
}

void TDesktop::SetFrame(CGRect frame) {
  frame_ = CGRectMake(Bounded(frame.origin.x, -kMaximumExtent, kMaximumExtent),
                      Bounded(frame.origin.y, -kMaximumExtent, kMaximumExtent),
                      Bounded(frame.size.width, 0, kMaximumExtent), Bounded(frame.size.height, 0, kMaximumExtent));
}

void TDesktop::SetHotKey(NSDictionary *hotKey) { ReplaceObject(hotKey_, hotKey); }

NSMutableDictionary *TDesktop::GetThumbnails() {
  if (!thumbnails_) thumbnails_ = NSMutableDictionary::dictionary()->retain();
  return thumbnails_;
}

void TDesktop::ReleasePendingObjects() {
  TObjectUnit::ReleaseObject(pendingObjects_);
  pendingDecoded_ = false;
  ReleaseDocumentObjects(std::move(pendingDocument_));
}

void TDesktop::ReleaseDocumentObjects(std::shared_ptr<const DesktopDocumentObjects> &&objects) {
  // A large document's entries take a while to free: that is a worker's.
  if (objects && objects.use_count() == 1 && objects->IsLarge())
    std::thread([objects = std::move(objects)] {}).detach();
  objects.reset();
}

void TDesktop::ReleaseDocumentArchive(CFTypeRef archive) {
  if (!archive) return;
  if (CFGetRetainCount(archive) > 1) {
    CFRelease(archive);
    return;
  }
  // The archive of a large document takes a while to free, and nothing else
  // holds it (a document is read for one desktop): it goes on a worker, and
  // the memory it took goes back to the system.
  std::thread([archive] {
    CFRelease(archive);
    NSProcessReturnFreedMemory();
  }).detach();
}

void TDesktop::ReleaseDocumentState() {
  // A registered hot key holds one of the few ids there are: give it back.
  if (hotKeyID_ > 0) hotKeyID_ = Globals::UpdateGlobalHotKey(hotKeyID_, nullptr);
  SetTitle(nullptr);
  SetFolderPath(nullptr);
  SetFolderBookmark(nullptr);
  SetFavorites(nullptr);
  SetBackgroundPath(nullptr);
  SetHotKey(nullptr);
  ReplaceObject(thumbnails_, static_cast<NSMutableDictionary *>(nullptr));
  ReleasePendingObjects();
  if (foreignArchives_) CFRelease(foreignArchives_);
  foreignArchives_ = nullptr;
  ReleaseDocumentObjects(std::move(setAsideDocument_));
  madeEntries_.clear();
  ForgetLeftEntries();
  if (documentPath_) CFRelease(documentPath_);
  documentPath_ = nullptr;
  if (keptObjectsArchive_) CFRelease(keptObjectsArchive_);
  keptObjectsArchive_ = nullptr;
  TTimer::Invalidate(documentSaveTimer_);
}

// ---- Writing ---------------------------------------------------------------------------------

void TDesktop::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  // Outside a sandbox the path is what finds the folder again; a sandboxed
  // program needs the bookmark as well.
  if (NSApplicationUtilities::isSandboxed() && folderBookmark_) archiver->SetValue("bookmark", folderBookmark_->cf());
  archiver->SetValue("folder", folderPath_);
  if (favorites_) archiver->SetValue("favorites", favorites_->cf());
  archiver->SetValue("background", backgroundPath_);
  archiver->SetSizeValue("gridSize", gridSize_);
  archiver->SetIntegerValue("gridSpacing", gridSpacing_);
  archiver->SetSizeValue("iconSize", iconSize_);
  archiver->SetIntegerValue("textSize", textSize_);
  archiver->SetValue("title", title_);
  archiver->SetIntegerValue("desktopSize", desktopSize_);
  archiver->SetIntegerValue("labelPosition", labelPosition_);
  archiver->SetRectValue("frame", frame_);
  archiver->SetBooleanValue("snapToGrid", snapToGrid_);
  archiver->SetBooleanValue("showItemInfo", showItemInfo_);
  archiver->SetBooleanValue("showHiddenFiles", showHiddenFiles_);
  archiver->SetBooleanValue("showIconPreviews", showIconPreviews_);
  archiver->SetBooleanValue("showDevices", showDevices_);
  archiver->SetBooleanValue("openFoldersInFinder", openFoldersInFinder_);
  archiver->SetBooleanValue("sharedDesktopImage", sharedDesktopImage_);
  if (hotKey_) archiver->SetValue("hotKey", hotKey_->cf());
  archiver->SetSizeValue("screenRatio", screenRatio_);
  EncodeThumbnails(archiver);
  EncodeObjects(archiver);
  EncodeLeftObjects(archiver);
  // Still dirty: only a written document clears the flag (SaveDocument).
}

TDesktop::PicturesLeftUnencoded::PicturesLeftUnencoded() { ++gPicturesLeftUnencoded; }

TDesktop::PicturesLeftUnencoded::~PicturesLeftUnencoded() { --gPicturesLeftUnencoded; }

std::vector<CFTypeRef> TDesktop::TakeArchivesLetGo() { return std::exchange(gArchivesLetGo, {}); }

namespace {

// What becomes of a value in an archive whose pictures are encoded.
enum class Encoded { Kept, Replaced, LeftOut };

// Replaced: `made` (owned) holds the value with its pictures encoded.
// Containers are copied only where a picture lies below them; a picture
// that cannot be encoded is left out.
Encoded Encode(CFTypeRef value, CFTypeRef &made) {
  made = nullptr;
  if (!value) return Encoded::Kept;
  const CFTypeID type = CFGetTypeID(value);
  if (type == CGImageGetTypeID()) {
    made = CGUtilities::CGImageCopyData(static_cast<CGImageRef>(const_cast<void *>(value)), kUTTypePNG);
    if (made) return Encoded::Replaced;
    diagnostics::Warning("a desktop thumbnail could not be made into PNG data and is not saved.");
    return Encoded::LeftOut;
  }
  if (type == CFDictionaryGetTypeID()) {
    auto *dictionary = static_cast<CFDictionaryRef>(value);
    const auto count = size_t(CFDictionaryGetCount(dictionary));
    std::vector<const void *> keys(count), values(count);
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    CFMutableDictionaryRef copy = nullptr;
    for (size_t i = 0; i < count; ++i) {
      CFTypeRef item = nullptr;
      const Encoded outcome = Encode(values[i], item);
      if (outcome == Encoded::Kept) continue;
      if (!copy) copy = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
      if (item) {
        CFDictionarySetValue(copy, keys[i], item);
        CFRelease(item);
      } else {
        CFDictionaryRemoveValue(copy, keys[i]);
      }
    }
    made = copy;
    return copy ? Encoded::Replaced : Encoded::Kept;
  }
  if (type == CFArrayGetTypeID()) {
    auto *array = static_cast<CFArrayRef>(value);
    CFMutableArrayRef copy = nullptr;
    // From the end: a value left out does not move those still to come.
    for (CFIndex i = CFArrayGetCount(array) - 1; i >= 0; --i) {
      CFTypeRef item = nullptr;
      const Encoded outcome = Encode(CFArrayGetValueAtIndex(array, i), item);
      if (outcome == Encoded::Kept) continue;
      if (!copy) copy = CFArrayCreateMutableCopy(nullptr, 0, array);
      if (item) {
        CFArraySetValueAtIndex(copy, i, item);
        CFRelease(item);
      } else {
        CFArrayRemoveValueAtIndex(copy, i);
      }
    }
    made = copy;
    return copy ? Encoded::Replaced : Encoded::Kept;
  }
  return Encoded::Kept;
}

}  // namespace

CFTypeRef TDesktop::CopyArchiveWithEncodedPictures(CFTypeRef archive) {
  CFTypeRef encoded = nullptr;
  switch (Encode(archive, encoded)) {
    case Encoded::Replaced: return encoded;
    case Encoded::Kept: return archive ? CFRetain(archive) : nullptr;
    case Encoded::LeftOut: return nullptr;
  }
  return nullptr;
}

void TDesktop::EncodeThumbnails(TArchiver *archiver) {
  CFMutableDictionaryRef thumbnails =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (thumbnails_) {
    thumbnails_->enumerateKeysAndObjectsUsingBlock([&](NSObject *key, NSObject *object, bool *) {
      NSNumber *display = key->as<NSNumber>();
      NSImage *image = object->as<NSImage>();
      if (!display || !image || display->unsignedIntValue() == 0) return;
      const std::string name = std::to_string(display->unsignedIntValue());
      if (gPicturesLeftUnencoded > 0) {
        if (CGImageRef picture = image->CGImageForProposedRect(nullptr, nullptr, nullptr))
          CFDictionarySetValue(thumbnails, CFUtilities::CFSTR(ShortString(name)), picture);
        return;
      }
      NSData *png = NSImageUtilities::dataForType(image, kUTTypePNG);
      if (!png) return;
      CFDictionarySetValue(thumbnails, CFUtilities::CFSTR(ShortString(name)), png->cf());
    });
  }
  archiver->SetValue("thumbnails", thumbnails);
  CFRelease(thumbnails);
}

void TDesktop::EncodeObjects(TArchiver *archiver) {
  MakeHiddenObjects();
  // Objects never placed are saved as they were read, so a document opened
  // and saved without showing it stays exactly as it was.
  if (pendingObjects_) {
    archiver->SetValue("objects", pendingDocument_ ? pendingDocument_->Archive() : nullptr);
    return;
  }
  // The list's save archives every desktop, and a desktop of a hundred
  // objects is the dearest part of it: a desktop not shown whose objects'
  // archive was made for an earlier save while it was not shown, and that
  // has not changed since, gives that archive again. (A shown desktop
  // changes under the user's hands: it is archived afresh each time, and
  // so is a desktop's first save after it was shown.)
  const bool keeps = gPicturesLeftUnencoded > 0 && !IsOpen();
  if (keeps && keptObjectsArchive_ && keptObjectsChangeCount_ == changeCount_) {
    archiver->SetValue("objects", keptObjectsArchive_);
    return;
  }
  if (keptObjectsArchive_ && gPicturesLeftUnencoded > 0) gArchivesLetGo.push_back(keptObjectsArchive_);
  else if (keptObjectsArchive_) CFRelease(keptObjectsArchive_);
  keptObjectsArchive_ = nullptr;
  TObjectArray *objects = TObjectArray::Create();
  if (TSpriteLayer *layer = screen_ ? screen_->GetMainLayer() : nullptr)
    for (CFIndex i = 0; i < layer->GetSpriteCount(); ++i)
      if (auto *object = dynamic_cast<TDesktopObject *>(layer->GetSpriteAtIndex(i))) objects->AppendValue(object);
  TArchiver *archive = objects->CopyArchive();
  objects->Release();
  if (foreignArchives_ || setAsideDocument_) {
    CFArrayRef archived = archive->GetIndexedObjects();
    CFMutableArrayRef all = archived ? CFArrayCreateMutableCopy(nullptr, 0, archived)
                                     : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (foreignArchives_) CFArrayAppendArray(all, foreignArchives_, CFRangeMake(0, CFArrayGetCount(foreignArchives_)));
    if (setAsideDocument_) setAsideDocument_->AppendEntriesBut(all, madeEntries_);
    archive->SetIndexedValue(all);
    CFRelease(all);
  }
  archiver->SetArchive("objects", archive);
  if (keeps) {
    // Nothing changes an archive once made: the save's worker and later
    // saves share it.
    keptObjectsArchive_ = static_cast<CFDictionaryRef>(CFRetain(archive->CFType()));
    keptObjectsChangeCount_ = changeCount_;
  }
  archive->Release();
}

void TDesktop::EncodeLeftObjects(TArchiver *archiver) {
  if (leftEntries_.empty()) return;
  CFMutableArrayRef entries = CFArrayCreateMutable(nullptr, CFIndex(leftEntries_.size()), &kCFTypeArrayCallBacks);
  for (const LeftEntry &left : leftEntries_) CFArrayAppendValue(entries, left.archive);
  archiver->SetValue("leftObjects", entries);
  CFRelease(entries);
}

void TDesktop::DecodeLeftObjects(TArchiver *archiver) {
  CFTypeRef value = ValueOfType(archiver, "leftObjects", CFArrayGetTypeID());
  if (!value) return;
  // Only archives of file objects that name their file, the latest ones as
  // many as a desktop keeps.
  auto entries = static_cast<CFArrayRef>(value);
  const CFIndex count = CFArrayGetCount(entries);
  for (CFIndex i = std::max<CFIndex>(0, count - maximumObjects_); i < count; ++i) {
    CFTypeRef entry = CFArrayGetValueAtIndex(entries, i);
    const TObjectClass *cls = DesktopDocumentObjects::ClassOfEntry(entry);
    if (!cls || !DesktopDocumentObjects::IsListedFileClass(*cls)) continue;
    CFStringRef path = TFileSystemObject::CopyArchivedPath(static_cast<CFDictionaryRef>(entry));
    if (!path) continue;
    RememberLeftEntry(CFStringToStdString(path), static_cast<CFDictionaryRef>(entry));
    CFRelease(path);
  }
}

TDesktop *TDesktop::CreateWithDocument(CFStringRef documentPath, CFStringRef folderPath, int *errorNumber) {
  if (errorNumber) *errorNumber = 0;
  if (!documentPath) {
    if (errorNumber) *errorNumber = EINVAL;
    return nullptr;
  }
  // A write under way holds what the document is about to be.
  WaitForDocumentWrites(documentPath);
  // Changes a failed save kept are newer than the file: they are read instead.
  auto kept = UnsavedDocuments().find(CFStringToStdString(documentPath));
  if (kept != UnsavedDocuments().end()) {
    CFDictionaryRef archive = ParseDocument(kept->second.data);
    TDesktop *desktop = CreateWithDocumentArchive(archive, documentPath, folderPath);
    if (archive) CFRelease(archive);
    // Read from kept changes, the desktop is still to be saved.
    if (desktop) desktop->SetDirty(true);
    return desktop;
  }
  CFDictionaryRef archive = CopyDocumentArchive(documentPath, errorNumber);
  if (!archive) return nullptr;
  TDesktop *desktop = CreateWithDocumentArchive(archive, documentPath, folderPath);
  CFRelease(archive);
  return desktop;
}

CFDictionaryRef TDesktop::CopyDocumentArchive(CFStringRef documentPath, int *errorNumber) {
  if (errorNumber) *errorNumber = documentPath ? 0 : EINVAL;
  if (!documentPath) return nullptr;
  const std::string path = CFStringToStdString(documentPath);
  // What saves killed while they wrote left beside it (a large desktop's
  // may be as large as the document) goes as the document is opened.
  CFFileRemoveTemporaries(path);
  CFDataRef data = nullptr;
  const int error = CFFileReadRegular(path, kMaximumDocumentLength, &data);
  if (error) {
    if (errorNumber) *errorNumber = error;
    return nullptr;
  }
  CFDictionaryRef archive = ParseDocument(data);
  CFRelease(data);
  return archive;
}

TDesktop *TDesktop::CreateWithDocumentArchive(CFDictionaryRef archive, CFStringRef documentPath,
                                              CFStringRef folderPath,
                                              std::shared_ptr<const DesktopDocumentObjects> objects) {
  if (!archive) return nullptr;
  gSortedObjects = std::move(objects);
  TArchiver *archiver = TArchiver::CreateWithDictionary(archive);
  archiver->SetPath(documentPath);
  TDesktop *desktop = nullptr;
  // Only a desktop is made from a document: the root names its class.
  const TObjectClass *cls = TObjectUnit::ClassRegistered(archiver->GetStringValue(kArchiveClassKey))
                                ? TObjectUnit::FindClass(archiver->GetStringValue(kArchiveClassKey))
                                : nullptr;
  if (cls && cls->InheritsFrom(StaticClass())) {
    TObject *object = TObjectUnit::AllocateFromArchive(archiver, const_cast<void *>(static_cast<const void *>(folderPath)));
    desktop = dynamic_cast<TDesktop *>(object);
    if (!desktop && object) object->Release();
  }
  archiver->Release();
  gSortedObjects = nullptr;
  return desktop;
}

void TDesktop::ReadDocumentInBackground(CFStringRef documentPath, std::shared_ptr<const std::atomic<bool>> stop,
                                        std::function<void(const DocumentRead &read)> done) {
  CFStringRef path = documentPath ? CFStringCreateCopy(nullptr, documentPath) : nullptr;
  // A write under way holds what the document is about to be.
  std::shared_future<void> written =
      gDocumentWrite && path && CFStringCompare(gDocumentWrite->path, path, 0) == kCFCompareEqualTo
          ? gDocumentWrite->written
          : std::shared_future<void>();
  // Nothing waits for the worker: the program ends without waiting for
  // threads, and a result nobody wants any more is released by its receiver.
  std::thread([path, written, stop = std::move(stop), done = std::move(done)]() mutable {
    if (written.valid()) written.wait();
    DocumentRead read;
    if (!stop || !*stop) read.archive = CopyDocumentArchive(path, &read.errorNumber);
    if (path) CFRelease(path);
    if (read.archive && (!stop || !*stop))
      read.objects = DesktopDocumentObjects::Prepare(CFDictionaryGetValue(read.archive, CFSTR("objects")), stop.get());
    if (stop && *stop) {
      // Nobody waits for it any more: it is let go of here, on the worker.
      if (read.archive) CFRelease(read.archive);
      read = {nullptr, nullptr, ECANCELED};
    }
    NSPerformOnMainThread(
        [read = std::move(read), done = std::move(done)]() mutable {
          done(read);
          ReleaseDocumentObjects(std::move(read.objects));
        },
        false);
  }).detach();
}

OSStatus TDesktop::SaveDocument(CFStringRef documentPath) {
  const bool inBackground = setAsideDocument_ && documentPath && !ApplicationTerminating;
  // A write of the document still under way on a worker goes first: this
  // one is newer. (Writes on workers go one at a time.)
  WaitForDocumentWrites(inBackground ? nullptr : documentPath);
  TArchiver *archiver = CopyArchive();
  if (inBackground) {
    WriteDocumentInBackground(archiver, documentPath);
    return 0;
  }
  const OSStatus status = archiver->Save(documentPath, true);
  CFDataRef unsaved = status == 0 || status == TArchiverUnit::kArchiveTooLarge ? nullptr : archiver->CopyFileData();
  archiver->Release();
  return DocumentWritten(documentPath, status, unsaved);
}

OSStatus TDesktop::DocumentWritten(CFStringRef documentPath, OSStatus status, CFDataRef unsaved) {
  const std::string path = documentPath ? CFStringToStdString(documentPath) : std::string();
  if (status == 0) {
    ForgetUnsavedDocument(path);
    SetDirty(false);
    StoreCachedThumbnail(documentPath);
    return 0;
  }
  // The old document is still whole (the write goes through a temporary
  // file); the changes stay unsaved, kept for the next save to write.
  SetDirty(true);
  if (status == TArchiverUnit::kArchiveTooLarge) {
    // Even in its compact form it would be a document that no start of the
    // program reads: the one on disk, which holds every object it held,
    // stays as it is. Nothing is kept for a later try, which would be just
    // as large; a later change (an object gone) may make the next save fit.
    if (unsaved) CFRelease(unsaved);
    if (tooLargeTold_ != kTooLargeNotTold) return status;
    diagnostics::WarningFormat(
        "the desktop is not saved to %s: its document would be larger than the %zu MiB that can be read back; "
        "the document keeps its earlier state and this desktop's changes are not kept.",
        path.c_str(), size_t(kMaximumDocumentLength >> 20));
    tooLargeTold_ = kTooLargeToTell;
    TellTooLarge();
    return status;
  }
  if (ApplicationTerminating || !documentPath || !unsaved) {
    ForgetUnsavedDocument(path);
    if (unsaved) CFRelease(unsaved);
    WarnLostChanges(path.empty() ? "(no path)" : path, status);
    return status;
  }
  if (!HasUnsavedChanges(documentPath)) {
    diagnostics::WarningFormat(
        "the desktop could not be saved to %s (error %d); the document keeps its "
        "earlier state and the changes are saved at the next close.",
        path.c_str(), int(status));
  }
  KeepUnsavedDocument(documentPath, unsaved);
  return status;
}

void TDesktop::TellTooLarge() {
  // Where the user looks: in the desktop shown, now or when it next shows.
  TScreenProtocol *screen = IsOpen() ? GetScreen() : nullptr;
  if (tooLargeTold_ != kTooLargeToTell || !screen) return;
  tooLargeTold_ = kTooLargeTold;
  TContextualHelpTag::TellRefusal(
      NSString::stringWithFormat("Not saved: this desktop's arrangement would take over %zu MB, more than can be "
                                 "read back. Its changes are not kept.",
                                 size_t(kMaximumDocumentLength >> 20))
          ->cf(),
      screen->GetGUILayer(), kTooLargeNoticeSeconds);
}

void TDesktop::WriteDocumentInBackground(TArchiver *archiver, CFStringRef documentPath) {
  // The objects set aside make a document far larger than any desktop
  // writes: making its property list and writing it would hold the program
  // (a popover closing, a request) for as long. Nothing changes the archive
  // once made, so a worker writes it; the desktop counts as saved meanwhile.
  auto content = static_cast<CFDictionaryRef>(CFRetain(archiver->CFType()));
  archiver->Release();
  auto outcome = std::make_shared<std::pair<OSStatus, CFDataRef>>(0, nullptr);
  std::promise<void> written;
  Retain();
  gDocumentWrite = DocumentWrite{this, CFStringCreateCopy(nullptr, documentPath), outcome,
                                 written.get_future().share()};
  SetDirty(false);
  CFStringRef path = CFStringCreateCopy(nullptr, documentPath);
  std::thread([content, path, outcome, written = std::move(written)]() mutable {
    TArchiver *write = TArchiver::CreateWithDictionary(content);
    outcome->first = write->Save(path, true);
    if (outcome->first != 0 && outcome->first != TArchiverUnit::kArchiveTooLarge)
      outcome->second = write->CopyFileData();
    write->Release();
    CFRelease(content);
    CFRelease(path);
    written.set_value();
    NSPerformOnMainThread([] { FinishDocumentWrite(); }, false);
  }).detach();
}

void TDesktop::FinishDocumentWrite() {
  if (!gDocumentWrite || gDocumentWrite->written.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  DocumentWrite write = std::move(*gDocumentWrite);
  gDocumentWrite.reset();
  write.desktop->DocumentWritten(write.path, write.outcome->first, write.outcome->second);
  CFRelease(write.path);
  write.desktop->Release();
}

void TDesktop::WaitForDocumentWrites(CFStringRef documentPath) {
  if (!gDocumentWrite) return;
  if (documentPath && CFStringCompare(gDocumentWrite->path, documentPath, 0) != kCFCompareEqualTo) return;
  gDocumentWrite->written.wait();
  // The worker's call to the main thread comes later (and then finds
  // nothing left to do): the outcome is taken in here, in order.
  FinishDocumentWrite();
}

void TDesktop::ScheduleDocumentSave() {
  // While the program ends, the last save is made at once.
  if (!documentPath_ || ApplicationTerminating) return;
  TTimer::InvokeOnce(documentSaveTimer_, kSetAsideSaveDelay, TMethod(&TDesktop::RunDocumentSaveTimer), this);
}

void TDesktop::RunDocumentSaveTimer(TObject *) {
  documentSaveTimer_ = nullptr;
  // Saved meanwhile, or kept by a failed write: that is tried again when
  // the desktop closes, not every second against a failing disk.
  if (!IsDirty() || !setAsideDocument_ || !documentPath_ || HasUnsavedChanges(documentPath_)) return;
  // The main thread never waits here for a write under way: this save
  // comes once that one is done.
  if (gDocumentWrite) {
    ScheduleDocumentSave();
    return;
  }
  SaveDocument(documentPath_);
}

bool TDesktop::IsWritingDocument() const { return gDocumentWrite && gDocumentWrite->desktop == this; }

bool TDesktop::HasUnsavedChanges(CFStringRef documentPath) {
  return documentPath && UnsavedDocuments().count(CFStringToStdString(documentPath)) != 0;
}

size_t TDesktop::SaveUnsavedDocuments() {
  WaitForDocumentWrites();
  std::vector<std::string> paths;
  for (const auto &entry : UnsavedDocuments()) paths.push_back(entry.first);
  for (const std::string &path : paths) {
    const UnsavedDocument &kept = UnsavedDocuments()[path];
    const OSStatus status = TArchiverUnit::WriteFile(kept.path, kept.data);
    if (status == 0 || ApplicationTerminating) ForgetUnsavedDocument(path);
    if (status != 0 && ApplicationTerminating) WarnLostChanges(path, status);
  }
  return UnsavedDocuments().size();
}

// ---- Reading ---------------------------------------------------------------------------------

void TDesktop::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  ++changeCount_;
  bool bookmarkRead = false;
  if (NSApplicationUtilities::isSandboxed()) {
    if (CFTypeRef bookmark = ValueOfType(archiver, "bookmark", CFDataGetTypeID())) {
      SetFolderBookmark(NSData::fromCF(static_cast<CFDataRef>(bookmark)));
      bookmarkRead = true;
      if (NSURL *url = NSDataBookmarkUtilities::startAccessingBookmarkURL(folderBookmark_))
        SetFolderPath(url->path()->cf());
    }
  }
  // The folder of the request wins over the one the document names: the same
  // document may be asked to show another folder.
  if (CFStringRef requested = static_cast<CFStringRef>(GetInitializationParameters())) {
    SetFolderPath(requested);
    SetFolderBookmark(NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(requested)));
  } else if (!folderPath_) {
    if (CFStringRef folder = CopyString(archiver, "folder")) {
      SetFolderPath(NSString::fromCF(folder)->stringByExpandingTildeInPath()->cf());
      CFRelease(folder);
    }
    if (!bookmarkRead && folderPath_)
      SetFolderBookmark(NSStringBookmarkUtilities::bookmarkData(NSString::fromCF(folderPath_)));
  }

  DecodeFavorites(archiver);
  CFStringRef background = CopyString(archiver, "background");
  SetBackgroundPath(background);
  if (background) CFRelease(background);
  SetGridSize(ReadSize(archiver, "gridSize"));
  SetGridSpacing(archiver->GetIntegerValue("gridSpacing"));
  SetTextSize(archiver->GetIntegerValue("textSize"));
  SetIconSize(ReadSize(archiver, "iconSize"));
  CFStringRef title = CopyString(archiver, "title");
  SetTitle(title);
  if (title) CFRelease(title);
  desktopSize_ = archiver->GetIntegerValue("desktopSize");
  labelPosition_ = archiver->GetIntegerValue("labelPosition");
  SetFrame(ReadRect(archiver, "frame"));
  snapToGrid_ = ReadBoolean(archiver, "snapToGrid");
  // Item information is always shown, whatever the document says.
  showItemInfo_ = true;
  showHiddenFiles_ = ReadBoolean(archiver, "showHiddenFiles");
  showIconPreviews_ = ReadBoolean(archiver, "showIconPreviews");
  showDevices_ = ReadBoolean(archiver, "showDevices");
  openFoldersInFinder_ = ReadBoolean(archiver, "openFoldersInFinder");
  sharedDesktopImage_ = ReadBoolean(archiver, "sharedDesktopImage");
  DecodeHotKey(archiver);
  const CGSize ratio = ReadSize(archiver, "screenRatio");
  screenRatio_ = CGSizeMake(Bounded(ratio.width, 0, kMaximumExtent), Bounded(ratio.height, 0, kMaximumExtent));
  DecodeThumbnails(archiver);
  // The key opens the desktop from the stand-alone list; as the dock's agent
  // it would be taken from every other program for nothing. It stays in
  // the document either way.
  if (hotKey_ && TDesktopList::sharedList()) hotKeyID_ = Globals::UpdateGlobalHotKey(hotKeyID_, hotKey_);
  DecodeObjects(archiver);
  DecodeLeftObjects(archiver);
  // The objects sized themselves while decoding, which marks a desktop
  // changed; what was just read is what the document holds.
  SetDirty(false);
}

void TDesktop::DecodeFavorites(TArchiver *archiver) {
  CFTypeRef value = ValueOfType(archiver, "favorites", CFArrayGetTypeID());
  if (!value) return;
  // Only paths are favourites.
  CFArrayRef array = static_cast<CFArrayRef>(value);
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    CFTypeRef path = CFArrayGetValueAtIndex(array, i);
    if (CFGetTypeID(path) == CFStringGetTypeID()) CFArrayAppendValue(paths, path);
  }
  SetFavorites(NSArray::fromCF(paths));
  CFRelease(paths);
}

void TDesktop::DecodeHotKey(TArchiver *archiver) {
  CFTypeRef value = ValueOfType(archiver, "hotKey", CFDictionaryGetTypeID());
  if (!value) return;
  CFDictionaryRef combination = static_cast<CFDictionaryRef>(value);
  auto isNumber = [&](CFStringRef key) {
    CFTypeRef number = CFDictionaryGetValue(combination, key);
    return number && CFGetTypeID(number) == CFNumberGetTypeID();
  };
  if (!isNumber(CFSTR("keyCode")) || !isNumber(CFSTR("modifierFlags"))) return;
  CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, combination);
  SetHotKey(NSDictionary::fromCF(copy));
  CFRelease(copy);
}

void TDesktop::DecodeThumbnails(TArchiver *archiver) {
  CFTypeRef value = ValueOfType(archiver, "thumbnails", CFDictionaryGetTypeID());
  if (!value) return;
  CFDictionaryRef stored = static_cast<CFDictionaryRef>(value);
  const CFIndex count = CFDictionaryGetCount(stored);
  std::vector<const void *> keys(count), values(count);
  CFDictionaryGetKeysAndValues(stored, keys.data(), values.data());
  NSMutableDictionary *thumbnails = GetThumbnails();
  for (CFIndex i = 0; i < count; ++i) {
    const uint32_t display = DisplayIDOfKey(keys[i]);
    if (display == 0 || !values[i] || CFGetTypeID(values[i]) != CFDataGetTypeID()) continue;
    NSImage *image = NSImage::createWithData(NSData::fromCF(static_cast<CFDataRef>(values[i])));
    if (!image) {
      diagnostics::WarningFormat("the desktop thumbnail of display %u is no image and is left out.", display);
      continue;
    }
    thumbnails->setObjectForKey(image, NSNumber::numberWithUnsignedInt(display));
    image->release();
  }
}

void TDesktop::DecodeObjects(TArchiver *archiver) {
  CFTypeRef objects = archiver->GetValue("objects");
  if (!objects || CFGetTypeID(objects) != CFDictionaryGetTypeID()) return;
  if (CFStringRef path = archiver->GetPath()) {
    if (documentPath_) CFRelease(documentPath_);
    documentPath_ = CFStringCreateCopy(nullptr, path);
  }
  // The entries wait as written: a document may hold far more objects than
  // the folder keeps, and each one made costs its file's facts. A document
  // read on a worker had them sorted out there.
  pendingDocument_ = gSortedObjects ? std::move(gSortedObjects) : DesktopDocumentObjects::Prepare(objects);
  pendingObjects_ = TObjectArray::Create();
  pendingDecoded_ = false;
}

TObjectArray *TDesktop::GetPendingObjects() {
  DecodePendingObjects(nullptr);
  return pendingObjects_;
}

std::vector<CFIndex> TDesktop::ChosenEntries(const DesktopDocumentObjects &document,
                                             const std::unordered_set<std::string> *listed) {
  std::vector<CFIndex> chosen;
  if (!listed) {
    // Nothing tells which files show: the first entries, as many as a
    // desktop holds.
    for (CFIndex i = 0; i < std::min(document.Count(), DesktopDocumentObjects::kHeldObjects); ++i) chosen.push_back(i);
    return chosen;
  }
  chosen = document.OtherEntries();
  for (const std::string &path : *listed)
    if (const CFIndex index = document.IndexOfPath(path); index >= 0) chosen.push_back(index);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

void TDesktop::SetAsideEntries(std::shared_ptr<const DesktopDocumentObjects> document, std::vector<CFIndex> chosen) {
  const std::string where = documentPath_ ? CFStringToStdString(documentPath_)
                                          : "of " + (folderPath_ ? CFStringToStdString(folderPath_) : std::string("?"));
  const long count = long(document->Count()), held = long(DesktopDocumentObjects::kHeldObjects);
  diagnostics::WarningFormat(
      "the desktop document %s holds %ld objects, more than a desktop holds (%ld); "
      "%ld of them, for files the folder does not show or beyond the first %ld of other kinds, "
      "are set aside and kept in the document as written.",
      where.c_str(), count, held, count - long(chosen.size()), held);
  // The entries stay where they are (in the document as read): a save
  // writes them out, and nothing is done with them before.
  ReleaseDocumentObjects(std::move(setAsideDocument_));
  setAsideDocument_ = std::move(document);
  madeEntries_ = std::move(chosen);
}

void TDesktop::DropSetAsideEntry(CFStringRef path) {
  if (!setAsideDocument_ || !path) return;
  const CFIndex index = setAsideDocument_->IndexOfPath(CFStringToStdString(path));
  if (index < 0) return;
  const auto at = std::lower_bound(madeEntries_.begin(), madeEntries_.end(), index);
  if (at == madeEntries_.end() || *at != index) madeEntries_.insert(at, index);
}

size_t TDesktop::DecodePendingObjects(const std::unordered_set<std::string> *listed) {
  if (!pendingObjects_ || !pendingDocument_ || pendingDecoded_) return 0;
  pendingDecoded_ = true;
  const DesktopDocumentObjects &document = *pendingDocument_;
  // Objects size themselves while they are made, which marks a desktop
  // changed; what the document holds is not a change.
  const bool dirty = IsDirty();
  TArchiver *objects = TArchiver::CreateWithDictionary(document.Archive());
  size_t leftOut = 0, foreign = 0;
  constexpr size_t kForeignWarnings = 10;
  std::vector<CFIndex> chosen;
  if (document.IsLarge()) {
    chosen = ChosenEntries(document, listed);
    SetAsideEntries(pendingDocument_, chosen);
  } else {
    for (CFIndex i = 0; i <= objects->Limit(); ++i) {
      CFTypeRef entry = objects->GetIndexedValue(i);
      const TObjectClass *cls = DesktopDocumentObjects::ClassOfEntry(entry);
      if (listed && cls && DesktopDocumentObjects::IsListedFileClass(*cls)) {
        CFStringRef path = TFileSystemObject::CopyArchivedPath(static_cast<CFDictionaryRef>(entry));
        const bool unlisted = !path || !listed->count(CFStringToStdString(path));
        // Its file left while the desktop was closed: it comes back as this
        // object, should the file come back. One that gave way to others
        // is held no more.
        if (path && unlisted && !gaveWay_.count(CFStringToStdString(path)))
          RememberLeftEntry(CFStringToStdString(path), static_cast<CFDictionaryRef>(entry));
        if (path) CFRelease(path);
        if (unlisted) {
          ++leftOut;
          continue;
        }
      }
      chosen.push_back(i);
    }
  }
  for (const CFIndex i : chosen) {
    CFTypeRef entry = objects->GetIndexedValue(i);
    TObject *object = nullptr;
    if (CFDictionaryRef upgraded = CopyUpgradedEntry(entry)) {
      object = TObjectUnit::AllocateFromDictionary(upgraded, this);
      CFRelease(upgraded);
    } else if (DesktopDocumentObjects::ClassOfEntry(entry)) {
      object = TObjectUnit::AllocateFromArchive(objects, i, this);
    }
    if (object) {
      pendingObjects_->AppendValue(object);
      object->Release();
      continue;
    }
    if (++foreign <= kForeignWarnings)
      diagnostics::Warning("a desktop object " + Describe(entry) + " is kept as written.");
    if (!foreignArchives_) foreignArchives_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFPropertyListRef copy = CFPropertyListCreateDeepCopy(nullptr, entry, kCFPropertyListImmutable);
    CFArrayAppendValue(foreignArchives_, copy);
    CFRelease(copy);
  }
  if (foreign > kForeignWarnings)
    diagnostics::WarningFormat("%zu more desktop objects are kept as written.", foreign - kForeignWarnings);
  objects->Release();
  SetDirty(dirty);
  return leftOut;
}
