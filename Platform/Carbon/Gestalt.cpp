/*
 * Answers selector queries from the three emulated version numbers, which
 * GestaltSetEmulatedSystemVersion overwrites, and from sysconf for memory and page size.
 */
#include <Carbon/Gestalt.h>
#include <Carbon/Testing/GestaltTesting.h>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {

std::atomic<SInt32> major{10}, minor{15}, bugFix{7};

}

void GestaltSetEmulatedSystemVersion(SInt32 newMajor, SInt32 newMinor, SInt32 newBugFix) {
  major = newMajor;
  minor = newMinor;
  bugFix = newBugFix;
}

OSErr Gestalt(OSType selector, SInt32 *response) {
  if (!response) return paramErr;
  switch (selector) {
    case gestaltSystemVersionMajor: *response = major; return noErr;
    case gestaltSystemVersionMinor: *response = minor; return noErr;
    case gestaltSystemVersionBugFix: *response = bugFix; return noErr;
    // Each component gets decimal digits in hex places: 10.15.7 gives 1, 0, min(15, 9) = 9 and 7,
    // so 0x1097. Minor versions above 9 look alike here.
    case gestaltSystemVersion:
      // Binary-coded decimal 0xMMmb, saturating as the original does after x.9.
      *response = (major / 10 % 10) << 12 | (major % 10) << 8 | std::min<SInt32>(minor, 9) << 4 |
                  std::min<SInt32>(bugFix, 9);
      return noErr;
    case gestaltPhysicalRAMSize: {
      // The product is formed in 64 bits and capped, so a machine with 2 GB or more answers
      // 0x7FFFFFFF.
      const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
      *response = SInt32(std::min<long long>(0x7FFFFFFF, (long long)pages * size));
      return noErr;
    }
    case gestaltLogicalPageSize: *response = SInt32(sysconf(_SC_PAGESIZE)); return noErr;
    default: return gestaltUndefSelectorErr;
  }
}
