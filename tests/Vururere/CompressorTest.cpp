// Zip archives of one item or several: read back by unzip, named from the
// item (or "Archive") with a free name, entries relative and distinct, links
// in folders kept; a stopped or failed archive leaves nothing behind.

#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFStringStd.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DesktopModelSupport.h"
#include "FaultInjection.h"
#include "RunLoopSteps.h"
#include "TArrayUnit.h"
#include "TestFolder.h"
#include "CompressorTestAccess.h"
#include "UCompressor.h"

namespace compressortest {

namespace fs = std::filesystem;

// A command's standard output and whether it ended with status 0.
std::pair<std::string, bool> RunCommand(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  // When the command cannot be started there is no output and the flag is false, so a test that
  // reads the flag fails instead of taking silence for success.
  if (!pipe) return {out, false};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose answers the shell's wait status, so a nonzero exit and an end by a signal both count as
  // failure.
  return {out, pclose(pipe) == 0};
}

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// The set drops the order of the lines, so a comparison does not depend on the order in which
// entries went into the archive.
std::set<std::string> Lines(const std::string &text) {
  std::set<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // On a last line with no newline, end is npos; the count is then larger than what remains, and
    // substr stops at the end of the text. "a\nb" gives "a" from 0 and "b" from 2.
    lines.insert(text.substr(at, end - at));
    // npos + 1 wraps round to 0, so without this break the loop would start over at the first line
    // and not end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The listing does not go into subfolders, but it includes names that begin with a dot, which
// ExpectNoTemporaries depends on.
std::set<std::string> NamesIn(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Bytes that deflate slowly: a xorshift sequence.
void WriteNoise(const std::string &path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  // The seed must not be zero, since a xorshift of zero stays zero. Being fixed, it gives the same
  // bytes in every run.
  uint64_t state = 88172645463325252ull;
  std::vector<uint64_t> block(8192);
  // Whole blocks of 8192 * 8 = 65536 bytes are written, so a size is rounded up to the next
  // multiple. The 4 MiB file takes exactly 64 blocks.
  for (size_t written = 0; written < bytes; written += block.size() * 8) {
    for (uint64_t &word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size() * 8));
  }
}

class Compressor : public ::testing::Test {
 protected:
  void SetUp() override {
    application = desktoptest::StartPlainProgram();
    CFBundleSetMainBundlePath(VURURERE_BUNDLE_DIR);
    // canonical needs an existing path, so the scratch folder is made first.
    root = fs::canonical(testsupport::MakeScratchFolder("compress")).string();
    destination = root + "/Desktop";
    fs::create_directories(destination);
  }
  void TearDown() override {
    // Drained while the application still exists, so that autoreleased objects do not outlive it.
    pool.drain();
    desktoptest::StopPlainProgram(application);
  }

  static CFStringRef CF(const std::string &text) {
    // The created string is owned by the caller; handing it to the autorelease pool spares the
    // tests a release for each path.
    return static_cast<CFStringRef>(TObjectUnit::CFAutorelease(CFStringCreateWithStdString(text)));
  }
  // Compresses the paths, waits for the end and answers the archive's path.
  std::string Compress(const std::vector<std::string> &paths, std::string *message = nullptr,
                       const std::function<void(TCompressor *)> &during = nullptr) {
    TTypeArray *array = TTypeArray::Create();
    for (const std::string &path : paths) array->AppendValue(CF(path));
    TCompressor *compressor = TCompressor::Create(array, CF(destination));
    array->Release();
    // Two references are held from here. Create's is given up right after Run, so that during the
    // run the test's own reference is the one that keeps the object readable.
    compressor->Retain();  // to read it afterwards
    compressor->Run();
    compressor->Release();
    // Called between the start and the wait, so it can act on a compressor that is still at work,
    // as a cancel needs.
    if (during) during(compressor);
    // The message and the path are read after the run has ended, while this function still holds
    // its reference.
    NSMainThreadWaitUntil([&] { return !compressor->IsRunning(); });
    if (message) *message = CFStringToStdString(TCompressorTestAccess::message(compressor));
    // The path is answered after a stop or a failure as well, so it does not prove that a file is
    // there.
    const std::string archive = CFStringToStdString(TCompressorTestAccess::finalArchive(compressor));
    compressor->Release();
    return archive;
  }
  void ExpectNoTemporaries() {
    for (const std::string &name : NamesIn(destination)) EXPECT_NE(name[0], '.') << name;
  }

  NSAutoreleasePool pool;
  TApplication *application = nullptr;
  std::string root, destination;
};

TEST_F(Compressor, ArchivesReadBackWithRelativeDistinctEntries) {
  fs::create_directories(root + "/Docs/inner");
  testsupport::WriteFile(root + "/Docs/a.txt", "a");
  testsupport::WriteFile(root + "/Docs/inner/b.txt", "b");
  fs::create_symlink("a.txt", root + "/Docs/link");
  testsupport::WriteFile(root + "/Report.pdf", "%PDF-1.4");
  fs::create_directories(root + "/Other");
  testsupport::WriteFile(root + "/Other/Report.pdf", "other");
  // With ".txt" the name has 64 characters. The message shows the first 48 and "...", while the
  // archive keeps all 60 letters before " 1.zip".
  const std::string longName(60, 'n');
  testsupport::WriteFile(root + "/" + longName + ".txt", "long");

  // One item gives its own name to the archive and the message; several give "Archive" and a
  // count. Two items named Report.pdf from different folders would collide, so the later one is
  // entered as "Report 2.pdf". Folder entries end in a slash.
  struct Case {
    std::vector<std::string> items;
    std::string archive, message;
    std::set<std::string> entries;
  } cases[] = {
      {{root + "/Report.pdf"}, "Report 1.zip", "Compressing \"Report.pdf\"...", {"Report.pdf"}},
      {{root + "/Docs"},
       "Docs 1.zip",
       "Compressing \"Docs\"...",
       {"Docs/", "Docs/a.txt", "Docs/link", "Docs/inner/", "Docs/inner/b.txt"}},
      {{root + "/Report.pdf", root + "/Other/Report.pdf", root + "/Docs/a.txt"},
       "Archive 1.zip",
       "Compressing 3 files...",
       {"Report.pdf", "Report 2.pdf", "a.txt"}},
      {{root + "/" + longName + ".txt"},
       longName + " 1.zip",
       "Compressing \"" + std::string(48, 'n') + "...\"...",
       {longName + ".txt"}},
  };
  for (const Case &c : cases) {
    std::string message;
    const std::string archive = Compress(c.items, &message);
    SCOPED_TRACE(archive);
    EXPECT_EQ(fs::path(archive).filename(), c.archive);
    EXPECT_EQ(message, c.message);
    // -t unpacks every entry and checks its checksum, so a damaged archive is caught here even if
    // its list of names is right.
    EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(archive) + " >/dev/null 2>&1").second);
    EXPECT_EQ(Lines(RunCommand("unzip -Z1 " + Quoted(archive)).first), c.entries);
  }
  ExpectNoTemporaries();
  // The link went in as a link, not as a copy of its target.
  const std::string listing = RunCommand("unzip -Z " + Quoted(destination + "/Docs 1.zip")).first;
  // A listing line begins with the entry's Unix mode, and a leading "l" marks a symbolic link.
  EXPECT_NE(listing.find("lrwx"), std::string::npos) << listing;
  // Shows that the renamed entry holds the second file's text, not a second copy of the first's
  // "%PDF-1.4".
  EXPECT_EQ(RunCommand("unzip -p " + Quoted(destination + "/Archive 1.zip") + " 'Report 2.pdf'").first, "other");
}

