// A desktop document written as the program writes one, of any number of
// file objects: each names "file-<n>.txt" in the folder and keeps only its
// path and class, as a document made by hand or by another program may.
// Only `existing` of the files are made (the rest are names the folder does
// not hold); the objects come first in name order.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

inline std::string GeneratedObjectName(int index) { return "file-" + std::to_string(index) + ".txt"; }

inline bool WriteGeneratedDesktopDocument(const std::string &folder, const std::string &document, int objects,
                                          int existing) {
  for (int i = 0; i < existing; ++i) std::ofstream(folder + "/" + GeneratedObjectName(i)) << "text " << i;
  std::ofstream out(document, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      << "\t<key>folder</key>\n\t<string>" << folder << "</string>\n"
      << "\t<key>frame.size.height</key>\n\t<real>400</real>\n"
      << "\t<key>frame.size.width</key>\n\t<real>600</real>\n"
      << "\t<key>gridSize.height</key>\n\t<real>64</real>\n"
      << "\t<key>gridSize.width</key>\n\t<real>64</real>\n"
      << "\t<key>iconSize.height</key>\n\t<real>64</real>\n"
      << "\t<key>iconSize.width</key>\n\t<real>64</real>\n"
      << "\t<key>labelPosition</key>\n\t<integer>1</integer>\n"
      << "\t<key>objects</key>\n\t<dict>\n\t\t<key>system.class</key>\n\t\t<string>TObjectArray</string>\n"
      << "\t\t<key>system.objects</key>\n\t\t<array>\n";
  for (int i = 0; i < objects; ++i)
    out << "\t\t\t<dict>\n\t\t\t\t<key>path</key>\n\t\t\t\t<string>" << folder << "/" << GeneratedObjectName(i)
        << "</string>\n\t\t\t\t<key>system.class</key>\n\t\t\t\t<string>TFileSystemObject</string>\n\t\t\t</dict>\n";
  out << "\t\t</array>\n\t</dict>\n"
      << "\t<key>system.class</key>\n\t<string>TDesktop</string>\n"
      << "\t<key>textSize</key>\n\t<integer>12</integer>\n"
      << "\t<key>thumbnails</key>\n\t<dict/>\n</dict>\n</plist>\n";
  return bool(out.flush());
}

}  // namespace testsupport
