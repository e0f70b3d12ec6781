/*
 * Keeps the user's session login items as desktop entries in the autostart folder, one file for an
 * item. A list object carries no items: a snapshot or an insertion reads the folder again, so
 * changes made by other programs are seen. An item object is a copy of what its file said at that
 * time; removal goes by the file's path and resolving by the stored target. The position is a
 * number inside the entry, and an insertion may rewrite later entries to make room. Two marker
 * items stand for places and have no file behind them.
 */
#include <LaunchServices/LSSharedFileList.h>
#include <LaunchServices/ItemInfo.h>

#include <Carbon/CFFiles.h>
#include <Carbon/Private/AppleDouble.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFFileReading.h>
#include <CoreFoundation/CFStringStd.h>

#include <gio/gio.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

using namespace launchservices;

namespace {

// The function-local static registers the class once, on first use, so later calls return the same
// ID.
CFTypeID ListTypeID() {
  static const CFTypeID id = CFRuntimeRegisterClass("LSSharedFileList");
  return id;
}
CFTypeID ItemTypeID() {
  static const CFTypeID id = CFRuntimeRegisterClass("LSSharedFileListItem");
  return id;
}

}

// Holds no state; the calls that take a list check it for null and then work on the folder.
class LSSharedFileList : public CFRuntimeBase {
 public:
  CFTypeID GetTypeID() const override { return ListTypeID(); }
};

class LSSharedFileListItem : public CFRuntimeBase {
 public:
  LSSharedFileListItem() = default;
  explicit LSSharedFileListItem(Immortal) : CFRuntimeBase(Immortal{}) {}
  CFTypeID GetTypeID() const override { return ItemTypeID(); }
  // Two objects are equal when they stand for the same entry file, even if they come from
  // different snapshots. The cast is unchecked, so the other object must be an item too.
  bool Equal(const CFRuntimeBase *other) const override {
    return entry == static_cast<const LSSharedFileListItem *>(other)->entry;
  }
  std::string entry;   // the desktop entry file
  std::string name;    // its Name
  std::string target;  // the item it opens; empty when it cannot be told
  // Smaller numbers come first; values may be negative and may have gaps or duplicates.
  long order = 0;
};

