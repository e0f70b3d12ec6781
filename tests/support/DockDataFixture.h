#pragma once

// Writes what the dock program reads at start: its preferences (the first-run
// question answered, preferences at the latest version) and a data folder
// whose workspaces archive holds one dock of file items. Shared by the
// end-to-end tests and the program bench, which run the built bundle on it.
// Plain text, as the archive's XML property lists are: no program code.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dockfixture {

// An item of another kind: its class, its path (none when empty) and
// further keys of its archive, as XML.
struct Item {
  Item(std::string itemClass, std::string itemPath, std::string moreKeys = std::string())
      : className(std::move(itemClass)), path(std::move(itemPath)), keys(std::move(moreKeys)) {}
  std::string className;
  std::string path;
  std::string keys;
};

struct Dock {
  std::vector<std::string> files;  // absolute paths, in item order
  std::vector<Item> items;         // after the files
  int itemSize = 48;               // points
  int orientation = 3;             // 0 left, 1 right, 2 top, 3 bottom
  double magnification = 0.54;     // 175 % at 48 points
  bool showDocumentPreviews = true;
  bool autoHiding = false;         // the dock hides at its edge
  bool prefersTab = false;         // ... showing its tab meanwhile
  bool draggingOutShares = false;  // items dragged out give their files away
  std::string morePreferences;     // further <key>...</key><value/> pairs, as XML
  std::string dockClass = "TDock"; // a generated kind makes its own items
  std::string moreDockKeys;        // further keys of the dock, as XML (these win)
};

inline std::string Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

inline bool WriteText(const std::filesystem::path &path, const std::string &text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out.flush());
}

// A web location file (".webloc") of the address, as the dock reads one.
inline bool WriteWebLocation(const std::string &path, const std::string &url) {
  return WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>URL</key>"
                         "<string>" + Escape(url) + "</string></dict></plist>\n");
}

// The preferences under which web locations show their sites' icons, on a
// document icon.
inline const std::string kSiteIconPreferences =
    "<key>loadFavoriteIconsForWebLocations</key><true/><key>useFinderIconForInternetLocation</key><false/>";

// The preferences file in the configuration folder ($XDG_CONFIG_HOME).
inline bool WritePreferences(const std::string &configFolder, const Dock &dock) {
  char magnification[32];
  std::snprintf(magnification, sizeof magnification, "%.3f", dock.magnification);
  return WriteText(std::filesystem::path(configFolder) / "com.quorvane.Varnel.plist",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>launchFirstTime</key><true/><key>launchedFirstTime</key><true/>"
                   "<key>user.presentedWelcomeScreen</key><true/>"
                   "<key>preferenceVersion</key><integer>7</integer>"
                   "<key>magnification</key><real>" + std::string(magnification) + "</real>"
                   "<key>showDocumentPreviews</key>" + (dock.showDocumentPreviews ? "<true/>" : "<false/>") +
                   "<key>documentPreviewSize</key><real>256</real>"
                   "<key>disableDockAnimations</key><false/><key>autoUpdate</key><false/>"
                   "<key>defaultDockTheme</key><string>Default</string>" + dock.morePreferences +
                   "</dict></plist>\n");
}

// Dock keys (for `moreDockKeys`) of a placement record of the dock on a
// display of the size, its middle at `position` along the edge; the display
// number is no real one, so that any display the dock finds takes the place
// relative to its size.
inline std::string Placed(int position, int width, int height) {
  return "<key>configurations</key><dict><key>system.class</key><string>TObjectArray</string>"
         "<key>system.objects</key><array><dict><key>system.class</key><string>TDockConfiguration</string>"
         "<key>position</key><integer>" + std::to_string(position) + "</integer>"
         "<key>titlePosition</key><integer>0</integer><key>displayID</key><integer>1</integer>"
         "<key>bounds.origin.x</key><real>0</real><key>bounds.origin.y</key><real>0</real>"
         "<key>bounds.size.width</key><real>" + std::to_string(width) + "</real>"
         "<key>bounds.size.height</key><real>" + std::to_string(height) + "</real></dict></array></dict>";
}

// A dock titled `title` of as many text files, named after it in the folder
// ("<title> 0.txt", ...), its middle at `position` along the edge of a
// display of the size, its items not magnified.
inline Dock NotesDock(const std::string &folder, const std::string &title, int files, int position, int width,
                      int height) {
  Dock dock;
  for (int i = 0; i < files; ++i) {
    dock.files.push_back(folder + "/" + title + " " + std::to_string(i) + ".txt");
    WriteText(dock.files.back(), "A note.\n");
  }
  dock.magnification = 0;
  dock.moreDockKeys = "<key>title</key><string>" + Escape(title) + "</string>" + Placed(position, width, height);
  return dock;
}

