// The X clipboard read on a worker's own connection, against another X client
// that owns the clipboard on a private server: what it takes, in one piece
// and in increments, and where it stops (its byte limit, its deadline, an
// owner that never answers, stalls or goes away halfway, the cancel flag).
// The general pasteboard's reading in the background runs in a child of this
// executable on the xcb platform, as Qt's platform is chosen once a process.

#include <AppKit/NSPasteboard.h>
#include <AppKit/Private/ClipboardReader.h>
#include <Foundation/Foundation.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "WaitUntil.h"
#include "XClipboard.h"
#include "XProbe.h"
#include "XServer.h"

namespace {

using appkit::ClipboardReadLimits;
using appkit::ClipboardSelection;
using Status = ClipboardSelection::Status;
using testsupport::ClipboardOwner;
using testsupport::ClipboardOwnerBehaviour;

const char *StatusName(Status status) {
  switch (status) {
    case Status::kRead: return "read";
    case Status::kEmpty: return "empty";
    case Status::kTooLarge: return "too large";
    case Status::kTimedOut: return "timed out";
    case Status::kTooSlow: return "too slow";
    case Status::kOwnerGone: return "owner gone";
    case Status::kCancelled: return "cancelled";
    case Status::kNoDisplay: return "no display";
  }
  return "?";
}

std::optional<std::string> FormatOf(const ClipboardSelection &selection, const std::string &format) {
  for (const auto &[name, bytes] : selection.formats)
    if (name == format) return bytes;
  return std::nullopt;
}

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class ClipboardReaderX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  }
  std::unique_ptr<ClipboardOwner> Own(std::map<std::string, std::string> offered, ClipboardOwnerBehaviour how = {}) {
    auto owner = std::make_unique<ClipboardOwner>(server.Display(), std::move(offered), how);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return owner->Owns(); }));
    return owner;
  }
  ClipboardSelection Read(const ClipboardReadLimits &limits = {}, bool cancelled = false) {
    const std::atomic<bool> cancel{cancelled};
    return appkit::ReadClipboardSelection(server.Display(), limits, cancel);
  }
  XServer server;
};