namespace {

// The markers have static storage, so they are built as immortal objects that reference counting
// must not delete. They are recognised by address, as their fields stay empty.
LSSharedFileListItem beforeFirst{CFRuntimeBase::Immortal{}};
LSSharedFileListItem last{CFRuntimeBase::Immortal{}};

constexpr const char *kTargetKey = "X-Varnel-Target";
constexpr const char *kOrderKey = "X-Varnel-Order";

std::string AutostartFolder() {
  const char *config = getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask: "conf" falls back
  // to $HOME/.config, while "/data/conf" gives /data/conf/autostart.
  std::string base = config && config[0] == '/' ? config : std::string(getenv("HOME") ? getenv("HOME") : "") + "/.config";
  return base + "/autostart";
}

// A missing key gives an empty string, so callers cannot tell it from an empty value.
std::string KeyString(GKeyFile *file, const char *key) {
  gchar *value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// The program an entry runs when it names one by absolute path.
std::string ProgramOf(GKeyFile *file) {
  // TryExec is preferred because it is a bare path, while Exec is a command line that has to be
  // split by shell quoting rules. A program named without a leading slash gives an empty result,
  // since it would need a PATH search.
  std::string tryExec = KeyString(file, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
  if (!tryExec.empty() && tryExec[0] == '/') return tryExec;
  gchar **argv = nullptr;
  std::string program;
  const std::string exec = KeyString(file, G_KEY_FILE_DESKTOP_KEY_EXEC);
  if (!exec.empty() && g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) {
    if (argv[0] && argv[0][0] == '/') program = argv[0];
    g_strfreev(argv);
  }
  return program;
}

// Loads an entry of the autostart folder, which other programs share: only a
// regular file of a size an entry has (a FIFO or a device put there is
// never opened, nor an endless file read to its end).
bool LoadEntry(GKeyFile *keys, const std::string &path, GKeyFileFlags flags) {
  constexpr size_t kEntryLimit = size_t(1) << 20;
  std::string bytes;
  return CFFileReadRegular(path, kEntryLimit, bytes) == 0 &&
         g_key_file_load_from_data(keys, bytes.data(), bytes.size(), flags, nullptr);
}

// Returns new objects in list order, each with one reference that the caller must release. A
// folder that cannot be opened counts as an empty list.
std::vector<LSSharedFileListItem *> ReadItems() {
  std::vector<LSSharedFileListItem *> items;
  const std::string folder = AutostartFolder();
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return items;
  while (const char *name = g_dir_read_name(dir)) {
    const std::string file = folder + "/" + name;
    if (NameExtension(name) != "desktop") continue;
    GKeyFile *keys = g_key_file_new();
    // An entry marked Hidden=true counts as deleted under the desktop entry rules, so it is left
    // out; a missing key reads as false.
    if (LoadEntry(keys, file, G_KEY_FILE_NONE) &&
        !g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) {
      auto *item = new LSSharedFileListItem;
      item->entry = file;
      item->name = KeyString(keys, G_KEY_FILE_DESKTOP_KEY_NAME);
      item->target = KeyString(keys, kTargetKey);
      // Entries written by other programs usually lack the target key, so the program they run
      // stands in for it.
      if (item->target.empty()) item->target = ProgramOf(keys);
      // A missing or non-numeric order becomes 0, which places such entries among those numbered
      // 0.
      item->order = std::strtol(KeyString(keys, kOrderKey).c_str(), nullptr, 10);
      items.push_back(item);
    }
    g_key_file_free(keys);
  }
  g_dir_close(dir);
  // Directory order is arbitrary. The path breaks ties, so equal orders still sort the same way
  // each time: with both at 0, a.desktop comes before b.desktop.
  std::sort(items.begin(), items.end(), [](const LSSharedFileListItem *a, const LSSharedFileListItem *b) {
    return a->order != b->order ? a->order < b->order : a->entry < b->entry;
  });
  return items;
}

// A file name for a new entry: the display name made safe, unique in the folder.
std::string NewEntryPath(const std::string &displayName) {
  std::string base;
  for (unsigned char c : displayName) base += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? char(c) : '-';
  // A leading dot would make the entry a hidden file, so ".tool" becomes "item.tool"; an empty
  // name becomes "item".
  if (base.empty() || base[0] == '.') base = "item" + base;
  const std::string folder = AutostartFolder();
  for (int n = 1;; ++n) {
    // "My App" gives My-App.desktop, then My-App-2.desktop if that is taken, then
    // My-App-3.desktop.
    const std::string path = folder + "/" + base + (n == 1 ? "" : "-" + std::to_string(n)) + ".desktop";
    struct stat st;
    // lstat does not follow links, so a dangling link also counts as a taken name.
    if (lstat(path.c_str(), &st) != 0) return path;
  }
}

// The command that opens the target, as a desktop entry Exec value: every
// argument quoted, so the path is one argument whatever it holds.
std::string ExecFor(const std::string &target, const ItemFacts &facts) {
  auto quote = [](const std::string &argument) {
    std::string quoted = "\"";
    for (char c : argument) {
      // These four characters stay special inside double quotes and need a backslash. A percent
      // sign is doubled instead, or it would be read as a field code: /a/50% $x becomes "/a/50%%
      // \$x".
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
      if (c == '%') quoted += '%';
    }
    return quoted + "\"";
  };
  if (facts.executable && !facts.desktopEntry) return quote(target);
  if (facts.application && facts.package) {
    const std::string name = target.substr(target.rfind('/') + 1);
    // The executable is taken to have the bundle's name: /Apps/Foo.app gives
    // /Apps/Foo.app/Contents/MacOS/Foo.
    return quote(target + "/Contents/MacOS/" + name.substr(0, name.rfind('.')));
  }
  // Documents and desktop entries are handed to gio, which picks the handler at login.
  return "gio open " + quote(target);
}

// Writes the whole entry for a target that must exist, and returns false if it does not or if the
// file cannot be written. Name, target and order are set after any copied keys, so they replace
// the values of the copied entry.
bool WriteEntry(const std::string &path, const std::string &target, const std::string &displayName, long order) {
  ItemFacts facts;
  if (!ReadItemFacts(target, facts)) return false;
  GKeyFile *keys = g_key_file_new();
  // A desktop entry application keeps its own launch line.
  if (!(facts.desktopEntry && g_key_file_load_from_file(keys, target.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))) {
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
    g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, ExecFor(target, facts).c_str());
  }
  g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, displayName.c_str());
  g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, kTargetKey, target.c_str());
  g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, kOrderKey, std::to_string(order).c_str());
  gsize length = 0;
  gchar *data = g_key_file_to_data(keys, &length, nullptr);
  g_key_file_free(keys);
  g_mkdir_with_parents(AutostartFolder().c_str(), 0700);
  // The null test comes first because a std::string must not be built from a null pointer.
  const bool written = data && carbon::WriteFileAtomically(path, std::string(data, length), 0644) == noErr;
  g_free(data);
  return written;
}

}

