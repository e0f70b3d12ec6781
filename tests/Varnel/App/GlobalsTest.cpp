/*
 * Checks dock helpers by what they leave behind: edge numbers, pixels, menu items, files on disk
 * and answers drawn from the preferences. The image tests draw into a small RGBA bitmap and read
 * single bytes back, so they judge what is painted and not how. The trash tests build real folders
 * and links, run the script found under "Empty Trash.scpt" and then look at which files are left.
 * The last group builds on ControllerTest and works through the standard user defaults, which its
 * tests write before asking the helpers again.
 */
#include <AppKit/NSColor.h>
#include <AppKit/NSColorList.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSImage.h>
#include <Carbon/Testing/FoldersTesting.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>

#include <Carbon/Folders.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "ControllerFixture.h"

namespace {

TEST(Globals, PopoverEdgesFaceAwayFromTheDock) {
  // left, right, top, bottom docks open popovers to max-x, min-x, max-y, min-y.
  const int edges[] = {2, 0, 3, 1};
  // The expected numbers are CGRectEdge values: min-x 0, min-y 1, max-x 2, max-y 3. Orientation 0,
  // the left dock, must therefore give 2.
  for (int orientation = 0; orientation < 4; ++orientation)
    EXPECT_EQ(Globals::CGRectEdgeForOrientation(orientation), edges[orientation]) << orientation;
}

// The alpha of the middle pixel of an image drawn into a small bitmap.
int MiddleAlpha(const NSImage *image) {
  // Four rows of four RGBA pixels, zeroed so that whatever the image leaves uncovered reads as
  // alpha 0.
  uint8_t pixels[4 * 4 * 4] = {};
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(pixels, 4, 4, 8, 16, space, kCGImageAlphaPremultipliedLast);
  CGImageRef bitmap = image->CGImageForProposedRect(nullptr, nullptr, nullptr);
  CGContextDrawImage(context, CGRectMake(0, 0, 4, 4), bitmap);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  // Row 1, column 1, fourth byte: (1 * 4 + 1) * 4 + 3 = 23. With the alpha last in each pixel,
  // this is the alpha of an inner pixel, away from the edges.
  return pixels[(1 * 4 + 1) * 4 + 3];
}

TEST(Globals, ImagesWithOpacityKeepTheirSizeAndScaleTheirAlpha) {
  NSAutoreleasePool pool;
  NSImage *opaque = new NSImage(NSMakeSize(4, 4));
  // The current graphics context is the image's own only between lockFocus and unlockFocus, so the
  // context is fetched and filled inside the pair.
  opaque->lockFocus();
  CGContextRef focus = NSGraphicsContext::currentContext()->CGContext();
  CGContextSetRGBFillColor(focus, 1, 0, 0, 1);
  CGContextFillRect(focus, CGRectMake(0, 0, 4, 4));
  opaque->unlockFocus();
  // The source must read fully opaque first; otherwise the faded values below would say nothing
  // about the opacity applied.
  ASSERT_EQ(MiddleAlpha(opaque), 255);
  // Half of 255 is 127.5, so 128 is expected with a tolerance of 1 for either rounding. The ends
  // 0.0 and 1.0 must give a clear and an unchanged image.
  for (const auto &[opacity, alpha] : {std::pair{0.5, 128}, {0.0, 0}, {1.0, 255}}) {
    NSImage *faded = NSTransparentImageHelper::imageWithOpacity(opaque, opacity);
    EXPECT_EQ(faded->size().width, 4);
    EXPECT_NEAR(MiddleAlpha(faded), alpha, 1) << opacity;
  }
  opaque->release();
}

// The image drawn 1:1 into a bitmap of its size, as RGBA rows from the top.
std::vector<uint8_t> PixelsOf(const NSImage *image) {
  const int width = int(image->size().width), height = int(image->size().height);
  // Four bytes per pixel without row padding, matching the width * 4 row length given to the
  // context. A 22 by 14 swatch takes 1232 bytes.
  std::vector<uint8_t> pixels(size_t(width * height * 4));
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space, kCGImageAlphaPremultipliedLast);
  CGContextDrawImage(context, CGRectMake(0, 0, width, height), image->CGImageForProposedRect(nullptr, nullptr, nullptr));
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  return pixels;
}

// Receives the menu's action and remembers the sender. The cast is unchecked, so the action may
// only be sent by a menu item, and the pointer is not retained.
class ColorTarget : public NSObject {
 public:
  void colorChosen(NSObject *sender) { chosen = static_cast<NSMenuItem *>(sender); }
  NSMenuItem *chosen = nullptr;
};