// A dock of the workspaces archive, as XML.
inline std::string DockArchive(const Dock &dock) {
  std::string items;
  for (const std::string &file : dock.files)
    items += "<dict><key>system.class</key><string>TFileItem</string><key>path</key><string>" + Escape(file) +
             "</string><key>temporarySource</key><false/></dict>";
  for (const Item &item : dock.items)
    items += "<dict><key>system.class</key><string>" + Escape(item.className) + "</string>" +
             (item.path.empty() ? "" : "<key>path</key><string>" + Escape(item.path) + "</string>") + item.keys +
             "</dict>";
  const std::string objects = "<key>system.class</key><string>TObjectArray</string><key>system.objects</key>";
  return "<dict><key>system.class</key><string>" + Escape(dock.dockClass) + "</string>"
         "<key>title</key><string>Dock</string>"
         "<key>orientation</key><integer>" + std::to_string(dock.orientation) + "</integer>"
         "<key>itemSize</key><integer>" + std::to_string(dock.itemSize) + "</integer>"
         "<key>autoHiding</key>" + std::string(dock.autoHiding ? "<true/>" : "<false/>") +
         "<key>hidden</key><false/><key>collapsed</key><false/>"
         "<key>prefersTab</key>" + (dock.prefersTab ? "<true/>" : "<false/>") +
         "<key>themeName</key><string></string>"
         "<key>showImageOnly</key><false/><key>draggingOutShares</key>" +
         std::string(dock.draggingOutShares ? "<true/>" : "<false/>") + dock.moreDockKeys +
         "<key>items</key><dict>" + objects + "<array>" + items + "</array></dict></dict>";
}

// A workspace of the archive: its docks, and the keys that show it (an
// X-less combination: a Mac key code and modifier flags; none when 0).
struct Workspace {
  std::string title;
  std::vector<Dock> docks;
  int hotKeyCode = 0;
  unsigned long hotKeyModifiers = 0;
};

// The data folder ($XDG_DATA_HOME/Varnel): the workspaces archive with its
// workspaces (the first one shows), and the two folders a first start would
// copy, so that nothing is copied.
inline bool WriteDataFolder(const std::string &dataFolder, const std::vector<Workspace> &workspaces) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(fs::path(dataFolder) / "Dock Containers", error);
  fs::create_directories(fs::path(dataFolder) / "Vururere", error);
  const std::string objects = "<key>system.class</key><string>TObjectArray</string><key>system.objects</key>";
  std::string archived;
  for (const Workspace &workspace : workspaces) {
    std::string docks;
    for (const Dock &dock : workspace.docks) docks += DockArchive(dock);
    const std::string hotKey =
        workspace.hotKeyCode == 0
            ? ""
            : "<key>hotKey</key><dict><key>keyCode</key><integer>" + std::to_string(workspace.hotKeyCode) +
                  "</integer><key>modifierFlags</key><integer>" + std::to_string(workspace.hotKeyModifiers) +
                  "</integer></dict>";
    archived += "<dict><key>system.class</key><string>TWorkspace</string><key>title</key><string>" +
                Escape(workspace.title) +
                "</string><key>applicationSwitching</key><false/><key>applications</key><dict><key>system.class</key>"
                "<string>TTypeArray</string><key>system.objects</key><array/></dict>" + hotKey +
                "<key>docks</key><dict>" + objects + "<array>" + docks + "</array></dict></dict>";
  }
  return WriteText(fs::path(dataFolder) / "workspaces.vlworkspaces",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>workspaces</key><dict>" +
                       objects + "<array>" + archived + "</array></dict></dict></plist>\n");
}

inline bool WriteDataFolder(const std::string &dataFolder, const std::vector<Dock> &docks) {
  return WriteDataFolder(dataFolder, std::vector<Workspace>{{"Fixture", docks}});
}

inline bool WriteDataFolder(const std::string &dataFolder, const Dock &dock) {
  return WriteDataFolder(dataFolder, std::vector<Dock>{dock});
}

// The environment of the dock program run in the home folder on the display,
// with the session bus at the address: the XDG folders inside the home (the
// runtime folder made here, private), and nothing else of the caller's.
inline std::vector<std::string> ProgramEnvironment(const std::string &home, const std::string &display,
                                                  const std::string &busAddress) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(home + "/runtime", error);
  fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace, error);
  return {"HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_DATA_HOME=" + home + "/.local/share",
          "XDG_CACHE_HOME=" + home + "/.cache",
          "XDG_RUNTIME_DIR=" + home + "/runtime",
          "DISPLAY=" + display,
          "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
          "QT_QPA_PLATFORM=xcb",
          "PATH=/usr/bin:/bin"};
}

// The program bench's dock: 14 files of everyday kinds in the folder, two of
// them copies of the picture given (empty: none), the rest small texts of
// different types. Answers their paths in item order.
inline std::vector<std::string> WriteBenchFiles(const std::string &folder, const std::string &picture) {
  namespace fs = std::filesystem;
  static const char *const kNames[] = {
      "Notes.txt",  "Plan.md",     "Budget.csv", "Page.html", "Data.json", "Script.sh",   "Program.c",
      "Style.css",  "Letter.rtf",  "Todo.txt",   "Table.tsv", "Diff.diff", "Photo 1.png", "Photo 2.png"};
  std::vector<std::string> paths;
  std::error_code error;
  fs::create_directories(folder, error);
  for (const char *name : kNames) {
    const fs::path path = fs::path(folder) / name;
    if (path.extension() == ".png" && !picture.empty()) fs::copy_file(picture, path, fs::copy_options::overwrite_existing, error);
    else WriteText(path, std::string("A file named ") + name + " for the dock.\n");
    paths.push_back(path.string());
  }
  return paths;
}

}  // namespace dockfixture
