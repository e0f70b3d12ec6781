// The desktop program's additions to the shared units: the line-building
// text and the drain of autoreleased objects at the next pass of the loop.

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <vector>

#include "TObjectUnit.h"
#include "TStringUnit.h"
#include "UFlippedView.h"

namespace {

// Checks the text a TString builds and the reference counts of TString, NSFlippedView and TObject.
// The string tests read their result through this helper, which copies the string's CFString out
// as UTF-8; a text must fit in 1024 bytes with its terminator. The last test runs the
// application's event loop itself.
std::string UnitText(TString *string) {
  // Borrowed from the string, so it is not released here.
  CFStringRef text = string->CFType();
  char buffer[1024];
  CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

TEST(TStringTest, AppendLineEndsEachLineWithALineFeed) {
  TString *string = TString::Create();
  string->AppendLine("tell application \"Files\"");
  string->AppendLine("\tactivate");
  EXPECT_EQ(UnitText(string), "tell application \"Files\"\n\tactivate\n");
  string->Release();
}

TEST(TStringTest, FindAndReplaceReplacesEveryOccurrenceLiterally) {
  struct Case {
    const char *text, *find, *replacement, *expected;
  } cases[] = {
      {"$PATH and $PATH", "$PATH", "/a b", "/a b and /a b"},
      {"nothing here", "$PATH", "/x", "nothing here"},
      {"Path path PATH", "path", "P", "Path P PATH"},  // case matters
      {"a.b", ".", "\\.", "a\\.b"},                   // no pattern characters
  };
  for (const Case &c : cases) {
    TString *string = TString::Create();
    // AppendLine adds a line feed, hence the "\n" joined to each expected text below.
    string->AppendLine(c.text);
    CFStringRef find = CFStringCreateWithCString(nullptr, c.find, kCFStringEncodingUTF8);
    CFStringRef replacement = CFStringCreateWithCString(nullptr, c.replacement, kCFStringEncodingUTF8);
    string->FindAndReplace(find, replacement);
    EXPECT_EQ(UnitText(string), std::string(c.expected) + "\n") << c.text;
    CFRelease(find);
    CFRelease(replacement);
    string->Release();
  }
}

TEST(TStringTest, AnEmptyStringIsFreedWithItsText) {
  TString *string = TString::Create();
  CFMutableStringRef text = string->CFType();
  // This second reference keeps the text alive, so that its count can still be read once the
  // string is gone: 2 before the release, 1 after.
  CFRetain(text);
  EXPECT_EQ(CFGetRetainCount(text), 2);
  string->Release();
  EXPECT_EQ(CFGetRetainCount(text), 1);
  CFRelease(text);
}

TEST(FlippedViewTest, LaysOutFromTheTopLeft) {
  NSFlippedView *view = new NSFlippedView(NSMakeRect(0, 0, 10, 10));
  EXPECT_TRUE(view->isFlipped());
  view->release();
}

// Objects autoreleased while one event is handled all go at the next pass
// of the event loop, not before.
TEST(AutoreleaseDrainTest, TenObjectsGoAtTheNextPass) {
  std::vector<TObject *> objects;
  // Create and Retain give two references; the drain takes one, and the other keeps the object
  // valid for the second count.
  for (int i = 0; i < 10; ++i) objects.push_back(TObject::Create()->Retain());
  std::vector<int> countsDuringEvent;
  std::vector<int> countsAtNextPass;
  QTimer::singleShot(0, [&] {
    for (TObject *object : objects) object->Autorelease();
    for (TObject *object : objects) countsDuringEvent.push_back(object->GetRetainCount());
    // Queued from inside the first handler, so it runs in a later pass, after the drain. Its exit
    // lets exec() return.
    QTimer::singleShot(0, [&] {
      for (TObject *object : objects) countsAtNextPass.push_back(object->GetRetainCount());
      QCoreApplication::exit(0);
    });
  });
  QCoreApplication::exec();
  EXPECT_EQ(countsDuringEvent, std::vector<int>(10, 2));
  EXPECT_EQ(countsAtNextPass, std::vector<int>(10, 1));
  // Gives up the one reference left after the drain.
  for (TObject *object : objects) object->Release();
}

}  // namespace
