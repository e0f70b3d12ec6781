/*
 * Exercises desktop file objects against real files: how a path picks a class, how names,
 * references, labels and archives follow the disk, and when a thumbnail replaces an icon. The
 * fixture builds a host, a screen and a desktop whose settings the objects consult, and Make puts
 * an object on that screen. Previews are produced asynchronously, so tests change the files,
 * trigger a reload or a change report, call WaitForPreviews and only then look at the result.
 * Several tests set modification times explicitly, because a cached or repeated preview is tied to
 * the version of the file.
 */
#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSWorkspace.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <QuickLook/QuickLook.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "DesktopModelSupport.h"
#include "FSUtilities.h"
#include "FaultInjection.h"
#include "TArchiverUnit.h"
#include "TestFolder.h"
#include "FileSystemObjectTestAccess.h"

namespace fs = std::filesystem;

namespace {

using namespace desktoptest;


// A null string becomes "(nil)", so a missing title or path shows up as a failed comparison with
// readable text.
std::string StringText(CFStringRef string) { return string ? NSString::fromCF(string)->UTF8String() : std::string("(nil)"); }


// Gives the file a label number; false where the file system keeps no
// extended attributes.
bool SetLabel(const std::string &path, int label) {
  FSRef ref;
  FSCatalogInfo info;
  // The existing Finder info is read first because the whole block is written back below; starting
  // from an empty one would wipe the other flags.
  if (FSPathMakeRefFromString(path, &ref) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  // The label sits in bits 1 to 3 of the low flags byte. Masking with ~kColor clears the old label
  // and leaves the neighbouring bits: label 6 is stored as 12 (6 << 1), and a later label 2 as 4.
  // Without the mask, 2 over 6 would leave 6.
  info.finderInfo[9] = UInt8((info.finderInfo[9] & ~kColor) | (label << 1));
  return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info) == noErr;
}

// Holds one reference to each object made through Make and gives it back in TearDown. Objects a
// test creates in another way are released by that test, or pushed onto the list after a Retain.
class FileSystemObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order follows the dependencies: the host comes before the screen built on it, and the
    // desktop is attached before any object asks for icon size or preview settings.
    folder = testsupport::MakeScratchFolder("desktop");
    host = new TestHost(CGSizeMake(800, 600));
    screen = TSpriteCanvas::CreateWith<TestScreen>(host, 0);
    desktop = TestDesktop::Create();
    screen->SetDesktop(desktop);
  }
  void TearDown() override {
    // Pending previews are cancelled first, so none is still at work for an object that the loop
    // is about to release. The screen goes before the host it was created with.
    TFileSystemObject::CancelPreviewOperations();
    for (TFileSystemObject *object : objects) {
      object->Remove();
      object->Release();
    }
    screen->Release();
    desktop->Release();
    delete host;
  }
  // The extra Retain keeps the object valid for the test even if the screen lets go of it. A null
  // result isn't listed, so TearDown can call every entry without a check.
  TFileSystemObject *Make(const std::string &name) {
    TFileSystemObject *object = TFileSystemObject::FileWithPath(Path(folder + "/" + name), screen, false);
    if (object) {
      object->Retain();
      objects.push_back(object);
    }
    return object;
  }

  // Declared first and so destroyed last, after TearDown has run and the other members are gone.
  NSAutoreleasePool pool;
  std::string folder;
  TestHost *host = nullptr;
  TestScreen *screen = nullptr;
  TestDesktop *desktop = nullptr;
  std::vector<TFileSystemObject *> objects;
};

