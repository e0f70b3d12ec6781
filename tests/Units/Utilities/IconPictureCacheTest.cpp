// Icon pictures drawn from their reductions: kept in memory and in the
// user's cache folder, they draw the very pixels the whole picture draws; a
// changed picture (a theme updated, another theme chosen) is never drawn
// from what was kept of an earlier one; a cache file that does not read as
// one is said, ignored and made again; the folder keeps a bounded number of
// files and removes only its own.

#include <AppKit/AppKit.h>
#include <Foundation/Foundation.h>
#include <Carbon/Folders.h>
#include <LaunchServices/IconServices.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CGUtilities.h"
#include "IconPictureCache.h"
#include "Testing/CGUtilitiesTesting.h"
#include "../../Platform/CoreGraphics/PixelProbe.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "WaitUntil.h"

namespace iconpicturecachetest {

namespace fs = std::filesystem;

CFStringRef Text(const std::string &text) { return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8); }

// A picture of the side with noise in every channel and every alpha (so a
// reduction a phase off or weighted otherwise shows), or one plain colour.
void WritePicture(const std::string &path, int side, const Pixel *plain = nullptr) {
  Bitmap picture(side, side);
  uint32_t seed = 7;
  for (int i = 0; i < side * side; ++i) {
    uint8_t *p = picture.bytes() + size_t(i) * 4;
    seed = seed * 1103515245u + 12345u;
    const uint8_t a = plain ? uint8_t(plain->a) : uint8_t((i / side + i % side) % 5 == 0 ? 255 : seed >> 24);
    const auto channel = [&](int value) { return uint8_t(value * a / 255); };
    seed = seed * 1103515245u + 12345u;
    p[0] = channel(plain ? plain->r : int(seed >> 24));
    p[1] = channel(plain ? plain->g : int((seed >> 16) & 0xff));
    p[2] = channel(plain ? plain->b : int((seed >> 8) & 0xff));
    p[3] = a;
  }
  CGImageRef image = CGBitmapContextCreateImage(picture.context());
  CFStringRef text = Text(path);
  ASSERT_EQ(CGUtilities::CGImageSaveToFile(image, text), 0);
  CFRelease(text);
  CGImageRelease(image);
}

IconRef IconOfFile(const std::string &path) {
  FSRef ref;
  IconRef icon = nullptr;
  EXPECT_EQ(FSPathMakeRefFromString(path, &ref), noErr);
  EXPECT_EQ(RegisterIconRefFromFSRef(0, 0, &ref, &icon), noErr);
  return icon;
}

// A canvas as the programs draw icons into: a space of their own (moved,
// scaled for the display, turned upside down as flipped views are) and an
// interpolation.
struct Canvas {
  const char *what;
  CGFloat scale;
  bool flipped;
  CGInterpolationQuality quality;
};
const Canvas kCanvases[] = {
    {"plain", 1, false, kCGInterpolationDefault},
    {"flipped, high quality", 1, true, kCGInterpolationHigh},
    {"twice the pixels", 2, false, kCGInterpolationDefault},
    {"twice the pixels, flipped, high quality", 2, true, kCGInterpolationHigh},
};
constexpr int kSide = 160;
const CGRect kIconRect = CGRectMake(20, 30, 64, 64);

std::vector<uint8_t> Draw(const Canvas &canvas, const std::function<void(CGContextRef)> &draw) {
  Bitmap bitmap(kSide, kSide);
  CGContextRef context = bitmap.context();
  if (canvas.flipped) {
    CGContextTranslateCTM(context, 0, kSide);
    CGContextScaleCTM(context, 1, -1);
  }
  CGContextScaleCTM(context, canvas.scale, canvas.scale);
  CGContextSetInterpolationQuality(context, canvas.quality);
  draw(context);
  return std::vector<uint8_t>(bitmap.bytes(), bitmap.bytes() + kSide * kSide * 4);
}

