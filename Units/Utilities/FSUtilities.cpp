/*
 * Turns paths, URLs and bundle names into FSRefs through Carbon, Launch Services and Core
 * Foundation, then queries, lists, creates, copies, moves and deletes the items behind them. A
 * lookup that finds nothing yields a zeroed FSRef, which FSValidFSRef tells from a real one, so
 * references can be passed along before they are checked. Queries mostly read one catalog or
 * Launch Services record through CatalogInfo and ItemInfo; recursive visits go through Walk. The
 * state shared between calls is err, a status that some routines set and others leave alone. Core
 * Foundation objects from the FSCopy routines belong to the caller, while FSGetUTIdentifier lends
 * its string.
 */
#include "FSUtilities.h"

#include <Carbon/CFFiles.h>
#include <Carbon/DateFormatting.h>
#include <Carbon/Folders.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "ToolboxAll.h"

namespace FSUtilities {

// Each thread has its own value, so work on another thread cannot disturb it. Read it straight
// after a call that sets it: CatalogInfo and ItemInfo, for example, report only through their
// result and leave an older status here.
thread_local int32_t err = 0;

namespace {

// The all-zero reference stands for "no item" throughout; FSValidFSRef compares against it.
FSRef Zero() {
  FSRef ref;
  std::memset(&ref, 0, sizeof ref);
  return ref;
}

// A null string and an empty one both come out as "", so callers that must tell them apart test
// for null first.
std::string Text(CFStringRef s) { return s ? CFStringToStdString(s) : ""; }

// The caller owns the new string and has to release it.
CFStringRef NewString(const std::string &s) { return CFStringCreateWithStdString(s); }

ShortString63 Cut63(const std::string &s) { return ShortString63(s); }

// Only the fields named by which are filled in; the rest of info stays uninitialised, so a caller
// must read nothing it did not ask for.
bool CatalogInfo(const FSRef &ref, FSCatalogInfoBitmap which, FSCatalogInfo &info) {
  return FSGetCatalogInfo(&ref, which, &info, nullptr, nullptr, nullptr) == noErr;
}

// The callers here ask for flags only. A request that includes the extension would hand back a
// string to release, which is why FSCopyExtension calls Launch Services itself.
bool ItemInfo(const FSRef &ref, LSRequestedInfo which, LSItemInfoRecord &info) {
  return LSCopyItemInfoForRef(&ref, which, &info) == noErr;
}

// A folder URL of the main bundle as a path; empty when there is none.
std::string BundleFolder(CFURLRef (*copy)(CFBundleRef)) {
  // The main bundle is borrowed and must not be released, whereas the URL comes from a copy
  // function and is released below, after its path has been taken out.
  CFBundleRef bundle = CFBundleGetMainBundle();
  CFURLRef url = bundle ? copy(bundle) : nullptr;
  if (!url) return "";
  UInt8 path[8192];
  // Passing true resolves the URL against its base, so the buffer gets an absolute path even when
  // the bundle answers with a relative URL.
  const bool ok = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
  CFRelease(url);
  return ok ? reinterpret_cast<const char *>(path) : "";
}

}

// ---- References from paths, URLs and names ----

bool FSGetPathRef(const std::string &path, FSRef &ref) {
  // Cleared before anything can fail, so that an empty path does not leave an older reference in
  // place.
  ref = Zero();
  return !path.empty() && FSPathMakeRefFromString(path, &ref) == noErr;
}

bool FSGetPathRef(CFStringRef path, FSRef &ref) {
  ref = Zero();
  return path && FSGetPathRef(Text(path), ref);
}

// With no result code, a miss shows only as a zeroed reference; test it with FSValidFSRef.
FSRef FSGetPathRef(const std::string &path) {
  FSRef ref;
  FSGetPathRef(path, ref);
  return ref;
}

FSRef FSGetPathRef(CFStringRef path) {
  FSRef ref;
  FSGetPathRef(path, ref);
  return ref;
}

// Works through path text: the parent's path is joined with the name and looked up again, so the
// item must already exist. parent and ref must be different objects, because ref is cleared before
// parent is read.
int32_t FSGetPathRef(const FSRef &parent, CFStringRef name, FSRef &ref) {
  ref = Zero();
  std::string folder;
  if (!name || !FSRefCopyPathString(&parent, folder)) return fnfErr;
  return FSGetPathRef(NSFileSystemPathByJoining(folder, Text(name)), ref) ? noErr : fnfErr;
}

FSRef FSGetPathRef(const FSRef &parent, CFStringRef name) {
  FSRef ref;
  FSGetPathRef(parent, name, ref);
  return ref;
}

FSRef FSGetPathRef(const FSRef &parent, const ShortString &name) {
  CFStringRef text = NewString(name.str());
  FSRef ref = FSGetPathRef(parent, text);
  CFRelease(text);
  return ref;
}

int32_t FSGetSubFolder(const FSRef &parent, const ShortString &name, FSRef &ref) {
  CFStringRef text = NewString(name.str());
  const int32_t result = FSGetPathRef(parent, text, ref);
  CFRelease(text);
  return result;
}

FSRef FSGetSubFolder(const FSRef &parent, const ShortString &name) {
  FSRef ref;
  FSGetSubFolder(parent, name, ref);
  return ref;
}

// Succeeds only for text that parses as a URL and leads to an existing item; in the other cases
// ref stays zeroed.
bool FSGetURLRef(const ShortString &url, FSRef &ref) {
  ref = Zero();
  CFStringRef text = NewString(url.str());
  CFURLRef u = CFURLCreateWithString(nullptr, text, nullptr);
  CFRelease(text);
  if (!u) return false;
  const bool found = CFURLGetFSRef(u, &ref);
  CFRelease(u);
  return found;
}

bool FSObjectExistsAtPath(const std::string &path) {
  FSRef ref;
  return FSGetPathRef(path, ref);
}

bool FSObjectExistsAtPath(CFStringRef path) { return path && FSObjectExistsAtPath(Text(path)); }

// Asks the catalog for no fields at all, since the status alone tells whether the reference still
// leads to an item.
bool FSRefExists(const FSRef &ref) {
  FSCatalogInfo info;
  err = FSGetCatalogInfo(&ref, kFSCatInfoNone, &info, nullptr, nullptr, nullptr);
  return err == noErr;
}

// Tells a reference from the zeroed one without looking at the disk, so an item deleted since then
// still counts as valid; FSRefExists checks that. The comparison answers noErr for equal
// references, so a valid one leaves err non-zero.
bool FSValidFSRef(const FSRef &ref) {
  const FSRef zero = Zero();
  err = FSCompareFSRefs(&ref, &zero);
  return err != noErr;
}

bool FSCompare(const FSRef &a, const FSRef &b) { return FSCompareFSRefs(&a, &b) == noErr; }

FSRef FSGetParent(const FSRef &ref) {
  FSRef parent = Zero();
  err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, &parent);
  if (err != noErr) parent = Zero();
  return parent;
}

