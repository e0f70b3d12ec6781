/*
 * Gathers what is known of an item on disk into one ItemFacts record, then derives the display
 * name and kind string from it. ReadItemFacts is the centre: it combines the item's status, Finder
 * information, hidden list and extension type, and asks IsProgramFile and IsTrustedLauncher
 * whether a file counts as an application. Both of those rest on KeepsRealModes, because an
 * execute bit means nothing where the mount sets it for every file. SetItemExtensionHidden writes
 * the same Finder flag that ReadItemFacts reads. No state is kept between calls, so each query
 * looks at the disk afresh.
 */
#include <LaunchServices/ItemInfo.h>
#include <LaunchServices/TypeTable.h>

#include <Carbon/Files.h>
#include <Carbon/Private/FileTable.h>
#include <CoreFoundation/CFFileReading.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace launchservices {

namespace {

// A name without a slash lies in ".", and an entry directly below the root gives "/" rather than
// an empty string: "/etc" gives "/", "/etc/fstab" gives "/etc".
std::string Parent(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Leaf(const std::string &path) {
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The Finder information of the item itself, as the File Manager keeps it:
// all 32 bytes, or none.
std::array<uint8_t, 32> FinderInfoOf(const std::string &path) {
  // Zeroed first, so an item without Finder information reads as having no type, creator or flags.
  std::array<uint8_t, 32> info{};
  carbon::ReadFinderInfo(path, info.data());
  return info;
}

// The hidden bit counts only while the invalid bit is clear; SetItemExtensionHidden therefore
// clears that bit whenever it writes.
bool ExtensionHiddenFlag(const std::array<uint8_t, 32> &finderInfo) {
  // The extended flags, big-endian at offset 8 of the extended half.
  const UInt16 flags = UInt16(finderInfo[24] << 8 | finderInfo[25]);
  return (flags & kExtendedFlagExtensionIsHidden) && !(flags & kExtendedFlagsAreInvalid);
}

// Loads the file as a key file and compares its Type key exactly. A file that does not parse, or
// has no Type, gives false; g_free accepts the null that a missing key returns.
bool IsDesktopApplication(const std::string &path) {
  GKeyFile *file = g_key_file_new();
  bool application = false;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar *type = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr);
    application = type && std::string(type) == G_KEY_FILE_DESKTOP_TYPE_APPLICATION;
    g_free(type);
  }
  g_key_file_free(file);
  return application;
}

// Resolves links, "." and ".." to an absolute path; empty when the path cannot be resolved, which
// callers must check before comparing folders.
std::string RealPath(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The XDG application folders as the kernel names them, so that neither ".."
// nor a linked folder can make another place pass for one of them.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  std::vector<std::string> roots = {g_get_user_data_dir()};
  for (const gchar *const *dir = g_get_system_data_dirs(); *dir; ++dir) roots.push_back(*dir);
  for (const std::string &root : roots) {
    const std::string real = RealPath(root + "/applications");
    // An empty entry must not get into the list: InsideFolder would find every absolute path
    // inside "", since the character at index 0 is "/".
    if (!real.empty()) folders.push_back(real);
  }
  return folders;
}

// Compares whole path components: "/a/b" is inside "/a", but "/ab/c" is not, because the character
// after the prefix must be a slash. The folder itself is not inside itself. The folder "/" does
// not work here, as the slash is expected at index 1.
bool InsideFolder(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}

namespace {

constexpr long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011bab0, kNtfsMagic = 0x5346544e, kNtfs3Magic = 0x7366746e,
               kFuseMagic = 0x65735546;

// The type name of the file system the path lies on, from the mount table
// (the longest mount point that holds it).
std::string MountTypeOf(const std::string &real) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line, best, type;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, options, field;
    fields >> id >> parent >> device >> root >> point >> options;
    // A variable number of optional fields precedes the "-" separator, and the file system type is
    // the first field after it.
    while (fields >> field && field != "-") {
    }
    std::string fsType;
    fields >> fsType;
    // With ">=" a later line for the same mount point replaces the earlier one, as for a mount
    // stacked on another. The root needs its own test because InsideFolder cannot match it.
    if (point.size() >= best.size() && (real == point || InsideFolder(real, point) || point == "/")) {
      best = point;
      type = fsType;
    }
  }
  return type;
}

}  // namespace

