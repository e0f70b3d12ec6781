// Icon lookup in the freedesktop icon themes: the user's theme, the themes it
// inherits from, hicolor, then the flat pixmaps folder.
#pragma once

#include <string>
#include <vector>

namespace launchservices {

// The file of the first of names found, at the size closest to pixelSize;
// empty when none is found. An absolute path among names is taken as it is.
std::string FindIconFile(const std::vector<std::string> &names, int pixelSize);
// The same, starting from the named theme instead of the current one.
std::string FindIconFileInTheme(const std::string &theme, const std::vector<std::string> &names, int pixelSize);

// Answers are kept while the theme folders stay unchanged, which is looked at
// every few seconds.

// The theme searched first: $VARNEL_ICON_THEME, the desktop's setting, or
// "Adwaita".
std::string CurrentIconTheme();

}
