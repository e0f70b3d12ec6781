#include "IconWarmUp.h"

#include <Carbon/Carbon.h>

#include <dirent.h>

#include "CGUtilities.h"
#include "FSUtilities.h"

namespace {

// Decoded only: the drawing scales the picture to the context it draws
// into (its own flip and quality), and keeps what it made.
void Decode(IconRef icon, CGFloat size) {
  if (!icon) return;
  CGUtilities::CGIconDecode(icon, CGSizeMake(size, size));
  ReleaseIconRef(icon);
}

void WarmUp(const std::string &folder, CGFloat size, const std::atomic<bool> &stop) {
  // The document icon stands for any file whose own is not known yet; a
  // folder's shows once a folder does (one among the first entries brings
  // it): each icon file costs a decode of its largest picture.
  IconRef generic = nullptr;
  if (!stop && GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &generic) == noErr)
    Decode(generic, size);
  DIR *entries = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!entries) return;
  int count = 0;
  while (const dirent *entry = stop ? nullptr : readdir(entries)) {
    if (entry->d_name[0] == '.') continue;
    FSRef ref;
    if (FSUtilities::FSGetPathRef(folder + "/" + entry->d_name, ref)) Decode(FSUtilities::FSCopyIcon(ref), size);
    if (++count == TIconWarmUp::kEntries) break;
  }
  closedir(entries);
}

}  // namespace

TIconWarmUp::TIconWarmUp(std::string folder, CGFloat size)
    : worker_([this, folder = std::move(folder), size] { WarmUp(folder, size, stop_); }) {}

TIconWarmUp::~TIconWarmUp() {
  if (worker_.joinable()) worker_.join();
}

void TIconWarmUp::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}