bool KeepsRealModes(const std::string &path) {
  struct statvfs volume;
  // Two calls are needed: statvfs gives the mount flags, statfs the file system's magic number. If
  // either fails the answer is false, so the execute bit is not relied on.
  if (statvfs(path.c_str(), &volume) != 0 || (volume.f_flag & ST_NOEXEC)) return false;
  struct statfs system;
  if (statfs(path.c_str(), &system) != 0) return false;
  // FUSE has one magic number for all its drivers, so that case asks the mount table for the type
  // name, using the resolved path because mount points are listed that way. A "fuseblk" mount
  // gives false, other FUSE types true.
  switch (static_cast<long>(system.f_type)) {
    // These give every file the modes of the mount: on a stick every file
    // carries the execute bit.
    case kMsdosMagic:
    case kExfatMagic:
    case kNtfsMagic:
    case kNtfs3Magic: return false;
    // The same drivers in user space, on a block device.
    case kFuseMagic: return MountTypeOf(RealPath(path)) != "fuseblk";
    default: return true;
  }
}

bool IsProgramFile(const std::string &path) {
  if (!KeepsRealModes(path)) return false;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal device from becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  char head[4] = {};
  // The checks use the open descriptor, so mode and content belong to the same file, and nothing
  // is read unless it is regular. Two bytes suffice for "#!"; the zeroed buffer keeps a shorter
  // read from matching ELF. The literal is split because "E" would otherwise continue the
  // hexadecimal escape.
  const bool program = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) &&
                       read(fd, head, sizeof head) >= 2 &&
                       (std::memcmp(head, "\x7f" "ELF", 4) == 0 || std::memcmp(head, "#!", 2) == 0);
  close(fd);
  return program;
}

bool IsTrustedLauncher(const std::string &path) {
  // Everything below judges the resolved file, so a link placed in an application folder does not
  // make its target count as lying there.
  const std::string real = RealPath(path);
  struct stat st;
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const std::string &folder : ApplicationFolders())
    if (InsideFolder(real, folder)) return true;
  // The execute bit shows the owner's trust only where modes are real.
  return (st.st_mode & S_IXUSR) != 0 && KeepsRealModes(real);
}

std::string NameExtension(const std::string &name) {
  const auto dot = name.rfind('.');
  // ".profile" and "notes." have no extension, "archive.tar.gz" has "gz". The blank test below
  // turns away names such as "Mr. Smith", where the dot is punctuation.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  const std::string extension = name.substr(dot + 1);
  if (extension.find(' ') != std::string::npos) return "";
  return extension;
}

std::vector<std::string> ListedHiddenNames(const std::string &folder) {
  // Any folder may hold the list, a FIFO or an endless file among them.
  std::string text;
  // The root is handled apart so that the path does not become "//.hidden". The limit passed is
  // 1048576 bytes.
  CFFileReadRegular(folder == "/" ? "/.hidden" : folder + "/.hidden", size_t(1) << 20, text);
  std::istringstream in(text);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) names.push_back(line);
  return names;
}

// Reads the list again on each call; to test many names of one folder, fetch ListedHiddenNames
// once instead.
bool IsListedHidden(const std::string &folder, const std::string &name) {
  for (const std::string &listed : ListedHiddenNames(folder))
    if (listed == name) return true;
  return false;
}

// ".." counts as a dot name, as it is longer than one character.
bool IsDotName(const std::string &name) { return name.size() > 1 && name[0] == '.'; }

bool ReadItemFacts(const std::string &path, ItemFacts &facts) {
  // Cleared before the look, so a failed call leaves default facts rather than those of an earlier
  // item.
  facts = ItemFacts{};
  struct statx st;
  if (!carbon::LookAtPath(path, st)) return false;
  ReadItemFacts(path, st, true, facts);
  return true;
}

