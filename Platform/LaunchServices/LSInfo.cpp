/*
 * Answers the Launch Services item queries by turning file references into ItemFacts and those
 * into flags, codes and CF strings. Queries that need facts go through FactsOfRef, which resolves
 * the reference and reads the facts from that one status; the rules themselves live with
 * ItemFacts. Objects returned by the copy functions belong to the caller. For listing a folder,
 * LSCopyListedHiddenNames is called once and its set handed to the name tests, which then need no
 * disk access.
 */
#include <LaunchServices/LSInfo.h>

#include <Carbon/Private/FileTable.h>

#include <CoreFoundation/CFUnicode.h>
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/TypeTable.h>

#include <CoreFoundation/CFStringStd.h>

#include <algorithm>
#include <cstring>

using namespace launchservices;

namespace {

// The facts of the item a reference names, from the status its resolution
// read: one look at the item for all of them.
bool FactsOfRef(const FSRef *ref, bool invisibility, std::string &path, ItemFacts &facts) {
  // Filled by the resolution and passed straight on, so the item's status is not read a second
  // time.
  struct statx status;
  if (carbon::ResolveRef(ref, path, status) != noErr) return false;
  ReadItemFacts(path, status, invisibility, facts);
  return true;
}

}  // namespace

OSStatus LSCopyItemInfoForRef(const FSRef *inItemRef, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo) {
  if (!outItemInfo) return paramErr;
  // Cleared before anything can fail, so the extension is null and the flags are zero unless set
  // below.
  std::memset(outItemInfo, 0, sizeof *outItemInfo);
  std::string path;
  // The same mask decides below whether the full flags are stored; a request bit added to one must
  // be added to the other, or the invisible flag would be missing.
  ItemFacts facts;
  // Only the flags tell invisibility, which looks into the folder.
  const bool flagsAsked = inWhichInfo & (kLSRequestBasicFlagsOnly | kLSRequestAllFlags | kLSRequestAppTypeFlags);
  if (!FactsOfRef(inItemRef, flagsAsked, path, facts)) return fnfErr;
  LSItemInfoFlags flags = 0;
  // A symbolic link counts as a plain file here, and gets the alias and symlink flags as well.
  if (facts.regular || facts.symlink) flags |= kLSItemInfoIsPlainFile;
  if (facts.package) flags |= kLSItemInfoIsPackage;
  if (facts.application) flags |= kLSItemInfoIsApplication | kLSItemInfoIsNativeApp;
  if (facts.directory) flags |= kLSItemInfoIsContainer;
  if (facts.symlink) flags |= kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink;
  if (facts.invisible) flags |= kLSItemInfoIsInvisible;
  if (facts.volume) flags |= kLSItemInfoIsVolume;
  if (facts.extensionHidden) flags |= kLSItemInfoExtensionIsHidden;
  if (inWhichInfo & (kLSRequestBasicFlagsOnly | kLSRequestAllFlags | kLSRequestAppTypeFlags))
    outItemInfo->flags = flags;
  // Combined with "|=" so that flags stored just above survive when both kinds are requested.
  if (inWhichInfo & kLSRequestExtensionFlagsOnly) outItemInfo->flags |= flags & kLSItemInfoExtensionIsHidden;
  if ((inWhichInfo & kLSRequestExtension) && !facts.extension.empty())
    outItemInfo->extension = CFStringCreateWithStdString(facts.extension);
  if (inWhichInfo & kLSRequestTypeCreator) {
    const auto &info = facts.finderInfo;
    // Type and creator are the first two groups of four bytes, most significant first: the bytes
    // "TEXT" give 0x54455854. Without Finder information both are 0.
    outItemInfo->filetype = OSType(info[0]) << 24 | OSType(info[1]) << 16 | OSType(info[2]) << 8 | info[3];
    outItemInfo->creator = OSType(info[4]) << 24 | OSType(info[5]) << 16 | OSType(info[6]) << 8 | info[7];
  }
  return noErr;
}