// Climbs n levels: 0 gives ref itself, 1 its folder and 2 the folder above that.
FSRef FSGetParentAtIndex(const FSRef &ref, int32_t n) {
  FSRef current = ref;
  for (int32_t i = 0; i < n; ++i) current = FSGetParent(current);
  return current;
}

// Takes two steps: the catalog gives the volume number of the item, and the volume then gives its
// root folder. The leading :: is needed because this namespace has an FSGetVolumeInfo of its own
// that would hide the system call.
FSRef FSGetVolume(const FSRef &ref) {
  FSCatalogInfo info;
  FSRef root = Zero();
  if (CatalogInfo(ref, kFSCatInfoVolume, info) &&
      ::FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root) != noErr)
    root = Zero();
  return root;
}

FSSpec FSGetFSSpec(const FSRef &ref) {
  FSSpec spec;
  std::memset(&spec, 0, sizeof spec);
  err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
  return spec;
}

// ---- Paths and URLs ----

CFStringRef FSCopyPath(const FSRef &ref) { return FSCopyPathString(&ref); }

std::string FSGetPath(const FSRef &ref) {
  std::string path;
  return FSRefCopyPathString(&ref, path) ? path : "";
}

std::string FSGetParentPath(const FSRef &ref) {
  FSRef parent = FSGetParent(ref);
  return FSGetPath(parent);
}

// Gives a phrase that can follow other words in a sentence, hence the lower-case start. Common
// failures have fixed wording; the others take the system's localized description.
std::string FSFailureReason(OSStatus error) {
  switch (error) {
    case dskFulErr:
    case errFSQuotaExceeded:
      return "there is not enough room";
    case dupFNErr:
      return "an item of that name is already there";
    case wPrErr:
      return "its volume is read-only";
    default:
      break;
  }
  NSError *failure = NSError::errorWithOSStatusPath(error, nullptr);
  std::string text = failure ? failure->localizedDescription()->UTF8String() : "it could not be done";
  // The cast matters: a UTF-8 lead byte may be negative as a char, and tolower is undefined for
  // negative values other than EOF.
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string FSGetURL(const FSRef &ref) {
  CFURLRef url = CFURLCreateFromFSRef(nullptr, &ref);
  if (!url) return "";
  std::string text = Text(CFURLGetString(url));
  CFRelease(url);
  return text;
}

// Returns the URL as a C string in a Memory Manager block that the caller disposes of. The extra
// byte holds the terminating zero. The result is null when there is no URL or no memory.
char *FSCreateFURL(const FSRef &ref) {
  const std::string url = FSGetURL(ref);
  if (url.empty()) return nullptr;
  Ptr block = NewPtr(Size(url.size() + 1));
  if (block) std::memcpy(block, url.c_str(), url.size() + 1);
  return block;
}

// The caller owns the array. A path with fewer than two components, such as "/a", gives null
// rather than an array of one. A doubled slash leaves an empty component: "/a//b" gives "/a", ""
// and "b".
CFArrayRef FSExplodePath(const std::string &path) {
  // A component closes at every "/" after the first position and at the last
  // character (a closing "/" is not kept), so "/a/b" gives "/a" and "b".
  std::vector<std::string> components;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (i > 0 && (c == '/' || i + 1 == path.size())) {
      if (c != '/') current += c;
      components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (components.size() < 2) return nullptr;
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &component : components) {
    CFStringRef s = NewString(component);
    CFArrayAppendValue(array, s);
    // The array has retained the string, so this drops only the local ownership.
    CFRelease(s);
  }
  return array;
}

// A folder starting with "." is relative to root and loses that dot: folder "./Sets", root "/Lib"
// and name "x" give "/Lib/Sets/x". A root that is empty or starts with "#" adds nothing, leaving
// "/Sets/x". Other folders are used as they stand and root is ignored. Nothing is checked on disk
// here.
std::string FSMergeFilePath(const ShortString63 &name, const std::string &folder, const std::string &root) {
  if (!folder.empty() && folder[0] == '.') {
    const std::string relative = folder.substr(1);
    if (!root.empty() && root[0] != '#') return root + relative + "/" + name.str();
    return relative + "/" + name.str();
  }
  return folder + "/" + name.str();
}

// Tries each folder listed under each root and stops at the first path that exists. Folders within
// one list are tried in order, but a dictionary has no defined order, so a name found under two
// roots may resolve to either. Keys must be strings, as they are cast unchecked; values that are
// not arrays are passed over.
bool FSResolveFile(const ShortString63 &name, FSRef &ref, CFDictionaryRef folders) {
  if (name.empty() || !folders) return false;
  const CFIndex count = CFDictionaryGetCount(folders);
  std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(folders, keys.data(), values.data());
  for (CFIndex i = 0; i < count; ++i) {
    const std::string root = Text(static_cast<CFStringRef>(keys[size_t(i)]));
    auto list = static_cast<CFArrayRef>(values[size_t(i)]);
    if (!list || CFGetTypeID(list) != CFArrayGetTypeID()) continue;
    for (CFIndex j = 0; j < CFArrayGetCount(list); ++j) {
      const std::string folder = Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, j)));
      if (FSGetPathRef(FSMergeFilePath(name, folder, root), ref)) return true;
    }
  }
  return false;
}