// The order of assignments matters: extension, volume and executable are set before the facts
// built on them, such as package, type and application.
void ReadItemFacts(const std::string &path, const struct statx &st, bool invisibility, ItemFacts &facts) {
  facts = ItemFacts{};
  const std::string name = Leaf(path);
  facts.directory = S_ISDIR(st.stx_mode);
  facts.symlink = S_ISLNK(st.stx_mode);
  facts.regular = S_ISREG(st.stx_mode);
  // The mode bits are tested first, so only regular files with an execute bit are opened to look
  // at their content.
  facts.executable = facts.regular && (st.stx_mode & 0111) && IsProgramFile(path);
  facts.volume = facts.directory && (path == "/" || (st.stx_attributes & STATX_ATTR_MOUNT_ROOT));
  facts.extension = NameExtension(name);
  facts.invisible = IsDotName(name) || (invisibility && IsListedHidden(Parent(path), name));
  facts.finderInfo = FinderInfoOf(path);
  facts.extensionHidden = !facts.extension.empty() && ExtensionHiddenFlag(facts.finderInfo);
  if (facts.directory) {
    const std::string extensionType = facts.extension.empty() ? "" : PreferredTypeForExtension(facts.extension);
    // A mount point stays a volume even if its name carries a package extension. A package
    // therefore has a non-empty extension, which ItemDisplayName relies on when it cuts the name.
    facts.package = !facts.volume && !extensionType.empty() && TypeConformsTo(extensionType, "com.apple.package");
    facts.application = facts.package && TypeConformsTo(extensionType, "com.apple.application-bundle");
    facts.type = facts.volume ? "public.volume" : facts.package ? extensionType : "public.folder";
  } else if (facts.symlink) {
    facts.type = "public.symlink";
  } else {
    const bool launcherFile = facts.regular && facts.extension == "desktop";
    // Launcher rules are tested before the file is parsed.
    facts.desktopEntry = launcherFile && IsTrustedLauncher(path) && IsDesktopApplication(path);
    facts.application = facts.desktopEntry || facts.executable;
    if (launcherFile && !facts.desktopEntry) {
      // A launcher nobody trusted is only text: it neither runs nor borrows
      // the name and icon it claims for itself.
      facts.type = "public.plain-text";
      facts.application = false;
    } else if (!facts.extension.empty()) {
      // The extension decides the type even for a program: an executable "run.sh" takes the type
      // of "sh" yet stays an application.
      facts.type = PreferredTypeForExtension(facts.extension);
    } else {
      facts.type = facts.executable ? "public.unix-executable" : "public.data";
    }
  }
}

std::string DesktopEntryName(const std::string &path) {
  GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return "";
  // The name belongs to the info object, so it is copied before the object is released.
  const char *name = g_app_info_get_display_name(G_APP_INFO(info));
  std::string result = name ? name : "";
  g_object_unref(info);
  return result;
}

std::string ItemDisplayName(const std::string &path) {
  ItemFacts facts;
  return ReadItemFacts(path, facts) ? ItemDisplayName(path, facts) : std::string();
}

std::string ItemDisplayName(const std::string &path, const ItemFacts &facts) {
  std::string name = Leaf(path);
  if (path == "/") return "File System";
  // An entry's own name is returned as it stands, without the cutting and colon replacement below;
  // an empty one falls back to the file name.
  if (facts.desktopEntry) {
    const std::string entryName = DesktopEntryName(path);
    if (!entryName.empty()) return entryName;
  }
  // Application bundles show without their extension, as do items whose
  // extension the user hid.
  if ((facts.application && facts.package) || facts.extensionHidden)
    name.resize(name.size() - facts.extension.size() - 1);
  // A colon on disk stands for a slash in the shown name, so "1:2" shows as "1/2". The cut above
  // also takes the dot: "Foo.app" has 7 characters, less 3 and 1 leaves "Foo".
  for (char &c : name)
    if (c == ':') c = '/';
  return name;
}

std::string ItemKind(const std::string &path) {
  ItemFacts facts;
  return ReadItemFacts(path, facts) ? ItemKind(facts) : std::string();
}

// The tests go from special to general. Application comes before folder so that a bundle is not
// judged as a directory, and a desktop entry stays "Application" even if its content also makes it
// executable.
std::string ItemKind(const ItemFacts &facts) {
  if (facts.volume) return "Volume";
  if (facts.application) return facts.executable && !facts.desktopEntry ? "Unix executable" : "Application";
  if (facts.directory && !facts.package) return "Folder";
  if (facts.symlink) return "Alias";
  const std::string description = TypeDescription(facts.type);
  return description.empty() ? "Document" : description;
}

bool SetItemExtensionHidden(const std::string &path, bool hidden) {
  FSRef ref;
  FSCatalogInfo info;
  if (FSPathMakeRefFromString(path, &ref) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoFinderXInfo, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  // Bytes 8 and 9 of the extended half are bytes 24 and 25 of the 32 in ItemFacts. The information
  // is read, changed and written back whole, so the other fields survive.
  UInt16 flags = UInt16(info.extFinderInfo[8] << 8 | info.extFinderInfo[9]);
  flags &= UInt16(~kExtendedFlagsAreInvalid);
  flags = hidden ? UInt16(flags | kExtendedFlagExtensionIsHidden) : UInt16(flags & ~kExtendedFlagExtensionIsHidden);
  info.extFinderInfo[8] = UInt8(flags >> 8);
  info.extFinderInfo[9] = UInt8(flags);
  return FSSetCatalogInfo(&ref, kFSCatInfoFinderXInfo, &info) == noErr;
}

}