// The icon drawing as it was before anything was kept of a picture: the
// whole picture drawn into the rectangle (square pictures fill it).
std::vector<uint8_t> DrawWhole(const Canvas &canvas, const std::string &picture) {
  CFStringRef text = Text(picture);
  CGImageRef whole = CGUtilities::CGImageCreateWithPath(text);
  CFRelease(text);
  EXPECT_NE(whole, nullptr);
  std::vector<uint8_t> pixels = Draw(canvas, [&](CGContextRef context) {
    CGContextSaveGState(context);
    CGUtilities::CGContextFlipVertically(context, kIconRect);
    CGContextDrawImage(context, kIconRect, whole);
    CGContextRestoreGState(context);
  });
  CGImageRelease(whole);
  return pixels;
}

std::vector<uint8_t> DrawIcon(const Canvas &canvas, IconRef icon) {
  return Draw(canvas, [&](CGContextRef context) { CGUtilities::CGContextDrawIcon(context, kIconRect, icon, true); });
}

int Differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.size(); i += 4) differing += std::memcmp(&a[i], &b[i], 4) != 0;
  return differing;
}

// Drawn the first time (the reductions made) and at a later start (read
// back from the cache, nothing decoded), an icon shows exactly what the
// whole picture drawn into its box shows, on every kind of canvas; a box of
// fractions of a pixel is drawn from the whole picture, as before.
TEST(IconPictureCache, AnIconDrawnFromWhatWasKeptIsThePixelsOfItsWholePicture) {
  const std::string picture = testsupport::MakeScratchFolder("kept pictures") + "/noise.png";
  WritePicture(picture, 512);
  IconRef icon = IconOfFile(picture);
  CGUtilities::ForgetDecodedIconsForTesting();
  std::vector<std::vector<uint8_t>> wholes;
  for (const Canvas &canvas : kCanvases) {
    SCOPED_TRACE(canvas.what);
    wholes.push_back(DrawWhole(canvas, picture));
    EXPECT_EQ(Differing(DrawIcon(canvas, icon), wholes.back()), 0) << "made now";
  }
  IconPictureCache::WaitForWrites();
  EXPECT_TRUE(fs::is_regular_file(IconPictureCache::FileOf(picture)));

  CGUtilities::ForgetDecodedIconsForTesting();  // a later start
  const size_t decoded = CGUtilities::DecodedIconFilesForTesting();
  for (size_t i = 0; i < std::size(kCanvases); ++i) {
    SCOPED_TRACE(kCanvases[i].what);
    EXPECT_EQ(Differing(DrawIcon(kCanvases[i], icon), wholes[i]), 0) << "read back";
  }
  EXPECT_EQ(CGUtilities::DecodedIconFilesForTesting(), decoded) << "no picture decoded";

  // Half a pixel off: the whole picture, as it always was.
  const Canvas half{"half a pixel off", 1.5, false, kCGInterpolationDefault};
  EXPECT_EQ(Differing(DrawIcon(half, icon), DrawWhole(half, picture)), 0);
  ReleaseIconRef(icon);
}

