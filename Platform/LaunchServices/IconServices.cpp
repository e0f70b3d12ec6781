#include <LaunchServices/IconServices.h>
#include <LaunchServices/IconTheme.h>
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/TypeTable.h>

#include <Carbon/Folders.h>
#include <Carbon/Private/FileTable.h>
#include <CoreFoundation/CFFileWriting.h>

#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

struct OpaqueIconRef {
  std::atomic<int> owners{1};
  std::vector<std::string> names;  // theme names or absolute image paths, most specific first
};

using namespace launchservices;

const char *const kCustomIconAttributeName = "user.varnel.icon";

namespace {

// The bytes of the item's custom-icon attribute; empty when it has none.
std::string CustomIconAttribute(const std::string &path) {
  const ssize_t size = lgetxattr(path.c_str(), kCustomIconAttributeName, nullptr, 0);
  if (size <= 0) return "";
  std::string bytes(size_t(size), '\0');
  if (lgetxattr(path.c_str(), kCustomIconAttributeName, bytes.data(), bytes.size()) != size) return "";
  return bytes;
}

// Images larger than an attribute can hold (ext4 keeps all of a file's
// attributes in one block of about 4 KB) live as files in a per-user store;
// the attribute then holds this marker and the file's name.
const char kStoreMarker[] = "varnel-icon-store:";
constexpr size_t kLargestAttributeImage = 2048;

// The store lies in the dock's data folder. Earlier versions kept it in a
// folder of the same name in lower case; images stored there still read, and
// go from there when replaced.
std::string StoreFolder() { return std::string(g_get_user_data_dir()) + "/Varnel/custom-icons"; }
std::string EarlierStoreFolder() { return std::string(g_get_user_data_dir()) + "/varnel/custom-icons"; }

// The store file that the attribute names; empty when it names none. The
// attribute travels with the file and may come from anyone: only a plain name
// inside the store is taken.
std::string StoredImage(const std::string &attribute) {
  if (attribute.rfind(kStoreMarker, 0) != 0) return "";
  const std::string name = attribute.substr(sizeof kStoreMarker - 1);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return "";
  const std::string stored = StoreFolder() + "/" + name;
  const std::string earlier = EarlierStoreFolder() + "/" + name;
  return !g_file_test(stored.c_str(), G_FILE_TEST_EXISTS) && g_file_test(earlier.c_str(), G_FILE_TEST_EXISTS) ? earlier
                                                                                                            : stored;
}

// The image of an item's custom icon (its Finder flags say whether it has
// one): the store's file, or the attribute's bytes copied to the cache (named
// by the bytes' hash, so a changed icon gets a new file); empty when it has
// none.
std::string CustomIconFile(const std::string &path, const std::array<uint8_t, 32> &finderInfo) {
  if (!((finderInfo[8] << 8 | finderInfo[9]) & kHasCustomIcon)) return "";
  const std::string bytes = CustomIconAttribute(path);
  if (bytes.empty()) return "";
  if (bytes.rfind(kStoreMarker, 0) == 0) {
    const std::string stored = StoredImage(bytes);
    return !stored.empty() && g_file_test(stored.c_str(), G_FILE_TEST_IS_REGULAR) ? stored : "";
  }
  gchar *hash = g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
  const std::string folder = std::string(g_get_user_cache_dir()) + "/varnel/icons";
  const std::string file = folder + "/" + hash + ".png";
  g_free(hash);
  if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    if (!g_file_set_contents(file.c_str(), bytes.data(), gssize(bytes.size()), nullptr)) return "";
  }
  return file;
}

// Writes a large image into the store under a new name of its own, so that
// replacing one item's icon never touches another's. Empty on failure.
std::string StoreImage(const void *bytes, size_t length) {
  const std::string folder = StoreFolder();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return "";
  gchar *uuid = g_uuid_string_random();
  const std::string name = std::string(uuid) + ".png";
  g_free(uuid);
  if (CFFileWriteAtomically(folder + "/" + name, bytes, length, kCFFileReplaceLink, 0600) != 0) return "";
  return name;
}

// Live icon references, so that a stale or foreign value is refused.
std::mutex lock;
std::unordered_set<const OpaqueIconRef *> &Live() {
  static auto *live = new std::unordered_set<const OpaqueIconRef *>;
  return *live;
}

IconRef Make(std::vector<std::string> names) {
  auto *icon = new OpaqueIconRef;
  icon->names = std::move(names);
  std::lock_guard guard(lock);
  Live().insert(icon);
  return icon;
}

std::string FolderPath(OSType type) {
  std::string path;
  return FSFindFolderPath(kUserDomain, type, false, path) ? path : "";
}

// Whether the folder at the path is the item of the status (a link at the
// path's leaf is not the folder it leads to, as file references have it).
bool IsFolderItem(const std::string &folder, const struct statx &item) {
  struct stat st;
  return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         major(st.st_dev) == item.stx_dev_major && minor(st.st_dev) == item.stx_dev_minor && st.st_ino == item.stx_ino;
}