// The class a path calls for: links are followed to their ends, and a link
// that leads nowhere is classed by itself.
TEST_F(FileSystemObjectTest, TheClassOfAPath) {
  fs::create_directories(folder + "/Folder");
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  fs::create_symlink(folder + "/Folder", folder + "/link to folder");
  // A relative target is resolved from the folder that holds the link, so "chain" goes through
  // "link to folder" and ends at Folder, two links deep.
  fs::create_symlink("link to folder", folder + "/chain");
  fs::create_symlink(folder + "/gone", folder + "/dangling");
  // Each link names the other, so following them never reaches a file. The class lookup has to
  // give up and fall back to the plain class, as it does for the dangling link.
  fs::create_symlink("loop b", folder + "/loop a");
  fs::create_symlink("loop a", folder + "/loop b");
  fs::create_symlink("notes.txt", folder + "/link to file");
  testsupport::WriteFile(folder + "/Editor.desktop",
                         "[Desktop Entry]\nType=Application\nName=Editor\nExec=/bin/true\n");
  chmod((folder + "/Editor.desktop").c_str(), 0755);
  fs::create_symlink("Editor.desktop", folder + "/link to app");
  struct Case {
    const char *name;
    const char *cls;
  } cases[] = {
      {"notes.txt", "TFileSystemObject"},    {"Folder", "TFolderObject"},
      {"link to folder", "TFolderObject"},   {"chain", "TFolderObject"},
      {"dangling", "TFileSystemObject"},     {"loop a", "TFileSystemObject"},
      {"link to file", "TFileSystemObject"}, {"Editor.desktop", "TApplicationObject"},
      {"link to app", "TApplicationObject"}, {"not there", "TFileSystemObject"},
  };
  for (const Case &c : cases) {
    const CFStringRef path = Path(folder + "/" + c.name);
    // The name lookup and the class lookup must agree for each path, including one where nothing
    // exists.
    EXPECT_EQ(TFileSystemObjectTestAccess::ClassNameForPath(path).str(), c.cls) << c.name;
    EXPECT_EQ(TFileSystemObject::ClassForPath(path).ClassName().str(), c.cls) << c.name;
  }
}

