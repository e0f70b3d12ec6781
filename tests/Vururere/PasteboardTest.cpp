// The pasteboard wrapper and the Pasteboard Manager calls under it, on
// pasteboards of this process (each test its own name).

#include <gtest/gtest.h>

#include <Carbon/MacMemory.h>
#include <Carbon/Pasteboard.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include "CarbonUtilities.h"
#include "TPasteboardUnit.h"

namespace pasteboard_test {

// Returns a new string that the caller must release. The same test name gives an equal string each
// time, which is how one test reaches the same board through two wrappers.
CFStringRef BoardName(const char *test) {
  return CFStringCreateWithCString(nullptr, (std::string("test.pasteboard.") + test).c_str(), kCFStringEncodingUTF8);
}

std::string BytesOf(Ptr block) {
  if (!block) return "<none>";
  std::string text(block, size_t(GetPtrSize(block)));
  DisposePtr(block);
  return text;
}

// Consumes the caller's reference in the same way. The bytes have no terminating zero, so the
// length is passed along.
std::string BytesOf(CFDataRef data) {
  if (!data) return "<none>";
  std::string text(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
  CFRelease(data);
  return text;
}

// A board holding a text item and a picture item, put through the wrapper.
class PasteboardFixture : public ::testing::Test {
 protected:
  // Called by each test and not from SetUp, because the board's name depends on the test. Boards
  // are shared by name, so Clear comes before the puts to drop anything already there. The text
  // then becomes item 1 and the picture item 2, numbers the tests rely on.
  void Make(const char *test) {
    CFStringRef name = BoardName(test);
    board = TPasteboard::Create(name);
    CFRelease(name);
    ASSERT_NE(board, nullptr);
    board->Clear();
    ASSERT_TRUE(board->PutFlavor("hello", 5, ShortString("public.utf8-plain-text")));
    // Four bytes: \x89 counts as one, because P is no hex digit and ends the escape.
    ASSERT_TRUE(board->PutFlavor("\x89PNG", 4, CFSTR("public.png")));
  }
  void TearDown() override {
    // The board stays null if a test stops before Make has created it.
    if (board) board->Release();
  }
  TPasteboard *board = nullptr;
};

TEST_F(PasteboardFixture, FlavorsAreFoundByConformance) {
  Make("conformance");
  struct Case {
    const char *flavor;
    bool contained;
    const char *bytes;
  } cases[] = {
      {"public.utf8-plain-text", true, "hello"},
      {"public.plain-text", true, "hello"},  // a text item answers for its parent types
      {"public.text", true, "hello"},
      {"public.png", true, "\x89PNG"},
      {"public.image", true, "\x89PNG"},
      {"public.html", false, "<none>"},     // a sibling of the text, not a parent
      {"com.adobe.pdf", false, "<none>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flavor);
    EXPECT_EQ(board->ContainsFlavor(ShortString(c.flavor)), c.contained);
    // Captured because a failed copy prints a warning. The question before it stays outside, so
    // the text compared below comes from the copy alone.
    testing::internal::CaptureStdout();
    EXPECT_EQ(BytesOf(board->CopyFlavor(ShortString(c.flavor))), c.bytes);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, c.contained ? "" : std::string("Warning: The flavor ") + c.flavor + " does not exist.\n");
  }
}

TEST_F(PasteboardFixture, EachPutMakesAnItemOfItsOwn) {
  Make("items");
  ItemCount count = 0;
  ASSERT_EQ(PasteboardGetItemCount(board->GetPasteboard(), &count), noErr);
  EXPECT_EQ(count, 2u);
  PasteboardItemID item = nullptr;
  // This form also hands back the item that matched. Asking for the parent type public.image must
  // lead to the item holding public.png.
  ASSERT_TRUE(board->ContainsFlavor(CFSTR("public.image"), item));
  PasteboardItemID second = nullptr;
  // Indices start at 1, so 2 is the picture, the second put.
  ASSERT_EQ(PasteboardGetItemIdentifier(board->GetPasteboard(), 2, &second), noErr);
  EXPECT_EQ(item, second);

  EXPECT_EQ(BytesOf(board->CopyFlavorData(2, CFSTR("public.png"))), "\x89PNG");
  EXPECT_EQ(BytesOf(board->CopyFlavor(1, CFSTR("public.text"))), "hello");
  testing::internal::CaptureStdout();
  // With an index only that item is searched: item 1 has no picture although item 2 does, and
  // index 3 is past the end.
  EXPECT_EQ(BytesOf(board->CopyFlavorData(1, CFSTR("public.png"))), "<none>");
  EXPECT_EQ(BytesOf(board->CopyFlavorData(3, CFSTR("public.png"))), "<none>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: The flavor public.png does not exist at index 1.\n"
            "Warning: The flavor public.png does not exist at index 3.\n");
  // Holds the status of the last lookup. The two warnings are worded alike, so this code is what
  // shows that index 3 itself was refused.
  EXPECT_EQ(CarbonUtilities::Err, badPasteboardIndexErr);
}

TEST_F(PasteboardFixture, ClearEmptiesAndBoardsOfOneNameAreShared) {
  Make("shared");
  CFStringRef name = BoardName("shared");
  // A second wrapper with its own reference, released separately below. It finds the text that was
  // put through the first one.
  TPasteboard *other = TPasteboard::Create(name);
  CFRelease(name);
  CFStringRef elsewhereName = BoardName("elsewhere");
  TPasteboard *elsewhere = TPasteboard::Create(elsewhereName);
  CFRelease(elsewhereName);
  EXPECT_EQ(BytesOf(other->CopyFlavor(CFSTR("public.text"))), "hello");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(elsewhere->ContainsFlavor(CFSTR("public.text")));
  other->Clear();
  // Emptied through one wrapper and seen through the other, so the contents belong to the name and
  // not to the wrapper.
  EXPECT_FALSE(board->ContainsFlavor(CFSTR("public.text")));
  EXPECT_EQ(BytesOf(board->CopyFlavor(CFSTR("public.png"))), "<none>");
  board->Show();
  // One warning for the whole stretch: only the copy complains, while asking for a missing flavor
  // and showing an empty board print nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: The flavor public.png does not exist.\n");
  other->Release();
  elsewhere->Release();
}

TEST_F(PasteboardFixture, ShowListsEachItemsFlavors) {
  Make("show");
  testing::internal::CaptureStdout();
  board->Show();
  // Lists the flavors that were put, not the parent types an item also answers for.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "item 1: public.utf8-plain-text\nitem 2: public.png\n");
}

TEST(PasteboardManagerTest, RefusedCallsAnswerTheirCodes) {
  CFStringRef name = BoardName("codes");
  PasteboardRef board = nullptr;
  ASSERT_EQ(PasteboardCreate(name, &board), noErr);
  CFRelease(name);
  // Clearing makes this reference the owner of the board, which the Pasteboard Manager requires
  // before it accepts a put.
  PasteboardClear(board);
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("x"), 1);
  // An identifier is a value the caller picks and is not read as an address; it only has to be
  // non-null and distinct.
  auto *first = reinterpret_cast<PasteboardItemID>(uintptr_t(7));
  ASSERT_EQ(PasteboardPutItemFlavor(board, first, CFSTR("public.plain-text"), data, kPasteboardFlavorNotSaved), noErr);
  // A second flavor joins the item of the same identifier.
  ASSERT_EQ(PasteboardPutItemFlavor(board, first, CFSTR("public.rtf"), data, 0), noErr);
  ItemCount count = 0;
  PasteboardGetItemCount(board, &count);
  EXPECT_EQ(count, 1u);
  PasteboardItemID listed = nullptr;
  ASSERT_EQ(PasteboardGetItemIdentifier(board, 1, &listed), noErr);
  EXPECT_EQ(listed, first);
  PasteboardFlavorFlags flags = 0;
  ASSERT_EQ(PasteboardGetItemFlavorFlags(board, first, CFSTR("public.plain-text"), &flags), noErr);
  EXPECT_EQ(flags, PasteboardFlavorFlags(kPasteboardFlavorNotSaved));

  CFDataRef out = nullptr;
  CFArrayRef flavors = nullptr;
  auto *unknown = reinterpret_cast<PasteboardItemID>(uintptr_t(8));
  // The calls run from top to bottom while the array is filled, all on the same board, and the
  // loop afterwards only compares. Refused puts must therefore leave nothing behind: index 2 is
  // past the end, and the identifier 8 is unknown, only because the rows before added no item.
  struct Case {
    const char *what;
    OSStatus status, expected;
  } cases[] = {
      {"the same flavor again", PasteboardPutItemFlavor(board, first, CFSTR("public.plain-text"), data, 0),
       duplicatePasteboardFlavorErr},
      {"no data", PasteboardPutItemFlavor(board, unknown, CFSTR("public.png"), nullptr, 0), paramErr},
      {"no item", PasteboardPutItemFlavor(board, nullptr, CFSTR("public.png"), data, 0), paramErr},
      {"index 0", PasteboardGetItemIdentifier(board, 0, &listed), badPasteboardIndexErr},
      {"index past the end", PasteboardGetItemIdentifier(board, 2, &listed), badPasteboardIndexErr},
      {"unknown item's flavors", PasteboardCopyItemFlavors(board, unknown, &flavors), badPasteboardItemErr},
      {"unknown item's data", PasteboardCopyItemFlavorData(board, unknown, CFSTR("public.rtf"), &out),
       badPasteboardItemErr},
      {"a flavor the item lacks", PasteboardCopyItemFlavorData(board, first, CFSTR("public.png"), &out),
       badPasteboardFlavorErr},
      {"a parent of a flavor it has", PasteboardCopyItemFlavorData(board, first, CFSTR("public.text"), &out),
       badPasteboardFlavorErr},
      {"no out pointer", PasteboardCreate(CFSTR("x"), nullptr), paramErr},
  };
  // The manager wants the exact type: public.text is refused although the item has
  // public.plain-text. Finding a flavor by its parent type is the wrapper's work.
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  // Refused copies leave the caller's pointers as they were, so there is nothing to release.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flavors, nullptr);
  CFRelease(data);
  CFRelease(board);
}

TEST(PasteboardManagerTest, SynchronizeTellsChangesAndOwnership) {
  CFStringRef name = BoardName("sync");
  PasteboardRef mine = nullptr, theirs = nullptr;
  PasteboardCreate(name, &mine);
  PasteboardCreate(name, &theirs);
  CFRelease(name);
  // This first call on each reference takes in the state left by creating it, so the flags below
  // tell only of later changes.
  PasteboardSynchronize(mine);
  PasteboardSynchronize(theirs);
  PasteboardClear(mine);
  EXPECT_EQ(PasteboardSynchronize(mine), PasteboardSyncFlags(kPasteboardModified | kPasteboardClientIsOwner));
  // A change is told once, while ownership is told for as long as it lasts.
  EXPECT_EQ(PasteboardSynchronize(mine), PasteboardSyncFlags(kPasteboardClientIsOwner));
  // Each reference keeps its own account of what it has seen, so the change is still news here
  // although the other has already been told.
  EXPECT_EQ(PasteboardSynchronize(theirs), PasteboardSyncFlags(kPasteboardModified));
  PasteboardClear(theirs);
  // Clearing through the second reference moved the ownership to it, so the first sees a change
  // and no longer the owner flag.
  EXPECT_EQ(PasteboardSynchronize(mine), PasteboardSyncFlags(kPasteboardModified));
  CFStringRef copied = nullptr;
  PasteboardRef clipboard = nullptr;
  PasteboardCreate(kPasteboardClipboard, &clipboard);
  ASSERT_EQ(PasteboardCopyName(clipboard, &copied), noErr);
  EXPECT_TRUE(CFEqual(copied, kPasteboardClipboard));
  CFRelease(clipboard);
  CFRelease(mine);
  CFRelease(theirs);
}

TEST(PasteboardWrapperTest, ARefusedPutSaysSo) {
  CFStringRef name = BoardName("refused");
  TPasteboard *board = TPasteboard::Create(name);
  CFRelease(name);
  testing::internal::CaptureStdout();
  // The cast picks the overload that takes a CFDataRef. The null gets as far as the manager, which
  // answers paramErr, the -50 in the warning.
  EXPECT_FALSE(board->PutFlavor(CFDataRef(nullptr), CFSTR("public.png")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: PasteboardPutItemFlavor error -50\n");
  EXPECT_EQ(CarbonUtilities::Err, paramErr);
  board->Release();
}

}  // namespace pasteboard_test