// Writes a plain picture of the colour into the picture file in place (the
// same file, the same length: the shorter one padded after its end, which
// readers ignore) and puts its access and modification times back. The
// change time moves with the write, at the kernel's next tick: the write is
// made again until it has.
bool RewriteInPlaceKeepingTimes(const std::string &picture, int side, const Pixel &colour) {
  struct stat before;
  if (stat(picture.c_str(), &before) != 0) return false;
  const std::string fresh = picture + ".fresh.png";
  WritePicture(fresh, side, &colour);
  std::string bytes = testsupport::ReadFile(fresh), old = testsupport::ReadFile(picture);
  fs::remove(fresh);
  if (bytes.size() > old.size()) return false;
  bytes.resize(old.size(), '\0');
  return testsupport::WaitUntil([&] {
    const int fd = open(picture.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                         futimens(fd, times) == 0;
    if (fd >= 0) close(fd);
    struct stat now;
    return written && stat(picture.c_str(), &now) == 0 && now.st_ino == before.st_ino &&
           now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
           (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
  });
}

// A theme's icon is its picture file: a theme updated (the file replaced)
// and a theme chosen instead (other files) are drawn as they are now, never
// from what was kept of the picture drawn before.
TEST(IconPictureCache, AChangedThemeIsDrawnAsItIsNow) {
  const std::string icons = std::string(getenv("XDG_DATA_HOME")) + "/icons";
  const std::string first = "KeptPictureTestRed", second = "KeptPictureTestBlue";
  auto makeTheme = [&](const std::string &name, const Pixel &colour) {
    const std::string root = icons + "/" + name;
    fs::create_directories(root + "/512x512/mimetypes");
    testsupport::WriteFile(root + "/index.theme", "[Icon Theme]\nName=" + name +
                                                      "\nDirectories=512x512/mimetypes\n\n[512x512/mimetypes]\n"
                                                      "Size=512\nType=Fixed\n");
    WritePicture(root + "/512x512/mimetypes/text-x-generic.png", 512, &colour);
    return root + "/512x512/mimetypes/text-x-generic.png";
  };
  const std::string red = makeTheme(first, kRed);
  makeTheme(second, kBlue);
  auto drawnCentre = [&](const std::string &theme) {
    setenv("VARNEL_ICON_THEME", theme.c_str(), 1);
    IconRef generic = nullptr;
    EXPECT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &generic), noErr);
    Bitmap bitmap(kSide, kSide);
    CGUtilities::CGContextDrawIcon(bitmap.context(), kIconRect, generic, true);
    ReleaseIconRef(generic);
    return bitmap.atYUp(int(CGRectGetMidX(kIconRect)), int(CGRectGetMidY(kIconRect)));
  };
  CGUtilities::ForgetDecodedIconsForTesting();
  EXPECT_EQ(drawnCentre(first), kRed);
  EXPECT_EQ(drawnCentre(second), kBlue) << "another theme chosen";
  IconPictureCache::WaitForWrites();

  // The first theme updated: its picture replaced by a green one.
  const std::string fresh = red + ".new.png";
  WritePicture(fresh, 512, &kGreen);
  fs::rename(fresh, red);
  CGUtilities::ForgetDecodedIconsForTesting();  // a later start
  EXPECT_EQ(drawnCentre(first), kGreen) << "the theme as updated";
  CGUtilities::ForgetDecodedIconsForTesting();
  EXPECT_EQ(drawnCentre(second), kBlue) << "the other theme's kept picture stands";
  EXPECT_EQ(drawnCentre(first), kGreen);
  IconPictureCache::WaitForWrites();

  // Rewritten in place with a picture of the same length, its times put
  // back (as an in-place copy that keeps times leaves it): only its change
  // time tells.
  ASSERT_TRUE(RewriteInPlaceKeepingTimes(red, 512, kRed));
  EXPECT_EQ(drawnCentre(first), kRed) << "the picture as rewritten, in this run";
  CGUtilities::ForgetDecodedIconsForTesting();  // a later start
  EXPECT_EQ(drawnCentre(first), kRed) << "the picture as rewritten, at the next start";
  unsetenv("VARNEL_ICON_THEME");
}