void FSShow(const FSRef &ref) { diagnostics::Output(FSGetPath(ref)); }

// ---- Bundle resources and standard folders ----

FSRef FSGetResourceFileWithPath(const std::string &path) {
  const std::string resources = BundleFolder(CFBundleCopyResourcesDirectoryURL);
  if (resources.empty()) return Zero();
  // The path is inside the resources, whether or not it starts with a slash.
  const size_t start = path.find_first_not_of('/');
  return FSGetPathRef(NSFileSystemPathByJoining(resources, start == std::string::npos ? "" : path.substr(start)));
}

int32_t FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, const ShortString63 &subFolder,
                          FSRef &ref) {
  ref = Zero();
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return fnfErr;
  // Null rather than an empty string tells the bundle that no type or subfolder was given; name
  // must then carry its own extension.
  CFStringRef n = NewString(name.str()), t = type.empty() ? nullptr : NewString(type.str());
  CFStringRef s = subFolder.empty() ? nullptr : NewString(subFolder.str());
  CFURLRef url = CFBundleCopyResourceURL(bundle, n, t, s);
  for (CFStringRef value : {n, t, s})
    if (value) CFRelease(value);
  if (!url) return fnfErr;
  const bool found = CFURLGetFSRef(url, &ref);
  CFRelease(url);
  return found ? noErr : fnfErr;
}

int32_t FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, FSRef &ref) {
  return FSGetResourceFile(name, type, ShortString63(), ref);
}

FSRef FSGetResourceFile(const ShortString63 &name, const ShortString63 &type, const ShortString63 &subFolder) {
  FSRef ref;
  FSGetResourceFile(name, type, subFolder, ref);
  return ref;
}

FSRef FSGetResourceFile(const ShortString63 &name) {
  FSRef ref;
  FSGetResourceFile(name, ShortString63(), ShortString63(), ref);
  return ref;
}

int32_t FSGetSharedSupportFile(const ShortString &name, FSRef &ref) {
  const std::string folder = BundleFolder(CFBundleCopySharedSupportURL);
  return !folder.empty() && FSGetPathRef(NSFileSystemPathByJoining(folder, name.str()), ref) ? noErr : fnfErr;
}

int32_t FSGetFrameworkFile(const ShortString &name, FSRef &ref) {
  const std::string bundle = BundleFolder(CFBundleCopyBundleURL);
  return !bundle.empty() && FSGetPathRef(NSFileSystemPathByJoining(bundle, "Contents/Frameworks/" + name.str()), ref)
             ? noErr
             : fnfErr;
}

// The folder is looked up but not created, so a missing one gives the zeroed reference. A slash is
// added only when path lacks one: "Fonts/a" under "/Library" becomes "/Library/Fonts/a", and so
// does "/Fonts/a".
FSRef FSGetFileFromFolder(const std::string &path, uint32_t folderType) {
  FSRef folder;
  err = FSFindFolder(kOnSystemDisk, folderType, kDontCreateFolder, &folder);
  if (err != noErr) return Zero();
  const std::string base = FSGetPath(folder);
  return FSGetPathRef(base + (path.empty() || path[0] != '/' ? "/" : "") + path);
}

// ---- Dates and sizes ----

namespace {

// which both selects what is fetched and which date is read. Anything but kFSCatInfoCreateDate
// reads the modification date, so pass that flag or kFSCatInfoContentMod alone.
bool ReadDate(const FSRef &ref, FSCatalogInfoBitmap which, CFAbsoluteTime &at) {
  FSCatalogInfo info;
  if (!CatalogInfo(ref, which, info)) return false;
  const UTCDateTime &date = which == kFSCatInfoCreateDate ? info.createDate : info.contentModDate;
  return UCConvertUTCDateTimeToCFAbsoluteTime(&date, &at) == noErr;
}

// A file being copied by the system carries this creation date.
bool IsBusyDate(const UTCDateTime &created) {
  CFAbsoluteTime at;
  // The match is exact: a creation date even one second away does not count as busy.
  return UCConvertUTCDateTimeToCFAbsoluteTime(&created, &at) == noErr && at == -1731857104.0;
}

// Bytes 8 and 9 of the Finder info hold the Finder flags, high byte first, for files and folders
// alike. The colour fills bits 1 to 3 of the low byte, so the result runs from 0 to 7: a byte of
// 0x0C gives 12 >> 1 = 6.
int32_t LabelOf(const FSCatalogInfo &info) { return (info.finderInfo[9] & kColor) >> 1; }

}

CFDateRef FSCopyModifiedDate(const FSRef &ref) {
  CFAbsoluteTime at;
  return ReadDate(ref, kFSCatInfoContentMod, at) ? CFDateCreate(nullptr, at) : nullptr;
}

CFDateRef FSCopyCreatedDate(const FSRef &ref) {
  CFAbsoluteTime at;
  return ReadDate(ref, kFSCatInfoCreateDate, at) ? CFDateCreate(nullptr, at) : nullptr;
}

// Negative when a is older, positive when it is newer. Zero means equal dates but also that one of
// them could not be read, so it does not prove that the files match.
int32_t FSCompareModificationDates(const FSRef &a, const FSRef &b) {
  CFAbsoluteTime first, second;
  if (!ReadDate(a, kFSCatInfoContentMod, first) || !ReadDate(b, kFSCatInfoContentMod, second)) return 0;
  return first < second ? -1 : first > second ? 1 : 0;
}

ShortString FSGetModifiedDate(const FSRef &ref, int dateStyle, int timeStyle) {
  CFAbsoluteTime at;
  if (!ReadDate(ref, kFSCatInfoContentMod, at)) return ShortString();
  return ShortString(FormatAbsoluteTime(at, dateStyle, timeStyle));
}