// An extension counts when it consists of ASCII letters, digits and underscores. A space, a
// hyphen, a percent sign or an accented letter makes the result empty, as do a trailing dot and no
// dot at all. Only the part after the last dot is taken, so "b.tar.gz" gives "gz".
TEST_F(FileSystemObjectTest, OnlyPlainExtensionsCount) {
  struct Case {
    const char *path, *extension;
  } cases[] = {
      {"/a/b.txt", "txt"},         {"/a/b.tar.gz", "gz"},       {"/a/b.Under_score9", "Under_score9"},
      {"/a/b.my ext", ""},         {"/a/b.ext-1", ""},          {"/a/b", ""},
      {"/a/b.", ""},               {"/a/b.caf\xC3\xA9", ""},    {"/a/b.t%t", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(std::string(NSStringFileSystemExtensions::fileSystemPathExtension(NSString::fromCF(Path(c.path)))
                              ->UTF8String()),
              c.extension)
        << c.path;
}

// Names a user (or a download) may give files: each becomes an object that
// finds its file, shows its name and keeps its path through an archive.
TEST_F(FileSystemObjectTest, HostileNamesMakeWorkingObjects) {
  // Each name upsets a different kind of handling: a line break, a leading hyphen that looks like
  // an option, a tilde that could be expanded to a home folder, quotes and a percent sign, a
  // character beyond 16 bits, and a colon, the separator of old Mac paths. The long one is 250 + 4
  // = 254 bytes, just under the usual limit of 255.
  const std::vector<std::string> names = {
      "two\nlines.txt", "-rf", "~tilde", "100% \"quoted\" \\ back.txt", "emoji \xF0\x9F\x98\x80.png",
      std::string(250, 'x') + ".txt", ".hidden", "a:colon", "dangling", "loop a",
  };
  fs::create_symlink(folder + "/gone", folder + "/dangling");
  fs::create_symlink("loop b", folder + "/loop a");
  fs::create_symlink("loop a", folder + "/loop b");
  for (const std::string &name : names) {
    // The two links already exist and must stay links. Writing through the dangling one could
    // create its target, and the loop can't be opened.
    if (!fs::is_symlink(folder + "/" + name)) testsupport::WriteFile(folder + "/" + name, "x");
    TFileSystemObject *object = Make(name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_TRUE(object->IsFound()) << name;
    ASSERT_NE(object->GetTitle(), nullptr) << name;
    EXPECT_GT(CFStringGetLength(object->GetTitle()), 0) << name;
    EXPECT_NE(object->GetIcon(), nullptr) << name;
    // Links are told by what they are, not by where they lead.
    auto *type = static_cast<NSString *>(TFileSystemObjectTestAccess::GetFileAttribute(object, NSFileType));
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->isEqualToString(NSFileTypeSymbolicLink), fs::is_symlink(folder + "/" + name)) << name;
    // The copy comes from the archive alone and was never on the screen list, so both it and the
    // archive are released here.
    TArchiver *archive = object->CopyArchive();
    auto *copy = dynamic_cast<TFileSystemObject *>(TObjectUnit::AllocateFromArchive(archive));
    ASSERT_NE(copy, nullptr) << name;
    EXPECT_EQ(StringText(copy->GetPath()), folder + "/" + name);
    EXPECT_TRUE(copy->IsFound()) << name;
    copy->Release();
    archive->Release();
  }
}

TEST_F(FileSystemObjectTest, AFileThatIsGoneKeepsItsNameAndAMissingOneHasNone) {
  testsupport::WriteFile(folder + "/soon gone.txt", "x");
  TFileSystemObject *object = Make("soon gone.txt");
  // Copied as text before the file is removed, so the later comparison doesn't depend on a string
  // the object may have replaced.
  const std::string title = StringText(object->GetTitle());
  fs::remove(folder + "/soon gone.txt");
  // All three refreshes run with the file already gone. None may clear the title last read, or the
  // icon would lose its name between the deletion and its removal from the desktop.
  TFileSystemObjectTestAccess::ReloadName(object);
  object->ReloadIcon();
  object->DesktopChanged();
  EXPECT_EQ(StringText(object->GetTitle()), title);
  EXPECT_FALSE(object->IsFound());
  EXPECT_EQ(object->GetFileURL(), nullptr);

  // Nothing was ever read for this path, so there is no earlier title to keep and the result is
  // null.
  TFileSystemObject *never = Make("never there");
  EXPECT_EQ(never->GetTitle(), nullptr);
  EXPECT_FALSE(never->Exists());
}

// The object's reference is kept between calls; it still names whatever
// stands at the object's path after each change there.
TEST_F(FileSystemObjectTest, TheFileReferenceFollowsWhatStandsAtThePath) {
  fs::create_directories(folder + "/real");
  fs::create_symlink("real", folder + "/linked");
  testsupport::WriteFile(folder + "/a.txt", "first");
  testsupport::WriteFile(folder + "/other.txt", "other");
  testsupport::WriteFile(folder + "/real/b.txt", "b");
  TFileSystemObject *object = Make("a.txt");
  ASSERT_NE(object, nullptr);
  // Compares with a reference made freshly from the path. Existence is checked as well, so a stale
  // reference can't pass by matching another one that leads nowhere.
  auto same = [](const FSRef &a, const std::string &path) {
    const FSRef fresh = FSUtilities::FSGetPathRef(path);
    return FSUtilities::FSRefExists(a) && FSCompareFSRefs(&a, &fresh) == noErr;
  };
  // The steps share one object and build on each other, so their order matters: "moved away" needs
  // the a.txt that the step before it put in place.
  struct Step {
    const char *what;
    std::function<std::string()> change;  // the path the reference must name now
  } steps[] = {
      {"as made", [&] { return folder + "/a.txt"; }},
      {"asked again", [&] { return folder + "/a.txt"; }},
      {"replaced by a new file", [&] {
         // The rename swaps in another file under an unchanged path, so nothing tells the object
         // about it. A reference kept from the earlier call would name the file that was replaced.
         testsupport::WriteFile(folder + "/new.txt", "second");
         fs::rename(folder + "/new.txt", folder + "/a.txt");
         return folder + "/a.txt";
       }},
      {"moved away, another put there", [&] {
         // Here the old file lives on as moved.txt. A kept reference would still exist, so
         // checking for existence isn't enough to notice that it is out of date.
         fs::rename(folder + "/a.txt", folder + "/moved.txt");
         testsupport::WriteFile(folder + "/a.txt", "third");
         return folder + "/a.txt";
       }},
      {"a new path", [&] {
         object->SetPath(Path(folder + "/other.txt"));
         return folder + "/other.txt";
       }},
      {"a path through a link", [&] {
         // The link is a folder in the middle of the path, and the reference must name the file
         // behind it, real/b.txt.
         object->SetPath(Path(folder + "/linked/b.txt"));
         return folder + "/real/b.txt";
       }},
  };
  for (Step &step : steps) {
    // The change has to happen before the reference is asked for, so it gets a statement of its
    // own; inside one call the order of arguments would be open.
    const std::string expected = step.change();
    EXPECT_TRUE(same(object->GetFileRef(), expected)) << step.what;
  }
  fs::remove(folder + "/real/b.txt");
  EXPECT_FALSE(FSUtilities::FSRefExists(object->GetFileRef())) << "gone";
}

// The home folder is stored as "~", so a document moved to another account
// names the files of that account.
TEST_F(FileSystemObjectTest, AnArchiveAbbreviatesTheHomeFolder) {
  // Copied into a string because setenv below may invalidate the pointer from getenv. HOME must be
  // set for this test.
  const std::string home = getenv("HOME");
  fs::create_directories(home + "/Desktop");
  testsupport::WriteFile(home + "/Desktop/report.txt", "x");
  // Made without a screen and outside Make, so the test releases it itself at the end.
  TFileSystemObject *object = TFileSystemObject::Create(Path(home + "/Desktop/report.txt"), nullptr);
  TFileSystemObjectTestAccess::SetPreviewMode(object, false);
  TArchiver *archive = object->CopyArchive();
  EXPECT_EQ(archive->GetStringValue("path").str(), "~/Desktop/report.txt");
  EXPECT_FALSE(archive->GetBooleanValue("previewMode"));
  const std::string other = testsupport::MakeScratchFolder("otherhome");
  // Only the unpacking runs under the other home folder. HOME is put back before the first
  // assertion, which would otherwise leave the test early and pass the wrong folder on to later
  // ones.
  setenv("HOME", other.c_str(), 1);
  auto *copy = dynamic_cast<TFileSystemObject *>(TObjectUnit::AllocateFromArchive(archive));
  setenv("HOME", home.c_str(), 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(StringText(copy->GetPath()), other + "/Desktop/report.txt");
  EXPECT_FALSE(TFileSystemObjectTestAccess::IsPreviewMode(copy));
  copy->Release();
  archive->Release();

  // Each archive follows the path and the home folder of its moment (the
  // object keeps the archived path between saves).
  struct Case {
    std::string path, home, archived;
  };
  // The third case changes only the home folder: the file under the old home is no longer inside
  // the current one, so its full path is archived. In the fourth the path lies in the new home and
  // is shortened again, to "~/moved.txt".
  const Case cases[] = {
      {home + "/Desktop/report.txt", home, "~/Desktop/report.txt"},
      {home + "/Desktop/renamed.txt", home, "~/Desktop/renamed.txt"},
      {home + "/Desktop/renamed.txt", other, home + "/Desktop/renamed.txt"},
      {other + "/moved.txt", other, "~/moved.txt"},
  };
  std::string current = home + "/Desktop/report.txt";
  for (const Case &c : cases) {
    // SetPath is skipped when the path is the same, so the third case can't rely on it to discard
    // the kept archive path; the change of HOME alone has to do that.
    if (c.path != current) object->SetPath(Path(c.path));
    current = c.path;
    setenv("HOME", c.home.c_str(), 1);
    // The second round asks for an archive with nothing changed, where the kept path may be used,
    // and it must give the same text.
    for (int again = 0; again < 2; ++again) {
      TArchiver *archived = object->CopyArchive();
      EXPECT_EQ(archived->GetStringValue("path").str(), c.archived) << c.path << " under " << c.home;
      archived->Release();
    }
  }
  setenv("HOME", home.c_str(), 1);
  object->Release();
}

TEST_F(FileSystemObjectTest, AFreshPictureGetsAThumbnailAndTheRestKeepTheirIcons) {
  WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
  // Wider than the 160-pixel limit, so it is scaled by 160/600 to 160 by 80 and keeps its 2:1
  // shape. The small picture stays at 40 pixels, as thumbnails aren't enlarged.
  WritePNG(folder + "/large.png", 600, 300, 0, 1, 0);
  testsupport::WriteFile(folder + "/broken.png", "not a picture");
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  TFileSystemObject *red = Make("red.png");
  TFileSystemObject *large = Make("large.png");
  TFileSystemObject *broken = Make("broken.png");
  TFileSystemObject *notes = Make("notes.txt");
  WaitForPreviews();
  ASSERT_NE(red->GetThumbnail(), nullptr);
  EXPECT_EQ(CGImageGetWidth(red->GetThumbnail()), 40u);
  EXPECT_TRUE(CGSizeEqualToSize(TFileSystemObjectTestAccess::GetPreviewIconSize(red), CGSizeMake(64, 64)));
  // No larger than twice the icon cell (80 points).
  ASSERT_NE(large->GetThumbnail(), nullptr);
  EXPECT_EQ(CGImageGetWidth(large->GetThumbnail()), 160u);
  EXPECT_EQ(CGImageGetHeight(large->GetThumbnail()), 80u);
  EXPECT_EQ(broken->GetThumbnail(), nullptr);
  EXPECT_NE(broken->GetIcon(), nullptr);
  EXPECT_EQ(notes->GetThumbnail(), nullptr);
}

// Objects tell that their preview came back only when it changes what they
// show: a folder of text files is not drawn again file by file for previews
// that hold nothing. A picture that stops being one still drops its
// thumbnail, and says so.
class FileSystemObjectPreviewRecorder : public TResponder {
  TOBJECT_CLASS(FileSystemObjectPreviewRecorder, TResponder)
 public:
  void Initialize() override {
    inherited::Initialize();
    // Registered while the object is being created, so previews started by objects made afterwards
    // are recorded.
    ObserveNotification("TFileSystemObject.FileObjectPreviewLoaded",
                        TMethod(&FileSystemObjectPreviewRecorder::Loaded));
  }
  // Kept as bare pointers for comparison only. The list holds duplicates too, so a picture
  // announced twice would fail the test.
  void Loaded(TNotification *n) { loaded.push_back(static_cast<TObject *>(n->GetObject())); }
  std::vector<TObject *> loaded;
};
TOBJECT_IMPLEMENT(FileSystemObjectPreviewRecorder)

TEST_F(FileSystemObjectTest, OnlyAPreviewThatChangesTheObjectIsAnnounced) {
  FileSystemObjectPreviewRecorder *recorder = FileSystemObjectPreviewRecorder::Create();
  WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
  testsupport::WriteFile(folder + "/notes.txt", "notes");
  TFileSystemObject *red = Make("red.png");
  TFileSystemObject *notes = Make("notes.txt");
  WaitForPreviews();
  ASSERT_NE(red->GetThumbnail(), nullptr);
  // Both files were asked about, but only the picture changed its look. The size check on notes
  // below proves that its preview was requested and merely not announced.
  EXPECT_EQ(recorder->loaded, std::vector<TObject *>{red});
  EXPECT_TRUE(CGSizeEqualToSize(TFileSystemObjectTestAccess::GetPreviewIconSize(notes), CGSizeMake(64, 64))) << "asked for, at its size";

  recorder->loaded.clear();
  notes->GeneratePreview();
  testsupport::WriteFile(folder + "/red.png", "no longer a picture");
  // A modification time far from the current one marks the file as a new version, even if both
  // writes fall within the same clock tick. The first entry is the access time, the second the
  // modification time.
  const timeval later[2] = {{1800000000, 0}, {1800000000, 0}};
  ASSERT_EQ(utimes((folder + "/red.png").c_str(), later), 0);
  // This preview finds no picture, yet it still counts as a change because a thumbnail has to go.
  // The text file, asked again in the same round, stays silent.
  red->GeneratePreview();
  WaitForPreviews();
  EXPECT_EQ(red->GetThumbnail(), nullptr);
  EXPECT_EQ(recorder->loaded, std::vector<TObject *>{red});
  recorder->Release();
}

// Things named like pictures that are no picture files: a pipe nobody
// writes to, a device, a file too large to decode. None holds anything up.
TEST_F(FileSystemObjectTest, PicturesThatAreNoPictureFilesKeepTheirIcons) {
  // Opening a pipe for reading normally blocks until someone writes, and reading /dev/zero never
  // reaches an end, so either would hang a worker that trusted the extension.
  ASSERT_EQ(mkfifo((folder + "/pipe.png").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", folder + "/zero.png");
  {
    std::FILE *file = std::fopen((folder + "/huge.png").c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Extends the empty file to 1 GiB (1 << 30) without writing data, so it is large in size but
    // cheap to make. The cast makes the shift happen in the type of a file offset.
    ASSERT_EQ(ftruncate(fileno(file), off_t(1) << 30), 0);
    std::fclose(file);
  }
  for (const char *name : {"pipe.png", "zero.png", "huge.png"}) {
    TFileSystemObject *object = Make(name);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_NE(object->GetTitle(), nullptr) << name;
    EXPECT_NE(object->GetIcon(), nullptr) << name;
  }
  WaitForPreviews();
  for (TFileSystemObject *object : objects) EXPECT_EQ(object->GetThumbnail(), nullptr);
}

// The thumbnail cache is read only for an entry of this very file and
// version: the entry here is blue, the picture red.
TEST_F(FileSystemObjectTest, ACachedThumbnailServesOnlyItsOwnVersionOfTheFile) {
  // The colour tells where the thumbnail came from: blue from the cache entry, red from the
  // picture. The second case has the right address but an older time, the third the right time but
  // another address, and either mismatch must lead back to the picture.
  struct Case {
    const char *name;
    const char *uri;  // nil: the file's own
    const char *mtime;
    QRgb colour;
  } cases[] = {
      {"cached.png", nullptr, "1700000000", qRgb(0, 0, 255)},
      {"changed.png", nullptr, "1600000000", qRgb(255, 0, 0)},
      {"elsewhere.png", "file:///elsewhere.png", "1700000000", qRgb(255, 0, 0)},
  };
  for (const Case &c : cases) {
    const std::string path = folder + "/" + c.name;
    WritePNG(path, 40, 30, 1, 0, 0);
    // Sets just the modification time, to the 1700000000 that a valid entry has to quote;
    // UTIME_OMIT leaves the access time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    QImage entry(40, 30, QImage::Format_RGB32);
    entry.fill(qRgb(0, 0, 255));
    // These two text fields identify the source of a cached thumbnail in the shared desktop
    // thumbnail format: the address of the file and its modification time in seconds.
    entry.setText("Thumb::URI", c.uri ? QString(c.uri) : QString::fromStdString("file://" + path));
    entry.setText("Thumb::MTime", c.mtime);
    // The flavour of the size the object asks for: twice its 80-point icon cell.
    const std::string cache = quicklook::ThumbnailCachePath(path, 160);
    fs::create_directories(fs::path(cache).parent_path());
    // The entry must be on disk before the object is made, because making it starts the preview
    // request that looks in the cache.
    ASSERT_TRUE(entry.save(QString::fromStdString(cache), "PNG"));
    TFileSystemObject *object = Make(c.name);
    WaitForPreviews();
    ASSERT_NE(object->GetThumbnail(), nullptr) << c.name;
    // The middle pixel of the thumbnail, drawn into a small bitmap.
    uint8_t pixel[4] = {};
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // One pixel of four bytes in the order red, green, blue, alpha, so the first three can be
    // compared directly. Source and cache entry are each a single colour, so shrinking the whole
    // image into one pixel doesn't mix anything.
    CGContextRef context = CGBitmapContextCreate(pixel, 1, 1, 8, 4, space, kCGImageAlphaPremultipliedLast);
    // The context holds its own reference to the colour space, so this one can go right away.
    CGColorSpaceRelease(space);
    CGContextDrawImage(context, CGRectMake(0, 0, 1, 1), object->GetThumbnail());
    CGContextRelease(context);
    EXPECT_EQ(qRgb(pixel[0], pixel[1], pixel[2]), c.colour) << c.name;
  }
}

TEST_F(FileSystemObjectTest, UnreadablePicturesKeepTheirIcons) {
  WritePNG(folder + "/secret.png", 40, 30, 1, 0, 0);
  // Closed to the user the test acts as (an unprivileged one under root too).
  testsupport::ClosedToOthers closed(folder + "/secret.png");
  TFileSystemObject *object = nullptr;
  {
    // Limited to this block: the object is made and its preview finished as the unprivileged user,
    // while the expectations and TearDown run as the normal one.
    testsupport::AsUnprivilegedUser user;
    ASSERT_TRUE(user.Applies());
    // Tries the same access the preview needs. If the file could still be opened, a missing
    // thumbnail would prove nothing, so the test stops here.
    const int opened = open((folder + "/secret.png").c_str(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0) close(opened);
    ASSERT_LT(opened, 0) << "the file stays readable";
    object = Make("secret.png");
    WaitForPreviews();
  }
  EXPECT_EQ(object->GetThumbnail(), nullptr);
  EXPECT_NE(object->GetIcon(), nullptr);
  EXPECT_NE(object->GetTitle(), nullptr);
}

// No thumbnails for small icons, with previews off, or for a result that
// answers an older icon size.
TEST_F(FileSystemObjectTest, ThumbnailsOnlyWhenTheyFit) {
  WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
  // Too small for a thumbnail, even though the picture itself is fine. The same object goes
  // through all later stages, so each one has to undo the obstacle of the one before.
  desktop->iconSize = CGSizeMake(31, 31);
  TFileSystemObject *small = Make("red.png");
  WaitForPreviews();
  EXPECT_EQ(small->GetThumbnail(), nullptr);

  desktop->iconSize = CGSizeMake(64, 64);
  desktop->previews = false;
  small->ReloadIcon();
  WaitForPreviews();
  EXPECT_EQ(small->GetThumbnail(), nullptr);

  desktop->previews = true;
  small->ReloadIcon();
  // The request was made for 64 by 64 and the size changes before its result is collected, so the
  // answer no longer fits and is dropped.
  desktop->iconSize = CGSizeMake(48, 48);  // changed while the worker was busy
  WaitForPreviews();
  EXPECT_EQ(small->GetThumbnail(), nullptr);
  // A result that comes back after the object stopped wanting one (a copy
  // began filling the file meanwhile) is dropped too.
  desktop->iconSize = CGSizeMake(64, 64);
  small->ReloadIcon();
  // Set after ReloadIcon has sent its request, so a result is on its way when the object stops
  // wanting it. The explicit GeneratePreview that follows must not get a thumbnail in either.
  small->SetCopying(true);
  small->GeneratePreview();
  WaitForPreviews();
  EXPECT_EQ(small->GetThumbnail(), nullptr);
  small->SetCopying(false);
  desktop->iconSize = CGSizeMake(48, 48);
  // With copying over, previews on and a size that stays put, the object finally takes a
  // thumbnail. This shows that the empty results above came from the conditions and not from the
  // file.
  small->HandleGridSizeChanged();
  WaitForPreviews();
  ASSERT_NE(small->GetThumbnail(), nullptr);
  EXPECT_TRUE(CGSizeEqualToSize(TFileSystemObjectTestAccess::GetPreviewIconSize(small), CGSizeMake(48, 48)));
}

TEST_F(FileSystemObjectTest, LabelsGiveColoursAndChangesAreFollowed) {
  WritePNG(folder + "/red.png", 40, 30, 1, 0, 0);
  TFileSystemObject *object = Make("red.png");
  WaitForPreviews();
  EXPECT_FALSE(object->HasLabel());
  EXPECT_EQ(object->GetLabelColor().alpha, 0);
  // Label 6 is also the index used below in the workspace's list of label colours, where entry 0
  // stands for no label.
  if (!SetLabel(folder + "/red.png", 6)) GTEST_SKIP() << "no extended attributes here";
  EXPECT_FALSE(object->HasLabel()) << "drawn from the label last read, not from the file at every draw";
  object->DesktopChanged();  // as the folder's watch reports the change
  EXPECT_TRUE(object->HasLabel());
  const ATSURGBAlphaColor colour = object->GetLabelColor();
  auto *expected = static_cast<NSColor *>(NSWorkspace::sharedWorkspace()->fileLabelColors()->objectAtIndex(6));
  EXPECT_FLOAT_EQ(colour.red, float(expected->redComponent()));
  EXPECT_FLOAT_EQ(colour.green, float(expected->greenComponent()));
  EXPECT_FLOAT_EQ(colour.alpha, 0.8f);

  // The desktop reports a change of its folder: a new label redraws the
  // object, new contents give a new thumbnail.
  object->CompositeImage();
  ASSERT_FALSE(object->NeedsComposite());
  SetLabel(folder + "/red.png", 2);
  object->DesktopChanged();
  EXPECT_TRUE(object->NeedsComposite());
  // The size differs from the first picture, so a width of 20 instead of 40 proves the thumbnail
  // was made anew. The later modification time makes the change visible to the object even if both
  // files were written in quick succession.
  WritePNG(folder + "/red.png", 20, 20, 0, 1, 0);
  struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  utimensat(AT_FDCWD, (folder + "/red.png").c_str(), times, 0);
  object->DesktopChanged();
  WaitForPreviews();
  ASSERT_NE(object->GetThumbnail(), nullptr);
  EXPECT_EQ(CGImageGetWidth(object->GetThumbnail()), 20u);
}

TEST_F(FileSystemObjectTest, PromisedFilesShowTheirNameUntilTheFileComes) {
  // Takes a name and the folder the file is due in, as no file exists yet. The title therefore
  // comes from the promised name and not from the disk, where a missing file would have none.
  TFileSystemObject *object =
      TFileSystemObject::FileWithPromisedName(CFSTR("coming.txt"), Path(folder), screen, false);
  ASSERT_NE(object, nullptr);
  object->Retain();
  objects.push_back(object);
  EXPECT_TRUE(TFileSystemObjectTestAccess::IsPromised(object));
  EXPECT_FALSE(object->IsNewFlag());
  EXPECT_EQ(StringText(object->GetTitle()), "coming.txt");
  testsupport::WriteFile(folder + "/coming.txt", "x");
  // Called after the file is written, as the folder's watch would: the object finds it and stops
  // being a promise.
  object->MonitoredFromDirectory();
  EXPECT_FALSE(TFileSystemObjectTestAccess::IsPromised(object));
  EXPECT_NE(object->GetIcon(), nullptr);
}

}  // namespace
