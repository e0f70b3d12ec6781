#include "IconWarmUp.h"

#include <Carbon/Carbon.h>
#include <CoreFoundation/CFFileOperations.h>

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
  const FileDescriptor entries(folder.empty() ? -1 : CFFileOpenFolder(folder));
  int count = 0;
  CFFileForEachEntry(entries.get(), [&](const std::string &name) {
    if (stop) return false;
    if (name[0] == '.') return true;
    FSRef ref;
    if (FSUtilities::FSGetPathRef(folder + "/" + name, ref)) Decode(FSUtilities::FSCopyIcon(ref), size);
    return ++count < TIconWarmUp::kEntries;
  });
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