ShortString FSGetModifiedDate(const FSRef &ref) {
  return FSGetModifiedDate(ref, kDateFormatLongStyle, kDateFormatLongStyle);
}

// Adds the data and resource forks. An unreadable item gives 0, just like an empty file;
// FSGetDataForkSize answers -1 for that case instead.
uint64_t FSGetFileSize(const FSRef &ref) {
  FSCatalogInfo info;
  if (!CatalogInfo(ref, kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, info)) return 0;
  return info.dataLogicalSize + info.rsrcLogicalSize;
}

int64_t FSGetDataForkSize(const FSRef &ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoDataSizes, info) ? int64_t(info.dataLogicalSize) : -1;
}

// Folder sizes are found by visiting the whole tree, so this can take long on a large folder.
uint64_t FSGetObjectSize(const FSRef &ref) {
  return FSIsDirectory(ref) ? FSGetDirectorySize(ref) : FSGetFileSize(ref);
}

// ---- Kind ----

bool FSIsDirectory(const FSRef &ref) {
  Boolean alias = false, folder = false;
  return FSIsAliasFile(&ref, &alias, &folder) == noErr && folder;
}

// A package is a directory on disk but is treated as a single item here. Walk relies on this and
// so does not descend into application bundles.
bool FSIsFolder(const FSRef &ref) { return FSIsDirectory(ref) && !FSIsPackage(ref); }

bool FSIsPackage(const FSRef &ref) {
  LSItemInfoRecord info;
  return ItemInfo(ref, kLSRequestBasicFlagsOnly, info) && (info.flags & kLSItemInfoIsPackage);
}

// Goes by the extension alone and does not look at the contents.
bool FSIsApplication(const FSRef &ref) { return FSGetExtension(ref) == "app"; }

bool FSIsAlias(const FSRef &ref) {
  Boolean alias = false, folder = false;
  return FSIsAliasFile(&ref, &alias, &folder) == noErr && alias;
}

bool FSIsHidden(const FSRef &ref) {
  LSItemInfoRecord info;
  return ItemInfo(ref, kLSRequestBasicFlagsOnly, info) && (info.flags & kLSItemInfoIsInvisible);
}

bool FSIsBusy(const FSRef &ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoCreateDate, info) && IsBusyDate(info.createDate);
}

// The check on root is needed: a failed lookup gives a zeroed root, which would compare equal to a
// zeroed ref and make it pass for a volume.
bool FSIsVolume(const FSRef &ref) {
  FSRef root = FSGetVolume(ref);
  return FSValidFSRef(root) && FSCompare(root, ref);
}

bool FSIsVolumeMounted(const FSRef &ref, const ShortString &scheme) {
  FSCatalogInfo info;
  std::string url;
  if (!CatalogInfo(ref, kFSCatInfoVolume, info) || !FSVolumeCopyURLString(info.volume, url)) return false;
  return url.compare(0, url.find(':'), scheme.str()) == 0 && url.find(':') == size_t(scheme.length());
}

bool FSExtensionIsHidden(const FSRef &ref) {
  LSItemInfoRecord info;
  return ItemInfo(ref, kLSRequestExtensionFlagsOnly, info) && (info.flags & kLSItemInfoExtensionIsHidden);
}

bool FSConformsToUTIdentifier(const FSRef &ref, CFStringRef uti) {
  // Borrowed from FSGetUTIdentifier, so it must not be released here.
  CFStringRef type = FSGetUTIdentifier(ref, nullptr);
  return type && uti && UTTypeConformsTo(type, uti);
}

bool FSConformsToUTIdentifier(const FSRef &ref, const ShortString &uti) {
  CFStringRef text = NewString(uti.str());
  const bool conforms = FSConformsToUTIdentifier(ref, text);
  CFRelease(text);
  return conforms;
}

// ---- Names, types, volumes and icons ----

CFStringRef FSCopyName(const FSRef &ref) {
  HFSUniStr255 name;
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr) return nullptr;
  return CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
}

ShortString63 FSGetActualName(const FSRef &ref) {
  HFSUniStr255 name;
  err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
  return err == noErr ? Cut63(HFSUniStr255ToUTF8(name)) : ShortString63();
}

// Drops the extension and its dot by length: "Report.txt" has 10 units, less 3 and 1 leaves 6,
// "Report". Without an extension the full name is returned. The caller owns the result either way.
CFStringRef FSCopyNameWithoutExtension(const FSRef &ref) {
  CFStringRef name = FSCopyName(ref);
  if (!name) return nullptr;
  CFStringRef extension = FSCopyExtension(ref);
  if (!extension) return name;
  const CFIndex keep = CFStringGetLength(name) - CFStringGetLength(extension) - 1;
  CFStringRef result = CFStringCreateWithSubstring(nullptr, name, CFRangeMake(0, keep > 0 ? keep : 0));
  CFRelease(extension);
  CFRelease(name);
  return result;
}

// This is the name as shown to the user, which may be localized or lack its extension; use
// FSCopyName or FSGetActualName for the name on disk.
CFStringRef FSCopyDisplayName(const FSRef &ref) {
  CFStringRef name = nullptr;
  err = LSCopyDisplayNameForRef(&ref, &name);
  return err == noErr ? name : nullptr;
}

ShortString63 FSGetDisplayName(const FSRef &ref) {
  CFStringRef name = FSCopyDisplayName(ref);
  if (!name) return ShortString63();
  ShortString63 result = Cut63(Text(name));
  CFRelease(name);
  return result;
}

// The caller owns the string. Null can mean a failed lookup or simply an item without an
// extension; err tells the two apart.
CFStringRef FSCopyExtension(const FSRef &ref) {
  LSItemInfoRecord info;
  err = LSCopyItemInfoForRef(&ref, kLSRequestExtension, &info);
  return err == noErr ? info.extension : nullptr;
}

ShortString FSGetExtension(const FSRef &ref) {
  CFStringRef extension = FSCopyExtension(ref);
  if (!extension) return ShortString();
  ShortString result(Text(extension));
  CFRelease(extension);
  return result;
}