// What the cache folder holds is outside content: a file that does not read
// as one of ours (bytes changed, cut short, replaced, a link put there) is
// said once, never drawn from, and made again; the next start draws from
// the new one without decoding. One of an earlier version is made again
// the same way, without a word.
TEST(IconPictureCache, ACacheFileThatDoesNotReadAsOneIsSaidIgnoredAndMadeAgain) {
  const std::string folder = testsupport::MakeScratchFolder("damaged kept pictures");
  const std::string elsewhere = folder + "/elsewhere";
  testsupport::WriteFile(elsewhere, "not a cache file");
  struct Damage {
    const char *what;
    std::function<void(const std::string &)> apply;
    bool said = true;  // else made again without a word
  } damages[] = {
      {"a pixel changed",
       [](const std::string &file) {
         std::string bytes = testsupport::ReadFile(file);
         bytes[bytes.size() / 2] ^= 0x55;
         testsupport::WriteFile(file, bytes);
       }},
      {"cut short",
       [](const std::string &file) {
         std::string bytes = testsupport::ReadFile(file);
         testsupport::WriteFile(file, bytes.substr(0, bytes.size() - 100));
       }},
      {"other bytes", [](const std::string &file) { testsupport::WriteFile(file, std::string(5000, 'x')); }},
      {"a link to another file",
       [&](const std::string &file) {
         fs::remove(file);
         fs::create_symlink(elsewhere, file);
       }},
      // As an earlier version of the program wrote it: no warning for each
      // icon after an update.
      {"of an earlier version",
       [](const std::string &file) {
         std::string bytes = testsupport::ReadFile(file);
         bytes[7] = '1';
         testsupport::WriteFile(file, bytes);
       },
       false},
  };
  int round = 0;
  for (const Damage &damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string picture = folder + "/noise " + std::to_string(++round) + ".png";
    WritePicture(picture, 256);
    IconRef icon = IconOfFile(picture);
    const Canvas &canvas = kCanvases[1];
    const std::vector<uint8_t> whole = DrawWhole(canvas, picture);
    CGUtilities::ForgetDecodedIconsForTesting();
    EXPECT_EQ(Differing(DrawIcon(canvas, icon), whole), 0);
    IconPictureCache::WaitForWrites();
    const std::string file = IconPictureCache::FileOf(picture);
    ASSERT_TRUE(fs::is_regular_file(file));
    damage.apply(file);

    CGUtilities::ForgetDecodedIconsForTesting();
    StdoutCapture out;
    EXPECT_EQ(Differing(DrawIcon(canvas, icon), whole), 0) << "drawn from the picture";
    IconPictureCache::WaitForWrites();
    const std::string said = out.Text();
    if (damage.said) {
      EXPECT_NE(said.find("Warning: the icon cache file " + file + " does not read as one"), std::string::npos) << said;
      EXPECT_EQ(said.find("Warning", said.find("Warning") + 1), std::string::npos) << "said once: " << said;
    } else {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "not a cache file") << "a link's file is never written";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "made again";

    CGUtilities::ForgetDecodedIconsForTesting();
    const size_t decoded = CGUtilities::DecodedIconFilesForTesting();
    EXPECT_EQ(Differing(DrawIcon(canvas, icon), whole), 0);
    EXPECT_EQ(CGUtilities::DecodedIconFilesForTesting(), decoded) << "drawn from the file made again";
    ReleaseIconRef(icon);
  }
}

// The folder keeps at most its bound of pictures' files: the oldest of its
// own go first; a file it did not make, though named as its own, stays.
TEST(IconPictureCache, TheFolderKeepsItsBoundAndRemovesOnlyItsOwnFiles) {
  const std::string folder = testsupport::MakeScratchFolder("many kept pictures");
  const std::string first = folder + "/picture 0.png";
  WritePicture(first, 32);
  IconRef icon = IconOfFile(first);
  Bitmap bitmap(32, 32);
  CGUtilities::CGContextDrawIcon(bitmap.context(), CGRectMake(0, 0, 16, 16), icon, true);
  ReleaseIconRef(icon);
  IconPictureCache::WaitForWrites();
  const std::string cache = IconPictureCache::Folder();
  ASSERT_FALSE(cache.empty());
  const std::string foreign = cache + "/0123456789abcdef.icons";
  testsupport::WriteFile(foreign, "someone else's");
  auto count = [&] {
    size_t n = 0;
    for (const auto &entry : fs::directory_iterator(cache)) n += entry.path().extension() == ".icons";
    return n;
  };
  for (size_t i = 1; i < IconPictureCache::kPictures + 5; ++i) {
    const std::string picture = folder + "/picture " + std::to_string(i) + ".png";
    WritePicture(picture, 32);
    IconRef more = IconOfFile(picture);
    CGUtilities::CGContextDrawIcon(bitmap.context(), CGRectMake(0, 0, 16, 16), more, true);
    ReleaseIconRef(more);
    IconPictureCache::WaitForWrites();
  }
  EXPECT_EQ(count(), IconPictureCache::kPictures + 1) << "its own bound, and the foreign file";
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_FALSE(fs::exists(IconPictureCache::FileOf(first))) << "the oldest went";
}

}  // namespace iconpicturecachetest
