#include "IconWarmUp.h"

#include <Carbon/Carbon.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreText/CTFont.h>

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

// A desktop's cells are sized by its titles' line height, asked for as soon
// as its view is made: measuring the font (loading it, shaping a sample with
// it) is done here meanwhile, and kept for the program.
void MeasureTitles(CGFloat textSize) {
  if (CTFontRef font = CTFontCreateUIFontForLanguage(kCTFontUIFontEmphasizedSystem, textSize, nullptr)) {
    CTFontGetAscent(font);
    CFRelease(font);
  }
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

TIconWarmUp::TIconWarmUp(std::string folder, CGFloat size, CGFloat textSize)
    : worker_([this, folder = std::move(folder), size] { WarmUp(folder, size, stop_); }),
      titles_([textSize] { MeasureTitles(textSize); }) {}

TIconWarmUp::~TIconWarmUp() {
  if (worker_.joinable()) worker_.join();
  if (titles_.joinable()) titles_.join();
}

void TIconWarmUp::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  if (titles_.joinable()) titles_.join();
}