// The type is derived from the extension alone, so an item without one gives null whatever its
// contents. The caller must not release the answer.
CFStringRef FSGetUTIdentifier(const FSRef &ref, CFStringRef conformingTo) {
  CFStringRef extension = FSCopyExtension(ref);
  if (!extension) return nullptr;
  CFStringRef type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, extension, conformingTo);
  CFRelease(extension);
  if (!type) return nullptr;
  // Types are few: the constant string is kept for good, so the answer is borrowed.
  CFStringRef constant = CFSTR(Text(type).c_str());
  CFRelease(type);
  return constant;
}

// Null unless the volume's mount URL has exactly this scheme, by the same colon test as in
// FSIsVolumeMounted. The caller releases the URL.
CFURLRef FSCopyURLForVolume(const FSRef &ref, const ShortString &scheme) {
  FSCatalogInfo info;
  std::string url;
  if (!CatalogInfo(ref, kFSCatInfoVolume, info) || !FSVolumeCopyURLString(info.volume, url)) return nullptr;
  if (url.find(':') != size_t(scheme.length()) || url.compare(0, url.find(':'), scheme.str()) != 0) return nullptr;
  CFStringRef text = NewString(url);
  CFURLRef result = CFURLCreateWithString(nullptr, text, nullptr);
  CFRelease(text);
  return result;
}

CFStringRef FSCopyAFPForVolume(const FSRef &ref) {
  CFURLRef url = FSCopyURLForVolume(ref, "afp");
  if (!url) return nullptr;
  // The string inside the URL is borrowed, so the URL is released only after decoding. The decoded
  // text suits display; it may contain spaces and need not parse as a URL again.
  CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapes(nullptr, CFURLGetString(url), CFSTR(""));
  CFRelease(url);
  return decoded;
}

// Fields not asked for in whichInfo, and all of them when the lookup fails, read as zero.
FSVolumeInfo FSGetVolumeInfo(const FSRef &ref, uint32_t whichInfo) {
  FSVolumeInfo volumeInfo;
  std::memset(&volumeInfo, 0, sizeof volumeInfo);
  FSCatalogInfo info;
  if (CatalogInfo(ref, kFSCatInfoVolume, info))
    ::FSGetVolumeInfo(info.volume, 0, nullptr, whichInfo, &volumeInfo, nullptr, nullptr);
  return volumeInfo;
}

IconRef FSCopyIcon(const FSRef &ref) {
  IconRef icon = nullptr;
  if (GetIconRefFromFileInfo(&ref, 0, nullptr, kFSCatInfoNone, nullptr, kIconServicesNormalUsageFlag, &icon,
                             nullptr) != noErr)
    return nullptr;
  return icon;
}

// As with FSCopyIcon, the caller has to release this icon reference.
IconRef FSGetIcon(const FSRef &ref) { return FSCopyIcon(ref); }

int32_t FSGetLabel(const FSRef &ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoFinderInfo, info) ? LabelOf(info) : 0;
}

// Gets label, busy mark and modification date from a single catalog call; only the hidden
// extension needs a second query. When the result is false, state is unchanged. modified has a
// meaning only if hasModifiedDate is true.
bool FSReadFileState(const FSRef &ref, FSFileState &state) {
  FSCatalogInfo info;
  if (!CatalogInfo(ref, kFSCatInfoFinderInfo | kFSCatInfoCreateDate | kFSCatInfoContentMod, info)) return false;
  state.label = LabelOf(info);
  state.busy = IsBusyDate(info.createDate);
  state.hasModifiedDate = UCConvertUTCDateTimeToCFAbsoluteTime(&info.contentModDate, &state.modified) == noErr;
  state.extensionHidden = FSExtensionIsHidden(ref);
  return true;
}

// ---- Walking and listing folders ----

namespace {

// Visits one item at a time, calling back for a folder before going into it. finished is one flag
// shared by all levels, so a callback that sets it deep in the tree ends the whole walk. The code
// of a nested walk is not passed up: a subfolder that cannot be opened does not stop its siblings
// from being visited.
int32_t Walk(const FSRef &folder, FSIterateContainerCallback callback, bool recursive, void *context,
             bool &finished) {
  FSIterator iterator;
  OSErr code = FSOpenIterator(&folder, kFSIterateFlat, &iterator);
  if (code != noErr) return code;
  do {
    ItemCount count = 0;
    FSRef item;
    code = FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr, &item, nullptr, nullptr);
    // The last item may arrive together with errFSNoMoreItems, so that code must still deliver it;
    // the count tells whether an item came at all.
    if ((code == noErr || code == errFSNoMoreItems) && count == 1) {
      const bool isFolder = FSIsFolder(item);
      if (callback) callback(item, isFolder, finished, context);
      if (isFolder && !finished && recursive) Walk(item, callback, recursive, context, finished);
    }
  } while (!finished && code == noErr);
  err = FSCloseIterator(iterator);
  // Running out of items is the normal end and is reported as success.
  return code == noErr || code == errFSNoMoreItems ? 0 : code;
}

}

int32_t FSIterateContainer(const FSRef &folder, FSIterateContainerCallback callback, bool recursive, void *context) {
  bool finished = false;
  return Walk(folder, callback, recursive, context, finished);
}

// One item is enough to decide, so the folder is not read further. A folder that cannot be opened
// also gives false.
bool FSDirectoryHasItems(const FSRef &folder) {
  FSIterator iterator;
  if (FSOpenIterator(&folder, kFSIterateFlat, &iterator) != noErr) return false;
  ItemCount count = 0;
  FSRef item;
  const OSErr code = FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr, &item, nullptr, nullptr);
  err = FSCloseIterator(iterator);
  // A folder of one item answers that item together with the end of the walk.
  return count == 1 && (code == noErr || code == errFSNoMoreItems);
}

