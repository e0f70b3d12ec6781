// Web location files: a ".webloc" property list whose "URL" entry holds the
// address, or a freedesktop ".desktop" entry of type Link with a "URL" key
// (what browsers write when a link is dragged out of them). Both are read
// as regular files of bounded size; a pipe or a device is never waited on.
#pragma once

class NSString;

namespace WebLocationFile {

// Whether the path names a ".desktop" entry of type Link.
bool IsLinkEntry(const NSString *path);
// Whether the path names a web location file by its kind: a ".webloc" file
// or a link entry. What it holds is not checked.
bool IsWebLocationFile(const NSString *path);
// The address the file holds (autoreleased), whatever its scheme; nullptr
// when it holds none: a link entry's "URL" key, else the "URL" string of the
// file read as a property list of any format.
NSString *ReadAddress(const NSString *path);

}  // namespace WebLocationFile