TEST(Globals, ColorMenusListTheColoursWithSwatchesInTheListsOrder) {
  NSAutoreleasePool pool;
  EXPECT_EQ(NSColorList::colorListNamed(NSSTR("Pastels")), nullptr);
  ColorTarget *target = new ColorTarget;
  const SEL action(&ColorTarget::colorChosen, "colorChosen:");
  struct Case {
    const char *list;
    bool noColor;
    size_t colours;
    const char *first, *last;
  };
  // The counts leave out the "No Color" entry and its separator, which belong to the menu and not
  // to the list.
  for (const Case &c : {Case{"Apple", true, 11, "Black", "White"}, Case{"Crayons", false, 48, "Cantaloupe", "Nickel"}}) {
    SCOPED_TRACE(c.list);
    NSColorList *list = NSColorList::colorListNamed(NSSTR(c.list));
    ASSERT_NE(list, nullptr);
    NSMenu *menu = Globals::DefaultColorMenu(list, c.noColor, action, target);
    // "No Color" and the separator push the colours down by two: the Apple menu has 11 + 2 = 13
    // items, the Crayons menu just its 48.
    const NSInteger lead = c.noColor ? 2 : 0;
    ASSERT_EQ(menu->numberOfItems(), NSInteger(c.colours) + lead);
    if (c.noColor) {
      NSMenuItem *none = menu->itemAtIndex(0);
      EXPECT_STREQ(none->title()->UTF8String(), "No Color");
      EXPECT_EQ(static_cast<NSColor *>(none->representedObject())->alphaComponent(), 0);
      EXPECT_EQ(none->image(), nullptr);
      EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
    }
    EXPECT_STREQ(menu->itemAtIndex(lead)->title()->UTF8String(), c.first);
    EXPECT_STREQ(menu->itemAtIndex(menu->numberOfItems() - 1)->title()->UTF8String(), c.last);
    NSArray *keys = list->allKeys();
    for (NSInteger i = lead; i < menu->numberOfItems(); ++i) {
      NSMenuItem *item = menu->itemAtIndex(i);
      // Item i stands for key i - lead, so with a lead of 2 the third item must carry the list's
      // first key.
      EXPECT_TRUE(item->title()->isEqualToString(static_cast<NSString *>(keys->objectAtIndex(NSUInteger(i - lead)))));
      // Compares pointers: the item must carry the list's own colour object, not an equal one.
      EXPECT_EQ(item->representedObject(), list->colorWithKey(item->title()));
      EXPECT_EQ(item->target(), target);
      ASSERT_NE(item->image(), nullptr);
      EXPECT_EQ(item->image()->size().width, 22);
      EXPECT_EQ(item->image()->size().height, 14);
    }
    // Choosing an item sends the action with the item, whose colour is the choice.
    menu->itemAtIndex(lead)->performAction();
    // In the second round the target still holds the first menu's item, so this passes only if the
    // new menu's action really arrived.
    EXPECT_EQ(target->chosen, menu->itemAtIndex(lead));
  }
  target->release();
}

TEST(Globals, AColourSwatchIsTheColourInAFaintBlackFrame) {
  NSAutoreleasePool pool;
  NSColorList *list = NSColorList::colorListNamed(NSSTR("Apple"));
  // The menu is only looked at here, so it gets an empty action and no target. Without "No Color",
  // the last item is the list's last colour.
  NSMenu *menu = Globals::DefaultColorMenu(list, false, SEL(), nullptr);
  NSMenuItem *white = menu->itemAtIndex(menu->numberOfItems() - 1);
  ASSERT_STREQ(white->title()->UTF8String(), "White");
  const std::vector<uint8_t> pixels = PixelsOf(white->image());
  // Finds a pixel's first byte in rows 22 wide: at(11, 7) starts at (7 * 22 + 11) * 4 = 660.
  auto at = [&](int x, int y) { return &pixels[size_t((y * 22 + x) * 4)]; };
  // Inside: the colour, opaque.
  EXPECT_EQ(at(11, 7)[0], 255);
  EXPECT_EQ(at(11, 7)[3], 255);
  // The frame: black at 0.3 over white is about 179, with hard edges (no
  // half-covered pixels of an anti-aliased line).
  int framed = 0;
  // Looks at the two top and two bottom rows, so the frame may lie on the outermost pixels or one
  // pixel further in.
  for (int x = 0; x < 22; ++x)
    for (int y : {0, 1, 12, 13}) {
      const int red = at(x, y)[0];
      EXPECT_TRUE(red == 255 || std::abs(red - 179) <= 2) << x << "," << y << ": " << red;
      framed += std::abs(red - 179) <= 2;
    }
  // A frame one pixel in still darkens 20 pixels in each of two rows, 40 in all; one on the
  // outermost rows darkens more.
  EXPECT_GE(framed, 40);
}

