#pragma once

// The theme table's loading from chosen folders and its reset, for the
// theme unit itself and for the tests and benches that set up themes of
// their own.

#include <string>
#include <vector>

namespace UTheme {

// The same as LoadStandardThemes from the given folders, later ones
// replacing names of earlier ones. A theme whose parent is missing or that
// inherits in a cycle is shown in the "Theme Error" alert and left out of
// the table.
void LoadThemeTable(const std::vector<std::string> &folders);
// Forgets the table, as a fresh load does first.
void UnloadStandardThemes();

}  // namespace UTheme