// Collects the folder's direct items, without descending, into a handle that is a packed array of
// FSRefs. The caller disposes of it; an empty folder still gives a valid handle with count 0.
// containerChanged reports that the folder was altered during the listing, so the result may be
// incomplete. On failure items is null and count is 0.
int32_t FSGetDirectoryItems(const FSRef &folder, FSRefHandle &items, uint64_t &count, bool &containerChanged) {
  count = 0;
  containerChanged = false;
  items = NewHandle(0);
  if (!items) return memFullErr;
  FSIterator iterator;
  OSErr code = FSOpenIterator(&folder, kFSIterateFlat, &iterator);
  const bool opened = code == noErr;
  while (code == noErr) {
    FSRef refs[10];
    ItemCount got = 0;
    Boolean changed = false;
    code = FSGetCatalogInfoBulk(iterator, 10, &got, &changed, kFSCatInfoNone, nullptr, refs, nullptr, nullptr);
    if (changed) containerChanged = true;
    // The final batch can come with the end-of-items code. For 23 items the batches may be 10, 10
    // and 3, and the 3 would be lost if only noErr were accepted.
    if ((code == noErr || code == errFSNoMoreItems) && got > 0) {
      err = PtrAndHand(refs, items, long(got * sizeof(FSRef)));
      const OSErr memory = MemError();
      // A failed append becomes the loop's code, which ends the loop and leads to the handle being
      // disposed of below.
      if (memory != noErr) code = memory;
      else count += got;
    }
  }
  if (opened) err = FSCloseIterator(iterator);
  if (code == noErr || code == errFSNoMoreItems) return 0;
  DisposeHandle(items);
  items = nullptr;
  count = 0;
  return code;
}

// Sums both forks of what it meets, descending by the directory flag; unlike Walk it therefore
// counts the contents of packages. The callback is asked before a subfolder is entered: true skips
// that subfolder and ends this level. A read error also ends the level, returning what was added
// so far.
uint64_t FSGetDirectorySize(const FSRef &folder, FSCountDirectorySizeCallback callback, void *context) {
  FSIterator iterator;
  if (FSOpenIterator(&folder, kFSIterateFlat, &iterator) != noErr) return 0;
  uint64_t total = 0;
  bool cancel = false;
  OSErr code;
  do {
    FSRef refs[40];
    FSCatalogInfo infos[40];
    ItemCount got = 0;
    code = FSGetCatalogInfoBulk(iterator, 40, &got, nullptr,
                                kFSCatInfoNodeFlags | kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, infos, refs, nullptr,
                                nullptr);
    if (code != noErr && code != errFSNoMoreItems) break;
    for (ItemCount i = 0; i < got && !cancel; ++i) {
      if (infos[i].nodeFlags & kFSNodeIsDirectoryMask) {
        if (callback) cancel = callback(refs[i], context);
        if (!cancel) total += FSGetDirectorySize(refs[i], callback, context);
      }
      total += infos[i].dataLogicalSize + infos[i].rsrcLogicalSize;
    }
  } while (code != errFSNoMoreItems && !cancel);
  FSCloseIterator(iterator);
  return total;
}

uint64_t FSGetDirectorySize(const FSRef &folder) { return FSGetDirectorySize(folder, nullptr, nullptr); }

// ---- Reading and writing files ----

void *FSReadDataFork(const FSRef &file) {
  // Reads the whole data fork into a new block whose own size is the length; FSWriteDataFork takes
  // its length from a block in the same way. If the file cannot be opened the result is null and
  // err holds the reason.
  HFSUniStr255 fork;
  FSGetDataForkName(&fork);
  FSIORefNum refNum;
  err = FSOpenFork(&file, fork.length, fork.unicode, fsRdPerm, &refNum);
  if (err != noErr) return nullptr;
  SInt64 length = 0;
  void *block = nullptr;
  err = FSGetForkSize(refNum, &length);
  // The length is read in 64 bits; a fork larger than a block can hold fails
  // instead of wrapping to a short read.
  if (err == noErr && uint64_t(length) > std::numeric_limits<uint32_t>::max()) err = memFullErr;
  if (err == noErr) block = ToolboxAll::NewPtr(uint32_t(length));
  if (err == noErr && !block) err = memFullErr;
  if (block) {
    ByteCount got = 0;
    // Reaching the end of the fork is reported as eofErr and is not treated as a failed read.
    err = FSReadFork(refNum, fsFromStart, 0, ByteCount(length), block, &got);
    if (err != noErr && err != eofErr) ToolboxAll::ReleasePtr(block);
  }
  FSCloseFork(refNum);
  return block;
}

// Replaces the whole data fork with the block, whose length comes from the block itself. A null
// block empties the file. The file must exist already; FSCreateFile makes one.
int32_t FSWriteDataFork(const FSRef &file, const void *block) {
  HFSUniStr255 fork;
  FSGetDataForkName(&fork);
  FSIORefNum refNum;
  err = FSOpenFork(&file, fork.length, fork.unicode, fsRdWrPerm, &refNum);
  if (err != noErr) return err;
  const uint64_t length = block ? ToolboxAll::GetPtrSize(block) : 0;
  // Keeps the earliest failure, since err is overwritten by each later step and the fork must be
  // closed in any case.
  OSErr first = noErr;
  ByteCount written = 0;
  if (length > 0) first = err = FSWriteFork(refNum, fsFromStart, 0, ByteCount(length), block, &written);
  // Writing does not shorten a fork: 100 bytes over an old 300 would leave 200 stale bytes at the
  // end without this.
  err = FSSetForkSize(refNum, fsFromStart, SInt64(length));
  if (first == noErr) first = err;
  // A failed write leaves the old file: closing commits only clean writes.
  err = FSCloseFork(refNum);
  if (first == noErr) first = err;
  return first;
}

int32_t FSClearFile(const FSRef &file) {
  HFSUniStr255 fork;
  FSGetDataForkName(&fork);
  FSIORefNum refNum;
  err = FSOpenFork(&file, fork.length, fork.unicode, fsRdWrPerm, &refNum);
  if (err != noErr) return err;
  err = FSSetForkSize(refNum, fsFromStart, 0);
  err = FSCloseFork(refNum);
  return err;
}