// Text, a list of addresses and images are taken, one form of each; what
// no paste makes anything of is not asked for; a value handed in increments
// comes whole; STRING arrives as UTF-8; our own programs' board comes alone.
TEST_F(ClipboardReaderX11, TakesTheFormsContentIsMadeOfWholeAtOnceAndInIncrements) {
  const std::string large = Pattern(3 << 20);
  struct Case {
    const char *name;
    std::map<std::string, std::string> offered;
    size_t piece;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"text and addresses at once",
       {{"UTF8_STRING", "h\xc3\xa9llo"},
        {"text/uri-list", "http://example.com/\r\n"},
        {"text/html", "<b>h</b>"},
        {"image/bmp", "BM"},
        {"image/png", "PNG"}},
       0,
       {{"text/plain;charset=utf-8", "h\xc3\xa9llo"}, {"text/uri-list", "http://example.com/\r\n"}, {"image/png", "PNG"}}},
      {"3 MiB in increments of 64 KiB", {{"UTF8_STRING", large}}, 64 << 10, {{"text/plain;charset=utf-8", large}}},
      {"Latin-1 text", {{"STRING", "caf\xe9"}}, 0, {{"text/plain", "caf\xc3\xa9"}}},
      {"our own board", {{"application/x-varnel-pasteboard", "VPB2"}, {"UTF8_STRING", "x"}}, 0,
       {{"application/x-varnel-pasteboard", "VPB2"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = Own(c.offered, {.piece = c.piece});
    const ClipboardSelection read = Read();
    EXPECT_STREQ(StatusName(read.status), "read");
    EXPECT_EQ(read.formats.size(), c.expected.size());
    for (const auto &[format, bytes] : c.expected) {
      const std::optional<std::string> got = FormatOf(read, format);
      ASSERT_TRUE(got) << format;
      EXPECT_TRUE(*got == bytes) << format << ": " << got->size() << " bytes of " << bytes.size();
    }
  }
}

// Each bound ends the read with its own answer, never with part of a value:
// more than the limit (announced or handed), an owner that never answers or
// stops handing pieces (the deadline), one that goes away halfway (at once,
// long before the deadline), none at all, and the cancel flag.
TEST_F(ClipboardReaderX11, StopsAtItsLimitItsDeadlineAndAnOwnerThatFailsIt) {
  const std::string large = Pattern(3 << 20);
  const ClipboardReadLimits small{size_t(1) << 20, std::chrono::milliseconds(60000)};
  const ClipboardReadLimits brief{size_t(64) << 20, std::chrono::milliseconds(400)};
  struct Case {
    const char *name;
    std::optional<ClipboardOwnerBehaviour> owner;  // none: nobody owns the clipboard
    ClipboardReadLimits limits;
    bool cancelled;
    Status expected;
  } cases[] = {
      {"more than the limit at once", ClipboardOwnerBehaviour{}, small, false, Status::kTooLarge},
      {"more than the limit in increments", ClipboardOwnerBehaviour{.piece = 64 << 10}, small, false, Status::kTooLarge},
      {"an owner that never answers", ClipboardOwnerBehaviour{.silent = true}, brief, false, Status::kTimedOut},
      {"an owner that stops handing pieces", ClipboardOwnerBehaviour{.piece = 64 << 10, .holdAfterPieces = 3}, brief,
       false, Status::kTimedOut},
      {"an owner that goes away halfway", ClipboardOwnerBehaviour{.piece = 64 << 10, .quitAfterPieces = 3},
       ClipboardReadLimits{size_t(64) << 20, std::chrono::milliseconds(60000)}, false, Status::kOwnerGone},
      {"no owner", std::nullopt, brief, false, Status::kEmpty},
      {"cancelled", ClipboardOwnerBehaviour{.silent = true}, ClipboardReadLimits{}, true, Status::kCancelled},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ClipboardOwner> owner;
    if (c.owner) owner = Own({{"UTF8_STRING", large}}, *c.owner);
    const ClipboardSelection read = Read(c.limits, c.cancelled);
    EXPECT_STREQ(StatusName(read.status), StatusName(c.expected));
    EXPECT_TRUE(read.formats.empty()) << "part of a value was kept";
    if (c.expected == Status::kTooLarge) {
      EXPECT_GE(read.offered, large.size());
    }
  }
}

// An owner that takes its time over each piece is read whole while it
// answers each in time, however long the whole takes (a large value on a
// busy machine), up to the whole read's own bound, which says so.
TEST_F(ClipboardReaderX11, AnOwnerThatAnswersEachPieceInTimeIsReadWholeUntilTheWholeReadsEnd) {
  const std::string value = Pattern(40 << 10);
  const ClipboardOwnerBehaviour slow{.piece = 1 << 10, .pieceTime = std::chrono::milliseconds(100)};
  struct Case {
    const char *name;
    ClipboardReadLimits limits;
    Status expected;
  } cases[] = {
      {"each piece in time", {size_t(64) << 20, std::chrono::milliseconds(3000)}, Status::kRead},
      {"past the whole read's end",
       {size_t(64) << 20, std::chrono::milliseconds(3000), size_t(64) << 20, std::chrono::milliseconds(1000)},
       Status::kTooSlow},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = Own({{"UTF8_STRING", value}}, slow);
    const ClipboardSelection read = Read(c.limits);
    EXPECT_STREQ(StatusName(read.status), StatusName(c.expected));
    const std::string got = FormatOf(read, "text/plain;charset=utf-8").value_or("");
    EXPECT_TRUE(got == (c.expected == Status::kRead ? value : "")) << got.size() << " bytes taken";
  }
}

// A form of text past its own bound (a clipping holds no more) is not
// read: no more of it than the bound is ever taken, however it comes (at
// once, in increments announced small: its owner is asked for no piece
// after the one that passes the bound but the one its reading asks for);
// with it goes every other form of the text, and the other content is
// taken all the same. A text at the bound is read whole.
TEST_F(ClipboardReaderX11, ATextPastItsBoundIsLeftUnreadAndTheRestIsTaken) {
  constexpr size_t kText = 256 << 10, kPiece = 16 << 10;
  const ClipboardReadLimits limits{size_t(64) << 20, std::chrono::milliseconds(60000), kText};
  const std::string over = Pattern(kText + 1), at = Pattern(kText);
  const std::string addresses = "http://example.com/\r\n", picture = "PNG";
  struct Case {
    const char *name;
    std::map<std::string, std::string> offered;
    ClipboardOwnerBehaviour how;
    std::map<std::string, std::string> expected;
    size_t leftOut;  // at least
  } cases[] = {
      {"past the bound, at once",
       {{"UTF8_STRING", over}, {"text/uri-list", addresses}, {"image/png", picture}},
       {},
       {{"text/uri-list", addresses}, {"image/png", picture}},
       kText + 1},
      {"past the bound, in increments announced small",
       {{"UTF8_STRING", Pattern(4 * kText)}, {"image/png", picture}},
       {.piece = kPiece, .announced = 1},
       {{"image/png", picture}},
       kText + 1},
      {"its rich form past the bound",
       {{"UTF8_STRING", "plain"}, {"text/rtf", over}, {"image/png", picture}},
       {},
       {{"image/png", picture}},
       kText + 1},
      {"at the bound", {{"UTF8_STRING", at}}, {}, {{"text/plain;charset=utf-8", at}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = Own(c.offered, c.how);
    const ClipboardSelection read = Read(limits);
    EXPECT_STREQ(StatusName(read.status), "read");
    EXPECT_EQ(read.formats.size(), c.expected.size());
    for (const auto &[format, bytes] : c.expected) {
      const std::optional<std::string> got = FormatOf(read, format);
      ASSERT_TRUE(got) << format;
      EXPECT_TRUE(*got == bytes) << format;
    }
    if (c.leftOut) {
      EXPECT_GE(read.textLeftOut, c.leftOut);
    } else {
      EXPECT_EQ(read.textLeftOut, 0u);
    }
    if (c.how.piece) {
      EXPECT_LE(size_t(owner->Pieces()) * kPiece, kText + 2 * kPiece) << "more was asked for than the bound";
    }
  }
}

// ---- The general pasteboard's reading in the background, on the xcb platform ----

// Serves the main thread's events (and its call queue) until the condition holds.
bool ServeMainThreadUntil(const std::function<bool()> &condition) {
  return testsupport::WaitUntil(condition, 30000, [] {
    testsupport::ServeToolkitEvents();
    NSMainThreadServeCalls();
  });
}

TEST(NSPasteboardBackgroundReading, ForChildRun) {
  if (!std::getenv("VARNEL_X11_BACKGROUND_READ")) GTEST_SKIP() << "only in the child run";
  const std::string display = std::getenv("DISPLAY");
  NSAutoreleasePool pool;
  std::string lines;
  auto read = [&](const std::string &name, uint64_t generation, const std::function<void()> &meanwhile = {}) {
    std::optional<NSPasteboardReading> got;
    const bool started =
        NSPasteboard::readGeneralPasteboardInBackground(generation, {}, [&](const NSPasteboardReading &r) { got = r; });
    if (meanwhile) meanwhile();
    const bool arrived = ServeMainThreadUntil([&] { return got.has_value(); });
    std::string types;
    if (got)
      for (NSObject *object : *got->pasteboardItems())
        for (NSObject *type : *static_cast<NSPasteboardItem *>(object)->types())
          types += std::string(static_cast<NSString *>(type)->UTF8String()) + ",";
    lines += name + ": started=" + std::to_string(started) + " arrived=" + std::to_string(arrived) +
             " status=" + std::to_string(got ? int(got->status) : -1) +
             " generation=" + std::to_string(got ? got->generation : 0) +
             " items=" + std::to_string(got ? got->items.size() : 0) +
             " offered=" + std::to_string(got ? got->offered : 0) + " types=" + types + "\n";
  };
  {
    ClipboardOwner owner(display, {{"text/uri-list", "http://example.com/a\r\nfile:///tmp/b\r\n"}});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner.Owns(); }));
    read("two", 7);
  }
  {
    std::string many;
    for (int i = 0; i < 1001; ++i) many += "http://example.com/" + std::to_string(i) + "\r\n";
    ClipboardOwner owner(display, {{"text/uri-list", many}});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner.Owns(); }));
    read("many", 8);
  }
  {
    // An owner that takes its time: the main thread's timers go on, and a
    // second reading is not started.
    ClipboardOwner owner(display, {{"UTF8_STRING", std::string(1 << 20, 'x')}}, {.piece = 64 << 10, .holdAfterPieces = 2});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return owner.Owns(); }));
    read("slow", 9, [&] {
      int ticks = 0;
      QTimer timer;
      QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
      timer.start(5);
      const bool ticking = ServeMainThreadUntil([&] { return owner.Holding() && ticks >= 3; });
      const bool second = NSPasteboard::readGeneralPasteboardInBackground(10, {}, [](const NSPasteboardReading &) {});
      lines += "while held: ticking=" + std::to_string(ticking) + " second=" + std::to_string(second) + "\n";
      owner.Release();
    });
  }
  std::printf("%s", lines.c_str());
}

// A list of addresses becomes one item each; more items than the limit are
// counted, not made; the reading comes back with its generation while the
// main thread goes on; a second reading waits for the first.
TEST(NSPasteboardBackgroundReading, ReadsAnotherClientsClipboardWhileTheMainThreadGoesOn) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string out =
      RunTestChild(server.Display(), "VARNEL_X11_BACKGROUND_READ", "NSPasteboardBackgroundReading.ForChildRun");
  for (const char *line : {
           "two: started=1 arrived=1 status=0 generation=7 items=2 offered=0 types=public.url,public.file-url,",
           "many: started=1 arrived=1 status=3 generation=8 items=0 offered=1001 types=",
           "while held: ticking=1 second=0",
           "slow: started=1 arrived=1 status=0 generation=9 items=1 offered=0 types=public.utf8-plain-text,",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
