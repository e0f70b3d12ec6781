/*
 * Drives the replace dialog and the progress window without a user by calling their button methods
 * directly, then checks visible state and reported answers. For the replace dialog, a fixture
 * builds a scratch folder whose files have namesakes in "Into", opens a controller on some of them
 * and hooks its action to a recording target. The controller gathers one answer per item and sends
 * its lists to that target in a single call, which the tests compare by file name. The progress
 * test uses the same target to count stops.
 */
#include <gtest/gtest.h>

#include <AppKit/CGWindowList.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StdoutCapture.h"
#include "TProgressWindowController.h"
#include "TReplaceWindowController.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// What the target was last told, reduced to plain values so that a test can compare it after the
// window has closed. In the table test it also serves as the expected result, filled by position,
// so the order of the fields matters there.
struct Answers {
  int calls = 0;
  std::vector<std::string> replace, duplicate, merge, add;
  CGPoint drop{};
};

// Keeps just the last path component, so "<root>/one" comes back as "one" and expectations needn't
// know the scratch folder. The array is read without a null check, so all four lists of a report
// have to exist, even when empty.
std::vector<std::string> Paths(TTypeArray *array) {
  std::vector<std::string> paths;
  for (CFIndex i = 0; i < array->Count(); ++i)
    paths.push_back(fs::path(CFStringToStdString(static_cast<CFStringRef>(array->GetValue(i)))).filename());
  return paths;
}

class AnswerTarget : public TObject {
  TOBJECT_CLASS(AnswerTarget, TObject)
 public:
  // The lists are overwritten by each report while the call count adds up, so a second, unwanted
  // report shows as calls == 2 even if its lists look right.
  void Replaced(ReplaceFileInfo *info) {
    ++answers.calls;
    answers.replace = Paths(info->replaceFiles);
    answers.duplicate = Paths(info->duplicateFiles);
    answers.merge = Paths(info->mergeDirectories);
    answers.add = Paths(info->addFiles);
    answers.drop = info->dropLocation;
  }
  void Stopped() { ++stops; }
  Answers answers;
  int stops = 0;
};
TOBJECT_IMPLEMENT(AnswerTarget)

NSArray *Array(const std::vector<std::string> &paths) {
  NSMutableArray *array = NSMutableArray::array();
  for (const std::string &path : paths) array->addObject(NSString::stringWithUTF8String(path.c_str()));
  return array;
}

using NameList = std::vector<std::string>;

// Gives each test a fresh target and folder. Tests add further files under root and root/Into
// before they call Open.
class ReplaceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    target = AnswerTarget::Create();
    root = testsupport::MakeScratchFolder("replace");
    fs::create_directory(root + "/Into");
    // Each source has a namesake in Into, so each of them is a conflict the dialog must ask about.
    // The extras get one too, yet they are passed as files to add and come back in the add list.
    for (const char *name : {"one", "two", "three", "extra1", "extra2"}) {
      testsupport::WriteFile(root + "/" + name, name);
      testsupport::WriteFile(root + "/Into/" + name, "old");
    }
  }
  void TearDown() override { target->Release(); }

  // Names are relative to root, and the destination is root/Into. The action and the drop location
  // are set here, before a test presses a button, because an answer to the last item is reported
  // at once.
  TReplaceWindowController *Open(const NameList &names, const NameList &add = {}) {
    std::vector<std::string> paths, extra;
    for (const std::string &name : names) paths.push_back(root + "/" + name);
    for (const std::string &name : add) extra.push_back(root + "/" + name);
    // The old capture has to end before the new one starts. Assigning alone would construct the
    // second while the first is still alive, since make_unique runs before the assignment.
    output.reset();
    output = std::make_unique<TraceCapture>();
    TReplaceWindowController *window =
        TReplaceWindowController::CreateWithSources(Array(paths), NSString::stringWithUTF8String((root + "/Into").c_str()));
    window->setAddFiles(Array(extra));
    window->setReplaceAction(TResponder::DefineAction(TMethod(&AnswerTarget::Replaced), target));
    window->setDropLocation(CGPointMake(12, 34));
    // With merging allowed, a hidden merge button is due to the items themselves and not to this
    // switch.
    window->setAllowMerging(true);
    return window;
  }

  // A button that is null counts as not shown, so the same check works for an interface that lacks
  // the button and for one that hides it.
  static bool Shown(NSButton *button) { return button && !button->isHidden(); }

  AnswerTarget *target = nullptr;
  std::string root;
  std::unique_ptr<TraceCapture> output;
};

}

