#pragma once

// Installing a theme bundle that the user opened with the program: its
// regular files and folders are copied into the data folder's "Themes"
// folder, and what was copied leaves the place it came from, so that the
// bundle moves as the user asked. Nothing else is installed: a link, a FIFO,
// a device or a socket inside the bundle (which may come from anywhere, and
// may be changing while it is copied) is left out and stays where it was,
// and the caller tells the user which.
//
// A copy may be large: Install runs on a worker thread, touching nothing of
// the program's state.

#include <atomic>
#include <string>
#include <vector>

namespace UThemeInstall {

struct Result {
  // 0 when the theme is installed; otherwise an errno value (EEXIST: a theme
  // of that name is installed; ENOTDIR: the bundle is no folder) and nothing
  // is installed.
  int error = 0;
  // The entries not installed, as paths inside the bundle followed by what
  // they are ("properties.plist (a link)").
  std::vector<std::string> leftOut;
  // Whether the bundle is still where it was (it holds what was left out, or
  // files that changed while they were copied).
  bool sourceKept = false;
  // The entry inside the bundle whose copy stopped the install (with
  // error), so that the user is told what it was; empty when the install
  // stopped elsewhere.
  std::string stoppedAt;
};

// Folders nested deeper than this inside a bundle are left out: no theme
// needs them, and each level holds descriptors while it is copied.
inline constexpr int kDeepestFolder = 32;

// Installs the bundle at `source` as `destination` (a path in the Themes
// folder where nothing is). The installed tree appears whole or not at all:
// it is copied beside its place under a hidden name first. Once `cancelled`
// is set the copy stops soon (ECANCELED) and what it made goes.
Result Install(const std::string &source, const std::string &destination, const std::atomic<bool> &cancelled);

// Removes the hidden copies that installs killed on the way (the program
// ended outright) left in the Themes folder: only those made and marked by
// an install (see CFFileLeftovers.h) that no install holds; whatever else is
// in the folder stays, however it is named. For the program's start.
void RemoveLeftovers(const std::string &themesFolder);

// The message that tells the user what was left out of the installed theme.
std::string LeftOutMessage(const std::string &themeName, const Result &result, const std::string &source);

}  // namespace UThemeInstall