LSSharedFileListItemRef const kLSSharedFileListItemBeforeFirst = &beforeFirst;
LSSharedFileListItemRef const kLSSharedFileListItemLast = &last;

CFTypeID LSSharedFileListGetTypeID(void) { return ListTypeID(); }
CFTypeID LSSharedFileListItemGetTypeID(void) { return ItemTypeID(); }

// Login items are the one list type supported; another type gives NULL. The caller owns the
// result.
LSSharedFileListRef LSSharedFileListCreate(CFAllocatorRef, CFStringRef inListType, CFTypeRef) {
  if (!inListType || CFStringToStdString(inListType) != "com.apple.LSSharedFileList.SessionLoginItems") return nullptr;
  return new LSSharedFileList;
}

CFArrayRef LSSharedFileListCopySnapshot(LSSharedFileListRef inList, UInt32 *outSnapshotSeed) {
  if (outSnapshotSeed) *outSnapshotSeed = 0;
  if (!inList) return nullptr;
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (LSSharedFileListItem *item : ReadItems()) {
    CFArrayAppendValue(array, item);
    // The array holds its own reference, so the one from ReadItems is given up here.
    CFRelease(item);
  }
  return array;
}

OSStatus LSSharedFileListItemResolve(LSSharedFileListItemRef inItem, UInt32, CFURLRef *outURL, FSRef *outRef) {
  // Both results are cleared before the checks, so no failure leaves an old value behind.
  if (outURL) *outURL = nullptr;
  if (outRef) std::memset(outRef, 0, sizeof *outRef);
  if (!inItem || inItem == &beforeFirst || inItem == &last) return paramErr;
  FSRef ref;
  // The target may have been deleted or moved since the entry was written, which ends in fnfErr.
  // On success the caller owns the URL.
  if (inItem->target.empty() || FSPathMakeRefFromString(inItem->target, &ref) != noErr) return fnfErr;
  if (outRef) *outRef = ref;
  if (outURL) *outURL = CFURLCreateFromFSRef(nullptr, &ref);
  return noErr;
}

CFStringRef LSSharedFileListItemCopyDisplayName(LSSharedFileListItemRef inItem) {
  if (!inItem || inItem == &beforeFirst || inItem == &last) return nullptr;
  return CFStringCreateWithStdString(inItem->name);
}