TEST_F(ReplaceWindow, OneFileIsAskedAboutWithoutTheBoxOrSkip) {
  // The extra file raises no question of its own: with one source and one extra the dialog still
  // has neither box nor skip button.
  TReplaceWindowController *window = Open({"one"}, {"extra1"});
  EXPECT_EQ(std::string(TReplaceWindowController::InterfaceNameForSources(Array({root + "/one"}))), "ReplaceFile");
  EXPECT_NE(output->Text().find("load window"), std::string::npos);
  EXPECT_TRUE(window->window()->isVisible());
  EXPECT_FALSE(Shown(window->applyAllButton));
  EXPECT_FALSE(Shown(window->skipButton));
  EXPECT_FALSE(Shown(window->mergeButton));
  EXPECT_NE(std::string(window->messageField->stringValue()->UTF8String()).find("\"one\""), std::string::npos);
  // The null sender stands for a click. One item is all there is, so this answer completes the
  // set, sends the report and closes the window.
  window->replace(nullptr);
  EXPECT_EQ(target->answers.calls, 1);
  EXPECT_EQ(target->answers.replace, NameList{"one"});
  EXPECT_EQ(target->answers.add, NameList{"extra1"});
  EXPECT_TRUE(target->answers.duplicate.empty());
  EXPECT_EQ(target->answers.drop.x, 12);
  EXPECT_EQ(target->answers.drop.y, 34);
  EXPECT_FALSE(window->window()->isVisible());
}

// Builds two folder pairs: Folder holds "new" against "old", so a merge would bring something in,
// while Same holds "x" on both sides and differs just in contents, which doesn't count.
TEST_F(ReplaceWindow, AFolderIsOfferedAMergeOnlyWhenItsNamesakeHoldsOtherNames) {
  fs::create_directories(root + "/Folder");
  testsupport::WriteFile(root + "/Folder/new", "n");
  fs::create_directories(root + "/Into/Folder");
  testsupport::WriteFile(root + "/Into/Folder/old", "o");
  fs::create_directories(root + "/Same");
  testsupport::WriteFile(root + "/Same/x", "x");
  fs::create_directories(root + "/Into/Same");
  testsupport::WriteFile(root + "/Into/Same/x", "y");
  EXPECT_EQ(std::string(TReplaceWindowController::InterfaceNameForSources(Array({root + "/Folder"}))),
            "ReplaceFolder");

  TReplaceWindowController *same = Open({"Same"});
  EXPECT_FALSE(Shown(same->mergeButton)) << "the same names: nothing to merge";
  // Stopping before any answer and with no files to add sends no report at all. Compare the "stop
  // at once" case below, where the extras alone are enough for one.
  same->stop(nullptr);
  EXPECT_EQ(target->answers.calls, 0) << "nothing answered, nothing added";

  TReplaceWindowController *different = Open({"Folder"});
  EXPECT_TRUE(Shown(different->mergeButton));
  EXPECT_FALSE(Shown(different->applyAllButton));
  // The position is taken while the merge button is visible, to be compared after it is hidden: a
  // larger x means the button moved right into the gap.
  const CGFloat besideMerge = different->keepBothButton->frame().origin.x;
  different->setAllowMerging(false);
  EXPECT_FALSE(Shown(different->mergeButton));
  EXPECT_GT(different->keepBothButton->frame().origin.x, besideMerge) << "the buttons close up";
  different->setAllowMerging(true);
  different->merge(nullptr);
  EXPECT_EQ(target->answers.merge, NameList{"Folder"});
}

// Each case answers at most one item singly, then ticks the box and gives a second answer for what
// is left. In the first case "one" is replaced, then keepBoth with the box puts "two" and "three"
// in the duplicate list.
TEST_F(ReplaceWindow, TheBoxAppliesAnAnswerToTheRemainingItems) {
  struct Case {
    const char *what;
    // Null when the box is already used on the first item.
    void (TReplaceWindowController::*first)(NSObject *);
    void (TReplaceWindowController::*withBox)(NSObject *);
    Answers expected;
  } cases[] = {
      {"keep both for the rest", &TReplaceWindowController::replace, &TReplaceWindowController::keepBoth,
       {1, {"one"}, {"two", "three"}, {}, {"extra1", "extra2"}, {}}},
      {"replace the rest", &TReplaceWindowController::skip, &TReplaceWindowController::replace,
       {1, {"two", "three"}, {}, {}, {"extra1", "extra2"}, {}}},
      {"don't replace the rest", nullptr, &TReplaceWindowController::dontReplace,
       {1, {}, {}, {}, {"extra1", "extra2"}, {}}},
      {"stop at once", nullptr, &TReplaceWindowController::stop, {1, {}, {}, {}, {"extra1", "extra2"}, {}}},
  };
  for (const Case &c : cases) {
    // Clears the count as well as the lists; without it the second case would see calls == 2.
    target->answers = {};
    TReplaceWindowController *window = Open({"one", "two", "three"}, {"extra1", "extra2"});
    EXPECT_EQ(std::string(TReplaceWindowController::InterfaceNameForSources(Array({"a", "b"}))), "ReplaceAdvanced");
    EXPECT_TRUE(Shown(window->applyAllButton)) << c.what;
    EXPECT_TRUE(Shown(window->skipButton)) << c.what;
    if (c.first) (window->*c.first)(nullptr);
    // The box is read when the answer is given, so it has to be ticked before the button method
    // runs.
    window->applyAllButton->setState(NSControlStateValueOn);
    (window->*c.withBox)(nullptr);
    EXPECT_EQ(target->answers.calls, 1) << c.what;
    EXPECT_EQ(target->answers.replace, c.expected.replace) << c.what;
    EXPECT_EQ(target->answers.duplicate, c.expected.duplicate) << c.what;
    EXPECT_EQ(target->answers.merge, c.expected.merge) << c.what;
    EXPECT_EQ(target->answers.add, c.expected.add) << c.what;
    EXPECT_FALSE(window->window()->isVisible()) << c.what;
  }
}