OSStatus LSCopyDisplayNameForRef(const FSRef *inRef, CFStringRef *outDisplayName) {
  if (!outDisplayName) return paramErr;
  *outDisplayName = nullptr;
  // The output is already null here, so a caller sees no stale string when an error is returned.
  std::string path;
  ItemFacts facts;
  // Invisibility is not asked for, as the display name does not depend on it; this spares reading
  // the folder's hidden list.
  if (!FactsOfRef(inRef, false, path, facts)) return fnfErr;
  const std::string name = ItemDisplayName(path, facts);
  if (name.empty()) return fnfErr;
  // Bytes of the name that are no UTF-8 show as replacement characters.
  const std::u16string shown = cfunicode::ReplaceKeptNameBytes(cfunicode::DecodeFileSystemName(name));
  *outDisplayName =
      CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(shown.data()), CFIndex(shown.size()));
  return noErr;
}

OSStatus LSCopyKindStringForRef(const FSRef *inFSRef, CFStringRef *outKindString) {
  if (!outKindString) return paramErr;
  *outKindString = nullptr;
  std::string path;
  ItemFacts facts;
  if (!FactsOfRef(inFSRef, false, path, facts)) return fnfErr;
  const std::string kind = ItemKind(facts);
  if (kind.empty()) return fnfErr;
  *outKindString = CFStringCreateWithStdString(kind);
  return noErr;
}

OSStatus LSSetExtensionHiddenForRef(const FSRef *inRef, Boolean inHide) {
  std::string path;
  // Only the path is needed, so no facts are read. A reference without a path gives fnfErr, a
  // failed change kLSUnknownErr.
  if (!FSRefCopyPathString(inRef, path)) return fnfErr;
  return SetItemExtensionHidden(path, inHide) ? noErr : kLSUnknownErr;
}

CFStringRef LSCopyItemTypeIdentifierForRef(const FSRef *inRef) {
  std::string path;
  ItemFacts facts;
  // Null stands for an item that could not be resolved, as there is no status to return.
  if (!FactsOfRef(inRef, false, path, facts)) return nullptr;
  return CFStringCreateWithStdString(facts.type);
}

CFSetRef LSCopyListedHiddenNames(CFStringRef folderPath) {
  // A capacity of 0 sets no limit. The callbacks retain the strings and compare them by content,
  // so duplicate lines collapse into one entry. A null folder gives an empty set, not null.
  CFMutableSetRef names = CFSetCreateMutable(nullptr, 0, &kCFTypeSetCallBacks);
  if (!folderPath) return names;
  for (const std::string &name : ListedHiddenNames(CFStringToStdString(folderPath))) {
    CFStringRef value = CFStringCreateWithStdString(name);
    if (value) {
      CFSetAddValue(names, value);
      // The set holds its own reference now, so the one from creation is given up.
      CFRelease(value);
    }
  }
  return names;
}

Boolean LSIsNameInvisible(CFStringRef name, CFSetRef listedHiddenNames) {
  if (!name) return false;
  if (IsDotName(CFStringToStdString(name))) return true;
  // Without a set only the leading dot decides.
  return listedHiddenNames && CFSetContainsValue(listedHiddenNames, name);
}

bool LSIsFileSystemNameInvisible(const char *name, size_t length, CFSetRef listedHiddenNames) {
  if (!name || length == 0) return false;
  // IsDotName looks at the first byte and whether a second exists, so two bytes are enough: ".git"
  // is tested as ".g". Dot names are thus settled without creating a CF string.
  if (IsDotName(std::string(name, std::min<size_t>(length, 2)))) return true;
  if (!listedHiddenNames || CFSetGetCount(listedHiddenNames) == 0) return false;
  // The name comes with a length and need not end in a zero byte, so it is copied to get a
  // terminated string.
  const std::string bytes(name, length);
  CFStringRef text = CFStringCreateWithFileSystemRepresentation(nullptr, bytes.c_str());
  // A name that cannot be converted gives null and counts as not listed.
  const bool listed = text && CFSetContainsValue(listedHiddenNames, text);
  if (text) CFRelease(text);
  return listed;
}