// ---- Creating, copying, moving and deleting ----

namespace {

// The File Manager takes names as a count and UTF-16 units without a terminator. The string must
// outlive the call that uses its units, so callers keep it in a local. A null name gives length 0.
std::u16string Characters(CFStringRef name) {
  std::u16string chars(size_t(name ? CFStringGetLength(name) : 0), u'\0');
  if (name) CFStringGetCharacters(name, CFRangeMake(0, CFIndex(chars.size())), reinterpret_cast<UniChar *>(chars.data()));
  return chars;
}

const UniChar *Units(const std::u16string &s) { return reinterpret_cast<const UniChar *>(s.data()); }

void SetFinderTypeAndCreator(const FSRef &ref, uint32_t type, uint32_t creator) {
  FSCatalogInfo info;
  // Read first so that the remaining Finder info, such as flags and position, survives the write
  // below.
  err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
  if (err != noErr) return;
  for (int i = 0; i < 4; ++i) {
    // Stores the codes high byte first whatever the machine's own order: 'TEXT', 0x54455854,
    // becomes the bytes 54 45 58 54.
    info.finderInfo[i] = UInt8(type >> (24 - 8 * i));
    info.finderInfo[4 + i] = UInt8(creator >> (24 - 8 * i));
  }
  err = FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}

}

// Existing items are accepted: if the name is already there, ref leads to it and the result is
// noErr, whether it is a folder or a file. Check with FSIsDirectory when that matters. parent and
// ref must be different objects, because ref is cleared first.
int32_t FSCreateFolder(CFStringRef name, const FSRef &parent, FSRef &ref) {
  ref = Zero();
  const std::u16string chars = Characters(name);
  OSErr code = FSMakeFSRefUnicode(&parent, chars.size(), Units(chars), 0, &ref);
  if (code == fnfErr) code = FSCreateDirectoryUnicode(&parent, chars.size(), Units(chars), kFSCatInfoNone, nullptr,
                                                      &ref, nullptr, nullptr);
  err = code;
  return code;
}

int32_t FSCreateFile(CFStringRef name, const FSRef &parent, uint32_t type, uint32_t creator, FSRef &ref) {
  ref = Zero();
  const std::u16string chars = Characters(name);
  OSErr code = FSMakeFSRefUnicode(&parent, chars.size(), Units(chars), 0, &ref);
  // An item already there is returned as it is, with its contents, type and creator untouched.
  // Codes other than fnfErr go straight back to the caller.
  if (code != fnfErr) return code;
  code = FSCreateFileUnicode(&parent, chars.size(), Units(chars), kFSCatInfoNone, nullptr, &ref, nullptr);
  // A failure here goes to err only; the file exists by then and the result stays noErr.
  if (code == noErr) SetFinderTypeAndCreator(ref, type, creator);
  return code;
}

int32_t FSCreateFile(CFStringRef name, const FSRef &parent, FSRef &ref) {
  return FSCreateFile(name, parent, kUnknownType, kUnknownType, ref);
}

int32_t FSCreateFile(CFStringRef name, const FSRef &parent) {
  FSRef ref;
  return FSCreateFile(name, parent, ref);
}

// destPath must name an existing folder, or the result is -1. The call returns when the copy is
// complete, and the default options do not replace an item that already has the new name.
int32_t FSCopyToPath(const FSRef &item, const ShortString63 &newName, const std::string &destPath, FSRef &newRef) {
  newRef = Zero();
  FSRef folder;
  if (!FSGetPathRef(destPath, folder)) return err = -1;
  CFStringRef name = NewString(newName.str());
  err = FSCopyObjectSync(&item, &folder, name, &newRef, kFSFileOperationDefaultOptions);
  CFRelease(name);
  return err;
}

int32_t FSRename(FSRef &item, CFStringRef name) {
  const std::u16string chars = Characters(name);
  FSRef renamed;
  const OSErr code = FSRenameUnicode(&item, chars.size(), Units(chars), 0, &renamed);
  // The old reference need not stay good after a rename, so the caller's is replaced. On failure
  // it is left as it was.
  if (code == noErr) item = renamed;
  return code;
}

int32_t FSMoveObject(const FSRef &item, const FSRef &destFolder, FSRef *newRef) {
  // The name is fetched only to learn whether the item still exists, and is dropped at once.
  CFStringRef name = FSCopyName(item);
  if (!name) return fnfErr;
  CFRelease(name);
  return ::FSMoveObject(&item, &destFolder, newRef);
}

// The item keeps its name, so one of the same name already in the trash makes the move fail with
// an error code.
int32_t FSTrashObject(const FSRef &item) {
  FSRef trash;
  const OSErr code = FSFindFolder(kOnSystemDisk, kTrashFolderType, kCreateFolder, &trash);
  if (code != noErr) return code;
  return FSMoveObject(item, trash, nullptr);
}

// noErr means only that the move was started. Its outcome is not reported, and err on the calling
// thread says nothing about it.
int32_t FSMoveObjectAsync(const FSRef &item, const FSRef &destFolder) {
  if (!FSRefExists(item) || !FSRefExists(destFolder)) return fnfErr;
  try {
    // The references are captured by value because the caller's may be gone before the thread
    // runs. Starting a thread can throw, which becomes -1 below.
    std::thread([item, destFolder] { FSMoveObjectSync(&item, &destFolder, nullptr, nullptr, 0); }).detach();
  } catch (...) {
    return -1;
  }
  return noErr;
}

// Deletes what the walk does not report as a folder, at every depth, and leaves the folders
// standing. Deleting during a walk can make the iterator pass over items, so passes repeat until
// one deletes nothing: with three files, the first might delete all three and the second ends the
// loop. err is non-zero on return even when everything went.
void FSDeleteContainerItems(const FSRef &folder) {
  struct Pass {
    int deleted = 0;
  };
  do {
    Pass pass;
    err = FSIterateContainer(
        folder,
        [](const FSRef &item, bool isFolder, bool &, void *context) {
          if (isFolder) return;
          err = FSDeleteObject(&item);
          // Only what went counts: an item that cannot be deleted must not
          // keep the passes going for ever.
          if (err == noErr) ++static_cast<Pass *>(context)->deleted;
        },
        true, &pass);
    if (pass.deleted == 0) err = -1;
  } while (err == 0);
}