TEST_F(Compressor, AStoppedOrFailedArchiveLeavesNothingAndOnlyAFailureIsTold) {
  // Alerts are collected here instead of waiting for a user. The list grows through the whole
  // test: none after the stop, one after the refused write, two after the missing item.
  CFUserNotificationScriptedPresenter presenter;
  const std::string big = root + "/big.bin";
  // 200 MiB of noise keeps the compressor busy long enough for the cancel to reach it midway.
  WriteNoise(big, size_t(200) << 20);
  // Stopped once under way.
  Compress({big}, nullptr, [](TCompressor *compressor) {
    // Progress is -1 before the writing begins, so a value above 0 means that data has been
    // written. The second condition ends the wait if the run is over early.
    NSMainThreadWaitUntil([&] { return TCompressorTestAccess::progress(compressor) > 0 || !compressor->IsRunning(); });
    compressor->HandleCancelCompress(nullptr);
  });
  // The folder must be empty altogether, so a partial file under a temporary name would fail here
  // too.
  EXPECT_TRUE(NamesIn(destination).empty());
  EXPECT_TRUE(presenter.shown.empty());
  // A write that the file size limit refuses.
  const std::string middling = root + "/middling.bin";
  // Noise hardly shrinks, so the archive of 4 MiB must run into the 1 MiB limit. The source is
  // written before the limit is set, as it would be refused itself.
  WriteNoise(middling, size_t(4) << 20);
  {
    // Lives to the end of this block, so the limit covers this one run.
    testsupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.Set());
    Compress({middling});
  }
  EXPECT_TRUE(NamesIn(destination).empty());
  // An assertion, because the next check reads the first element.
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(CFStringToStdString(static_cast<CFStringRef>(
                CFDictionaryGetValue(presenter.shown[0], kCFUserNotificationAlertMessageKey))),
            "The archive of \"middling.bin\" could not be made.");
  // An item that is gone fails too, and leaves nothing.
  Compress({root + "/missing"});
  EXPECT_TRUE(NamesIn(destination).empty());
  // The count rises from one to two: the missing item brought exactly one further alert.
  EXPECT_EQ(presenter.shown.size(), 2u);
}

}  // namespace compressortest