TEST(Globals, BundleScriptsAreTheCallsTheyStandFor) {
  NSAutoreleasePool pool;
  // A name must match exactly, extension included; an empty name or one with a path in it finds no
  // script.
  for (const char *unknown : {"New Finder Window.scpt", "Open Trash", "", "../Open Trash.scpt"})
    EXPECT_EQ(Globals::GetScriptByName(ShortString(unknown)), nullptr) << unknown;
  ASSERT_NE(Globals::GetScriptByName(ShortString("Open Trash.scpt")), nullptr);

  // Emptying the trash removes the trashed files and their information, and
  // never what a trashed link points to.
  std::string files;
  ASSERT_TRUE(FSFindFolderPath(kUserDomain, kTrashFolderType, true, files));
  namespace fs = std::filesystem;
  // The path found is the "files" folder; its parent also holds "info", where the records of
  // trashed files lie.
  const fs::path trash = fs::path(files).parent_path();
  const fs::path outside = trash.parent_path() / "kept.txt";
  { std::ofstream(outside) << "kept"; }
  fs::create_directories(trash / "files" / "folder" / "inner");
  { std::ofstream(trash / "files" / "folder" / "inner" / "a.txt") << "a"; }
  { std::ofstream(trash / "files" / "b.txt") << "b"; }
  // Emptying must remove this link itself and leave its target, which lies outside the trash.
  fs::create_symlink(outside, trash / "files" / "link");
  fs::create_directories(trash / "info");
  { std::ofstream(trash / "info" / "b.txt.trashinfo") << "[Trash Info]\n"; }

  Globals::TBundleScript *empty = Globals::GetScriptByName(ShortString("Empty Trash.scpt"));
  ASSERT_NE(empty, nullptr);
  std::string error;
  EXPECT_TRUE(empty->executeAndReturnError(&error)) << error;
  // is_empty throws for a missing path, so both folders must outlive the emptying, not just lose
  // their contents.
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::is_empty(trash / "info"));
  EXPECT_TRUE(fs::exists(outside));
  // An empty trash stays empty without complaint.
  EXPECT_TRUE(empty->executeAndReturnError(nullptr));
  fs::remove(outside);
}