// The name is made of printf-style directives. If it were ever used as a format, the message would
// lose it or read arguments that don't exist, so the quoted name must appear unchanged.
TEST_F(ReplaceWindow, TheLastItemHidesTheBoxAndAnItemNamedLikeAFormatStaysText) {
  testsupport::WriteFile(root + "/%@%s%n", "odd");
  testsupport::WriteFile(root + "/Into/%@%s%n", "old");
  TReplaceWindowController *window = Open({"one", "%@%s%n"});
  EXPECT_TRUE(Shown(window->applyAllButton));
  window->skip(nullptr);
  EXPECT_FALSE(Shown(window->applyAllButton)) << "nothing remains after the last item";
  EXPECT_NE(std::string(window->messageField->stringValue()->UTF8String()).find("\"%@%s%n\""), std::string::npos);
  // Closing the window directly, with the last item still unanswered, sends no report.
  window->window()->close();
  EXPECT_EQ(target->answers.calls, 0);
}

TEST(ProgressWindow, ShowsProgressAndStopsThroughItsAction) {
  AnswerTarget *target = AnswerTarget::Create();
  TProgressWindowController *progress = TProgressWindowController::CreateWithWindowNibName("Progress");
  EXPECT_FALSE(progress->window()->isVisible()) << "made hidden";
  EXPECT_TRUE(progress->progressBar->isIndeterminate());
  EXPECT_TRUE(progress->progressBar->isAnimating());
  EXPECT_EQ(progress->window()->level(), CGWindowLevelForKey(kCGUtilityWindowLevelKey));

  // Zero done out of ten still counts as unknown progress, so the bar stays indeterminate. At 3 of
  // 10 it turns determinate and stops animating; the test divides value by maximum, so 0.3 holds
  // whatever scale the bar uses.
  progress->setProgress(0, 10);
  EXPECT_TRUE(progress->progressBar->isIndeterminate());
  progress->setProgress(3, 10);
  EXPECT_FALSE(progress->progressBar->isIndeterminate());
  EXPECT_FALSE(progress->progressBar->isAnimating());
  EXPECT_DOUBLE_EQ(progress->progressBar->doubleValue() / progress->progressBar->maxValue(), 0.3);

  progress->setMessage(NSString::stringWithUTF8String("Copying 2 files"));
  progress->setCaption(NSString::stringWithUTF8String("1 of 2 files"));
  EXPECT_STREQ(progress->messageString()->UTF8String(), "Copying 2 files");
  EXPECT_STREQ(progress->captionString()->UTF8String(), "1 of 2 files");

  // Posted by hand to imitate the application losing and regaining focus. The window must sink to
  // the normal level in between, so that it doesn't float above other applications.
  NSNotificationCenter::defaultCenter()->postNotification(
      NSNotification::notificationWithNameObject(NSApplicationWillResignActiveNotification, nullptr));
  EXPECT_EQ(progress->window()->level(), CGWindowLevelForKey(kCGNormalWindowLevelKey));
  NSNotificationCenter::defaultCenter()->postNotification(
      NSNotification::notificationWithNameObject(NSApplicationWillBecomeActiveNotification, nullptr));
  EXPECT_EQ(progress->window()->level(), CGWindowLevelForKey(kCGUtilityWindowLevelKey));

  progress->showWindow(nullptr);
  EXPECT_TRUE(progress->isShown());
  EXPECT_TRUE(progress->window()->isVisible());
  // With an action set, cancel just calls the target and leaves the window open. Resetting to the
  // default action below brings back closing by itself.
  progress->setCancelAction(TResponder::DefineAction(TMethod(&AnswerTarget::Stopped), target));
  progress->cancel(nullptr);
  EXPECT_EQ(target->stops, 1);
  EXPECT_TRUE(progress->window()->isVisible()) << "the owner closes it";

  progress->setCancelAction(TResponder::DefaultAction());
  progress->cancel(nullptr);
  EXPECT_FALSE(progress->window()->isVisible()) << "without an action the stop button closes it";
  progress->showWindow(nullptr);
  EXPECT_FALSE(progress->window()->isVisible()) << "a closed progress window is not shown again";
  progress->release();
  target->Release();
}