bool FolderHasItems(const std::string &path) {
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  if (!dir) return false;
  const bool any = g_dir_read_name(dir) != nullptr;
  g_dir_close(dir);
  return any;
}

// The Icon of a desktop entry: a theme name or an absolute path.
std::string DesktopEntryIcon(const std::string &path) {
  GKeyFile *file = g_key_file_new();
  std::string icon;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar *value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON, nullptr)) {
      icon = value;
      g_free(value);
    }
  }
  g_key_file_free(file);
  return icon;
}

// An application bundle's icon: Resources/<CFBundleIconFile>, or a file
// named after the bundle.
std::string BundleIcon(const std::string &bundle) {
  std::string iconName;
  const std::string info = bundle + "/Contents/Info.plist";
  gchar *contents = nullptr;
  if (g_file_get_contents(info.c_str(), &contents, nullptr, nullptr)) {
    const std::string text = contents;
    const auto key = text.find("<key>CFBundleIconFile</key>");
    const auto open = key == std::string::npos ? key : text.find("<string>", key);
    const auto close = open == std::string::npos ? open : text.find("</string>", open);
    if (close != std::string::npos) iconName = text.substr(open + 8, close - open - 8);
    g_free(contents);
  }
  const std::string resources = bundle + "/Contents/Resources/";
  std::string base = iconName;
  if (base.empty()) {
    base = bundle.substr(bundle.rfind('/') + 1);
    base = base.substr(0, base.rfind('.'));
  }
  for (const std::string &candidate : {base, base + ".png", base + ".svg", base + ".icns"})
    if (g_file_test((resources + candidate).c_str(), G_FILE_TEST_IS_REGULAR)) return resources + candidate;
  return "";
}

std::vector<std::string> KindNamesForItem(const std::string &path, const struct statx &status, const ItemFacts &facts) {
  if (facts.volume) return {"drive-harddisk", "folder"};
  if (facts.directory && !facts.package) {
    // The special folders are known by which item they are.
    if (IsFolderItem(FolderPath(kTrashFolderType), status))
      return {FolderHasItems(path) ? "user-trash-full" : "user-trash", "folder"};
    const std::pair<OSType, const char *> special[] = {
        {kCurrentUserFolderType, "user-home"},       {kDesktopFolderType, "user-desktop"},
        {kDocumentsFolderType, "folder-documents"},  {kDownloadsFolderType, "folder-download"},
        {kPictureDocumentsFolderType, "folder-pictures"}, {kMusicDocumentsFolderType, "folder-music"},
        {kMovieDocumentsFolderType, "folder-videos"}, {kPublicFolderType, "folder-publicshare"},
    };
    for (const auto &[type, name] : special)
      if (IsFolderItem(FolderPath(type), status)) return {name, "folder"};
    return {"folder"};
  }
  std::vector<std::string> names;
  if (facts.application && facts.package) names.push_back(BundleIcon(path));
  if (facts.desktopEntry) names.push_back(DesktopEntryIcon(path));
  if (facts.application) {
    names.push_back("application-x-executable");
    return names;
  }
  for (const std::string &name : TypeIconNames(facts.type)) names.push_back(name);
  return names;
}

// The item's own icon first, then its kind's.
std::vector<std::string> NamesForItem(const std::string &path, const struct statx &status, const ItemFacts &facts) {
  std::vector<std::string> names = KindNamesForItem(path, status, facts);
  if (names.empty()) return names;
  if (std::string custom = CustomIconFile(path, facts.finderInfo); !custom.empty()) names.insert(names.begin(), custom);
  return names;
}

std::vector<std::string> NamesForSystemType(OSType type) {
  switch (type) {
    case kGenericApplicationIcon: return {"application-x-executable"};
    case kGenericDocumentIcon:
    case kGenericStationeryIcon: return {"text-x-generic"};
    case kGenericFolderIcon:
    case kSystemFolderIcon: return {"folder"};
    case kOpenFolderIcon: return {"folder-open", "folder"};
    case kGenericHardDiskIcon: return {"drive-harddisk"};
    case kGenericRemovableMediaIcon: return {"drive-removable-media", "drive-harddisk"};
    case kGenericCDROMIcon: return {"media-optical", "drive-optical"};
    case kGenericNetworkIcon: return {"network-workgroup", "network-wired"};
    case kGenericFileServerIcon: return {"network-server"};
    case kGenericURLIcon: return {"text-html", "applications-internet"};
    case kGenericQueryDocumentIcon: return {"folder-saved-search", "edit-find"};
    case kUnknownFSObjectIcon: return {"unknown", "text-x-generic"};
    case kTrashIcon: return {"user-trash"};
    case kFullTrashIcon: return {"user-trash-full", "user-trash"};
    case kDesktopIcon: return {"user-desktop"};
    case kApplicationsFolderIcon: return {"folder-applications", "folder"};
    case kDocumentsFolderIcon: return {"folder-documents", "folder"};
    case kDownloadsFolderIcon: return {"folder-download", "folder"};
    case kPublicFolderIcon: return {"folder-publicshare", "folder"};
    case kToolbarHomeIcon: return {"user-home", "go-home"};
    case kEjectMediaIcon: return {"media-eject"};
    case kAlertNoteIcon: return {"dialog-information"};
    case kAlertCautionIcon: return {"dialog-warning"};
    case kAlertStopIcon: return {"dialog-error"};
    case kHelpIcon: return {"help-browser", "help-contents"};
    case kGenericWindowIcon: return {"window-new"};
    case kClipboardIcon: return {"edit-paste"};
    case kClippingTextType: return {"accessories-text-editor", "text-x-generic"};
    case kFavoritesFolderIcon: return {"starred", "folder"};
    default: return {};
  }
}

}

