#pragma once

// A menu of the folders that make up a path, the path itself first and "/"
// last; a click opens the folder.

#include <AppKit/NSMenu.h>

class NSString;

class NSPathComponentMenu : public NSMenu {
 public:
  // initWithPath:
  explicit NSPathComponentMenu(NSString *path);
  // Opens the item's represented path.
  void openFile(NSObject *sender);
};