// Deletes the entry file, not the target. The item object itself stays valid until it is released.
OSStatus LSSharedFileListItemRemove(LSSharedFileListRef inList, LSSharedFileListItemRef inItem) {
  if (!inList || !inItem || inItem == &beforeFirst || inItem == &last) return paramErr;
  if (unlink(inItem->entry.c_str()) != 0) return fnfErr;
  return noErr;
}

// Picks an order for the new item from the current folder contents, then writes its entry. Returns
// an item the caller owns, or NULL when the target has no path or the entry cannot be written.
LSSharedFileListItemRef LSSharedFileListInsertItemFSRef(LSSharedFileListRef inList,
                                                        LSSharedFileListItemRef insertAfterThisItem,
                                                        CFStringRef inDisplayName, IconRef, const FSRef *inFSRef,
                                                        CFDictionaryRef, CFArrayRef) {
  std::string target;
  if (!inList || !FSRefCopyPathString(inFSRef, target)) return nullptr;
  std::string name = inDisplayName ? CFStringToStdString(inDisplayName) : ItemDisplayName(target);
  // Places are orders: before the first item, after another one, or last.
  std::vector<LSSharedFileListItem *> items = ReadItems();
  long order = 0;
  if (items.empty()) {
    order = 0;
  } else if (insertAfterThisItem == &beforeFirst) {
    // Going below the current first order avoids rewriting any file: before an item at 0, the new
    // one gets -1.
    order = items.front()->order - 1;
  } else {
    // The default is the end of the list. It also holds for a null place and for an item whose
    // entry is no longer in the folder.
    order = items.back()->order + 1;
    for (size_t i = 0; i < items.size(); ++i) {
      if (insertAfterThisItem && insertAfterThisItem != &last && items[i]->entry == insertAfterThisItem->entry) {
        // Make room after it by moving the later items down one.
        order = items[i]->order + 1;
        // Later items move only where they would collide. With orders 0, 1, 5 and an insertion
        // after the first, the new item gets 1, the item at 1 moves to 2, and the one at 5 stays
        // because it is already past 2.
        for (size_t j = i + 1; j < items.size(); ++j)
          if (items[j]->order <= order + long(j - i - 1)) {
            GKeyFile *keys = g_key_file_new();
            // Translations are kept because the whole file is written back, and names in other
            // languages would otherwise be lost.
            if (LoadEntry(keys, items[j]->entry, G_KEY_FILE_KEEP_TRANSLATIONS)) {
              g_key_file_set_string(keys, G_KEY_FILE_DESKTOP_GROUP, kOrderKey,
                                    std::to_string(order + long(j - i)).c_str());
              gsize length = 0;
              gchar *data = g_key_file_to_data(keys, &length, nullptr);
              if (data) carbon::WriteFileAtomically(items[j]->entry, std::string(data, length), 0644);
              g_free(data);
            }
            g_key_file_free(keys);
          }
        break;
      }
    }
  }
  for (LSSharedFileListItem *item : items) CFRelease(item);
  const std::string entry = NewEntryPath(name);
  if (!WriteEntry(entry, target, name, order)) return nullptr;
  auto *item = new LSSharedFileListItem;
  item->entry = entry;
  item->name = name;
  item->target = target;
  item->order = order;
  return item;
}

LSSharedFileListItemRef LSSharedFileListInsertItemURL(LSSharedFileListRef inList,
                                                      LSSharedFileListItemRef insertAfterThisItem,
                                                      CFStringRef inDisplayName, IconRef inIconRef, CFURLRef inURL,
                                                      CFDictionaryRef inPropertiesToSet,
                                                      CFArrayRef inPropertiesToClear) {
  FSRef ref;
  // The URL must name an item with a file reference; the insertion itself is left to the FSRef
  // form.
  if (!CFURLGetFSRef(inURL, &ref)) return nullptr;
  return LSSharedFileListInsertItemFSRef(inList, insertAfterThisItem, inDisplayName, inIconRef, &ref,
                                         inPropertiesToSet, inPropertiesToClear);
}