OSErr GetIconRefFromFileInfo(const FSRef *inRef, UniCharCount, const UniChar *, FSCatalogInfoBitmap,
                             const FSCatalogInfo *, IconServicesUsageFlags, IconRef *outIconRef, SInt16 *outLabel) {
  if (!outIconRef) return paramErr;
  *outIconRef = nullptr;
  if (outLabel) *outLabel = 0;
  // One look at the item (its reference's resolution) for all it tells.
  std::string path;
  struct statx status;
  if (carbon::ResolveRef(inRef, path, status) != noErr) return fnfErr;
  ItemFacts facts;
  ReadItemFacts(path, status, false, facts);
  std::vector<std::string> names = NamesForItem(path, status, facts);
  if (names.empty()) return fnfErr;
  if (outLabel) *outLabel = SInt16((facts.finderInfo[9] & kColor) >> 1);
  *outIconRef = Make(std::move(names));
  return noErr;
}

OSErr GetIconRef(SInt16, OSType, OSType iconType, IconRef *theIconRef) {
  if (!theIconRef) return paramErr;
  *theIconRef = nullptr;
  std::vector<std::string> names = NamesForSystemType(iconType);
  if (names.empty()) return fnfErr;
  *theIconRef = Make(std::move(names));
  return noErr;
}

OSErr RegisterIconRefFromFSRef(OSType, OSType, const FSRef *iconFile, IconRef *theIconRef) {
  if (!theIconRef) return paramErr;
  *theIconRef = nullptr;
  std::string path;
  if (!FSRefCopyPathString(iconFile, path)) return fnfErr;
  *theIconRef = Make({path});
  return noErr;
}

Boolean IsValidIconRef(IconRef theIconRef) {
  std::lock_guard guard(lock);
  return theIconRef && Live().count(theIconRef);
}

OSErr AcquireIconRef(IconRef theIconRef) {
  if (!IsValidIconRef(theIconRef)) return paramErr;
  ++theIconRef->owners;
  return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
  if (!IsValidIconRef(theIconRef)) return paramErr;
  if (--theIconRef->owners == 0) {
    {
      std::lock_guard guard(lock);
      Live().erase(theIconRef);
    }
    delete theIconRef;
  }
  return noErr;
}

OSErr GetIconRefOwners(IconRef theIconRef, UInt16 *owners) {
  if (!IsValidIconRef(theIconRef) || !owners) return paramErr;
  *owners = UInt16(theIconRef->owners.load());
  return noErr;
}

bool IconRefCopyImagePath(IconRef theIconRef, int pixelSize, std::string &path) {
  if (!IsValidIconRef(theIconRef)) return false;
  path = FindIconFile(theIconRef->names, pixelSize);
  return !path.empty();
}

OSErr SetCustomIconForFSRef(const FSRef *item, const void *imageBytes, size_t length) {
  std::string path;
  FSCatalogInfo info;
  if (!FSRefCopyPathString(item, path) ||
      FSGetCatalogInfo(item, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
    return fnfErr;
  const std::string previous = StoredImage(CustomIconAttribute(path));
  const bool set = imageBytes && length > 0;
  std::string stored;
  if (set) {
    std::string attribute(static_cast<const char *>(imageBytes), length);
    if (length > kLargestAttributeImage) {
      const std::string name = StoreImage(imageBytes, length);
      if (name.empty()) return ioErr;
      stored = StoreFolder() + "/" + name;
      attribute = kStoreMarker + name;
    }
    if (lsetxattr(path.c_str(), kCustomIconAttributeName, attribute.data(), attribute.size(), 0) != 0) {
      const int error = errno;
      if (!stored.empty()) unlink(stored.c_str());
      return error == ENOTSUP ? OSErr(errFSOperationNotSupported) : OSErr(ioErr);
    }
  } else if (lremovexattr(path.c_str(), kCustomIconAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return ioErr;
  }
  // The replaced image is no one's any more.
  if (!previous.empty() && previous != stored) unlink(previous.c_str());
  UInt16 flags = UInt16(info.finderInfo[8] << 8 | info.finderInfo[9]);
  flags = set ? UInt16(flags | kHasCustomIcon) : UInt16(flags & ~kHasCustomIcon);
  info.finderInfo[8] = UInt8(flags >> 8);
  info.finderInfo[9] = UInt8(flags);
  return FSSetCatalogInfo(item, kFSCatInfoFinderInfo, &info);
}