namespace {

// A chmod-style mode: octal digits, or clauses like "u+x,go-w,a=r".
bool ParseMode(const std::string &text, mode_t current, bool isFolder, mode_t &mode) {
  // Digits replace the whole mode, while clauses change a copy of current in order. From 0664,
  // "u+x,go-w" first adds 0100, giving 0764, then removes 0022, giving 0744. mode is meaningful
  // only when the result is true.
  if (text.empty()) return false;
  if (text.find_first_not_of("01234567") == std::string::npos) {
    if (text.size() > 4) return false;
    mode = mode_t(std::stoul(text, nullptr, 8));
    return true;
  }
  mode = current & 07777;
  size_t i = 0;
  while (i < text.size()) {
    // Each class brings its special bit along: u covers setuid, g setgid and o the sticky bit.
    // This lets "u+s" reach 04000 but not 02000. A clause without a class applies to all; the
    // umask is not consulted.
    mode_t who = 0;
    for (; i < text.size() && std::strchr("ugoa", text[i]); ++i)
      who |= text[i] == 'u' ? 04700 : text[i] == 'g' ? 02070 : text[i] == 'o' ? 01007 : 07777;
    if (who == 0) who = 07777;
    if (i >= text.size() || !std::strchr("+-=", text[i])) return false;
    // Several operators may follow one class list, as in "u+r-x", and are applied left to right.
    while (i < text.size() && std::strchr("+-=", text[i])) {
      const char op = text[i++];
      mode_t bits = 0;
      for (; i < text.size() && std::strchr("rwxXst", text[i]); ++i) {
        switch (text[i]) {
          case 'r': bits |= 0444; break;
          case 'w': bits |= 0222; break;
          case 'x': bits |= 0111; break;
          // X adds execute only for folders or items that had some execute bit at the start; it
          // looks at current, not at changes made by earlier clauses.
          case 'X': if (isFolder || (current & 0111)) bits |= 0111; break;
          case 's': bits |= 06000; break;
          case 't': bits |= 01000; break;
        }
      }
      bits &= who;
      if (op == '+') mode |= bits;
      else if (op == '-') mode &= ~bits;
      else mode = (mode & ~(who & 07777)) | bits;
    }
    if (i < text.size()) {
      if (text[i] != ',') return false;
      ++i;
    }
  }
  return true;
}

}

int32_t FSSetPermissions(const FSRef &item, const ShortString &permissions) {
  FSCatalogInfo info;
  // The current record is needed for relative clauses and also for the write: it goes back whole,
  // so owner and group stay as read and only the mode changes.
  if (!CatalogInfo(item, kFSCatInfoPermissions | kFSCatInfoNodeFlags, info)) return fnfErr;
  mode_t mode;
  const bool folder = info.nodeFlags & kFSNodeIsDirectoryMask;
  if (!ParseMode(permissions.str(), info.permissions.mode, folder, mode)) return -1;
  info.permissions.mode = UInt16(mode);
  return FSSetCatalogInfo(&item, kFSCatInfoPermissions, &info) == noErr ? 0 : afpAccessDenied;
}

void FSReveal(const FSRef &item) {
  if (!FSGetPath(item).empty()) LSRevealItems(&item, 1);
}

// ---- Login items ----

namespace {

// Calls found with the first login item that resolves to the item.
template <class Found>
void WithLoginItem(const FSRef &item, Found found) {
  // The entry handed to found is borrowed from the snapshot and the list is released at the end,
  // so both are good only during the call; keeping the entry needs a retain. Entries that do not
  // resolve are passed over, and the search ends at the first match.
  LSSharedFileListRef list = LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  if (!list) return;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);
  for (CFIndex i = 0; snapshot && i < CFArrayGetCount(snapshot); ++i) {
    auto entry = static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFArrayGetValueAtIndex(snapshot, i)));
    FSRef ref;
    if (LSSharedFileListItemResolve(entry, 0, nullptr, &ref) == noErr && FSCompareFSRefs(&ref, &item) == noErr) {
      found(list, entry);
      break;
    }
  }
  if (snapshot) CFRelease(snapshot);
  CFRelease(list);
}

}

LSSharedFileListItemRef FSFindLoginItem(const FSRef &item) {
  LSSharedFileListItemRef result = nullptr;
  WithLoginItem(item, [&](LSSharedFileListRef, LSSharedFileListItemRef entry) {
    // Retained because the snapshot that holds it is released before this function returns. The
    // caller releases the result.
    result = static_cast<LSSharedFileListItemRef>(const_cast<void *>(CFRetain(entry)));
  });
  return result;
}

bool FSWillOpenAtLogin(const FSRef &item) {
  LSSharedFileListItemRef found = FSFindLoginItem(item);
  if (found) CFRelease(found);
  // The pointer is only compared with null here, not used, so releasing it beforehand does no
  // harm.
  return found != nullptr;
}

void FSOpenAtLogin(const FSRef &item) {
  LSSharedFileListRef list = LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr);
  if (!list) return;
  CFStringRef name = FSCopyDisplayName(item);
  // The item goes to the front of the list. The returned entry is owned here and released at once,
  // as the list keeps its own.
  LSSharedFileListItemRef inserted = LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemBeforeFirst, name,
                                                                     nullptr, &item, nullptr, nullptr);
  if (inserted) CFRelease(inserted);
  if (name) CFRelease(name);
  CFRelease(list);
}

void FSRemoveFromLoginList(const FSRef &item) {
  // Removal needs the list as well as the entry, which is why WithLoginItem passes both. Only the
  // first matching entry is removed.
  WithLoginItem(item, [](LSSharedFileListRef list, LSSharedFileListItemRef entry) {
    LSSharedFileListItemRemove(list, entry);
  });
}

}