// Emptying reaches the trashes at the tops of other volumes (folders named
// as volumes here) by the freedesktop rules, and leaves alone every trash
// that is a link, sits in a shared ".Trash" without the sticky bit, or whose
// "files" folder is a link.
TEST(Globals, EmptyTrashReachesTheTrashesOfOtherVolumes) {
  NSAutoreleasePool pool;
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time apart; leftovers under the same
  // name are cleared next.
  const fs::path root = fs::temp_directory_path() / ("varnel-volumes-" + std::to_string(getpid()));
  fs::remove_all(root);
  const std::string uid = std::to_string(getuid());
  // A trash folder with one trashed file and its record.
  auto fill = [](const fs::path &trash) {
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    { std::ofstream(trash / "files" / "victim.txt") << "v"; }
    { std::ofstream(trash / "info" / "victim.txt.trashinfo") << "[Trash Info]\n"; }
  };
  auto sticky = [](const fs::path &folder) {
    fs::create_directories(folder);
    // Set after the folder is made, because the umask would trim a mode given at creation. The
    // result is 01777, as on a shared temporary folder.
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
  };
  const fs::path outside = root / "outside";
  fill(outside);

  struct Case {
    const char *volume;
    fs::path trash;  // what a test looks into afterwards
    bool emptied;
  };
  std::vector<Case> cases;
  // The user's own trash at the top.
  fill(root / "own" / (".Trash-" + uid));
  cases.push_back({"own", root / "own" / (".Trash-" + uid), true});
  // A shared sticky ".Trash" with the user's folder, beside an own one: both.
  sticky(root / "shared" / ".Trash");
  fill(root / "shared" / ".Trash" / uid);
  fill(root / "shared" / (".Trash-" + uid));
  cases.push_back({"shared", root / "shared" / ".Trash" / uid, true});
  cases.push_back({"shared", root / "shared" / (".Trash-" + uid), true});
  // A shared ".Trash" without the sticky bit is not a trash.
  fs::create_directories(root / "loose" / ".Trash");
  fs::permissions(root / "loose" / ".Trash", fs::perms::all);
  fill(root / "loose" / ".Trash" / uid);
  cases.push_back({"loose", root / "loose" / ".Trash" / uid, false});
  // Links planted where a trash would be lead elsewhere: never followed.
  fs::create_directories(root / "linked");
  fs::create_directory_symlink(outside, root / "linked" / (".Trash-" + uid));
  sticky(root / "linkeduid" / ".Trash");
  fs::create_directory_symlink(outside, root / "linkeduid" / ".Trash" / uid);
  // The target is a proper sticky trash with a filled user folder, so the link at ".Trash" is the
  // only reason to leave it alone.
  sticky(root / "sharedlink-target");
  fs::create_directories(root / "sharedlink");
  fs::create_directory_symlink(root / "sharedlink-target", root / "sharedlink" / ".Trash");
  fill(root / "sharedlink-target" / uid);
  cases.push_back({"sharedlink", root / "sharedlink-target" / uid, false});
  fs::create_directories(root / "filesLink" / (".Trash-" + uid) / "info");
  fs::create_directory_symlink(outside / "files", root / "filesLink" / (".Trash-" + uid) / "files");
  // The links in "linked", "linkeduid" and "filesLink" all lead into this one folder, so this
  // single case shows whether any of them was followed.
  cases.push_back({"outside", outside, false});

  std::vector<std::string> tops;
  // "none" is never created: a volume that is missing must not make the emptying fail.
  for (const char *volume : {"own", "shared", "loose", "linked", "linkeduid", "sharedlink", "filesLink", "none"})
    tops.push_back((root / volume).string());
  FSSetTrashVolumesForTesting(&tops);
  std::string error;
  // The result is kept and checked only after the volume list is set back, so a failed expectation
  // cannot leave the list of this test in place for later ones.
  const bool emptied = Globals::GetScriptByName(ShortString("Empty Trash.scpt"))->executeAndReturnError(&error);
  FSSetTrashVolumesForTesting(nullptr);
  EXPECT_TRUE(emptied) << error;

  for (const Case &c : cases) {
    EXPECT_EQ(fs::exists(c.trash / "files" / "victim.txt"), !c.emptied) << c.trash;
    EXPECT_EQ(fs::exists(c.trash / "info" / "victim.txt.trashinfo"), !c.emptied) << c.trash;
  }
  // remove_all deletes links without following them, so the planted ones are harmless here.
  fs::remove_all(root);
}

class GlobalsDefaultsTest : public ControllerTest {};

TEST_F(GlobalsDefaultsTest, HiddenApplicationsAlwaysHoldTheWebPlugInService) {
  const char *plugIn =
      "/System/Library/Frameworks/WebKit.framework/Versions/A/XPCServices/com.apple.WebKit.Plugin.64.xpc";
  // With no preference stored, the list is not empty but holds the plug-in service alone.
  NSArray *none = NSApplicationUtilities::hideApplications();
  ASSERT_EQ(none->count(), 1u);
  EXPECT_STREQ(static_cast<NSString *>(none->objectAtIndex(0))->UTF8String(), plugIn);

  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::arrayWithObject(NSSTR("/usr/share/applications/x.desktop")),
                                                          NSSTR("hideApplications"));
  NSArray *some = NSApplicationUtilities::hideApplications();
  // The service is added behind the user's entries, so the stored path keeps index 0.
  ASSERT_EQ(some->count(), 2u);
  EXPECT_STREQ(static_cast<NSString *>(some->objectAtIndex(0))->UTF8String(), "/usr/share/applications/x.desktop");
  // The stored preference itself is not changed.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications"))->count(), 1u);
}

TEST_F(GlobalsDefaultsTest, InterfaceStyleIsDarkOnlyForTheTextDark) {
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // Case does not matter but the whole text does: "dark" counts, "Darker" does not. An array
  // holding "Dark" is no text and must read as not dark.
  const std::pair<NSObject *, bool> cases[] = {
      {NSSTR("Dark"), true}, {NSSTR("dark"), true}, {NSSTR("Light"), false}, {NSSTR("Darker"), false},
      {NSArray::arrayWithObject(NSSTR("Dark")), false},
  };
  for (const auto &[value, dark] : cases) {
    defaults->setObjectForKey(value, NSSTR("AppleInterfaceStyle"));
    EXPECT_EQ(NSApplicationUtilities::isInterfaceStyleDark(), dark) << value->description()->UTF8String();
  }
}

TEST_F(GlobalsDefaultsTest, TheBundleDeclaresNoAppleScriptEntitlement) {
  EXPECT_FALSE(NSApplicationUtilities::isAppleScriptEntitlementEnabled());
}

}  // namespace
