/*
 * Tests alerts and questions built on CFUserNotification: how localized texts are found and filled
 * in, which button titles are passed on, how answers are read and how long an alert is held. The
 * fixture sets up a temporary main bundle with a strings table before each test and takes it away
 * afterwards. A scripted presenter records the texts and flags of the dialogs and supplies the
 * answers; the last test uses Qt panels and clicks a button instead. Creating a notification
 * already shows it, so the presenter has to be in place first.
 */
#include <gtest/gtest.h>

#include <AppKit/UserNotificationPanels.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/CFUserNotification.h>
#include <CoreFoundation/Testing/CFUserNotificationTesting.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "TDictionaryUnit.h"
#include "TObjectUnit.h"
#include "TUserNotificationUnit.h"
#include "TestFolder.h"

namespace {

std::string UTF8(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "<none>";
  char buffer[1024] = {};
  CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

std::string Entry(CFDictionaryRef texts, CFStringRef key) { return UTF8(CFDictionaryGetValue(texts, key)); }

// The caller owns the array and releases it. These callbacks retain the strings, so none of them
// may be null.
CFArrayRef Strings(std::vector<CFStringRef> values) {
  return CFArrayCreate(nullptr, reinterpret_cast<const void **>(values.data()), CFIndex(values.size()),
                       &kCFTypeArrayCallBacks);
}

// A main bundle with a strings table and an application icon.
class TUserNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = testsupport::MakeScratchFolder("alerts") + "/Alerts.app";
    std::filesystem::create_directories(root + "/Contents/Resources/en.lproj");
    testsupport::WriteFile(root + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>invalid.varnel.alerts</string></dict></plist>");
    testsupport::WriteFile(root + "/Contents/Resources/app.icns", "icns");
    // "Ask" has a header entry but no message entry, while "kLSUnknownErr" has both.
    testsupport::WriteFile(root + "/Contents/Resources/en.lproj/Localizable.strings",
                           "\"kLSUnknownErrHeader\" = \"Cannot open ^1\";\n"
                           "\"kLSUnknownErrMessage\" = \"^1 failed with ^2.\";\n"
                           "\"Twelve\" = \"[^10]\";\n"
                           "\"Chain\" = \"^1 and ^2\";\n"
                           "\"AskHeader\" = \"Really?\";\n");
    CFBundleSetMainBundlePath(root.c_str());
  }
  void TearDown() override { CFBundleSetMainBundlePath(nullptr); }

  NSAutoreleasePool pool;
};

TEST_F(TUserNotificationTest, LocalizedTextsWithPlaceholders) {
  CFUserNotificationScriptedPresenter presenter;
  CFArrayRef arguments = Strings({CFSTR("Notes.txt"), CFSTR("-10810")});
  // The table has no entry for this bare name: "Header" and "Message" are added to it to find the
  // two texts, and both are filled from the same arguments. ^1 gives "Notes.txt" in both, and ^2
  // is used in the message only.
  TUserNotification *alert = TUserNotification::CreateWithLocalized(2, "kLSUnknownErr", arguments);
  // The texts have been filled in and shown by the time the call returns, so the test's reference
  // is no longer needed.
  CFRelease(arguments);
  ASSERT_NE(alert->GetNotification(), nullptr);
  // An ASSERT, since the lines below index the first recorded dialog.
  ASSERT_EQ(presenter.shown.size(), 1u);
  CFDictionaryRef texts = presenter.shown[0];
  EXPECT_EQ(presenter.shownFlags[0], 2u);
  EXPECT_EQ(Entry(texts, kCFUserNotificationAlertHeaderKey), "Cannot open Notes.txt");
  EXPECT_EQ(Entry(texts, kCFUserNotificationAlertMessageKey), "Notes.txt failed with -10810.");
  EXPECT_EQ(Entry(texts, kCFUserNotificationDefaultButtonTitleKey), "<none>");
  CFTypeRef icon = CFDictionaryGetValue(texts, kCFUserNotificationIconURLKey);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(CFGetTypeID(icon), CFURLGetTypeID());
}

TEST_F(TUserNotificationTest, PlaceholderPasses) {
  struct Case {
    const char *key;
    std::vector<CFStringRef> arguments;
    const char *expected;
  } cases[] = {
      {"Chain", {}, "^1 and ^2"},
      {"Chain", {nullptr, CFSTR("b")}, "nil and b"},
      // A replacement that holds ^2 is replaced by the second pass.
      {"Chain", {CFSTR("^2"), CFSTR("x")}, "x and x"},
      // ^1 also matches the start of ^10.
      {"Twelve",
       {CFSTR("A"), CFSTR("B"), CFSTR("C"), CFSTR("D"), CFSTR("E"), CFSTR("F"), CFSTR("G"), CFSTR("H"), CFSTR("I"),
        CFSTR("J"), CFSTR("K"), CFSTR("L")},
       "[A0]"},
      // A key missing from the table shows the key.
      {"NoSuchKey", {CFSTR("a")}, "NoSuchKey"},
  };
  for (const Case &c : cases) {
    std::vector<const void *> values(c.arguments.begin(), c.arguments.end());
    // No callbacks, so the array neither retains nor releases its values and may hold the null
    // that becomes "nil". The strings have to outlive it, which constant strings do.
    CFArrayRef arguments = CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), nullptr);
    // Arguments are applied one after the other to the whole text. With "^2" and "x", "^1 and ^2"
    // turns into "^2 and ^2" and then "x and x". In "[^10]" the first argument already takes "^1",
    // leaving "[A0]" with nothing for the tenth to replace.
    CFStringRef text = TUserNotification::CopyLocalizedText(c.key, arguments);
    EXPECT_EQ(UTF8(text), c.expected) << c.key;
    // The text is a new reference owned by the caller, also when the key itself came back.
    CFRelease(text);
    CFRelease(arguments);
  }
}

TEST_F(TUserNotificationTest, HeaderOnlyAndGivenStrings) {
  CFUserNotificationScriptedPresenter presenter;
  // Without arguments the key is used just as given and supplies the header; no message entry is
  // passed to the dialog.
  TUserNotification::CreateWithLocalized(0, "AskHeader");
  // The null header is left out of the dictionary altogether and does not appear as an empty text.
  TUserNotification::Create(1, nullptr, CFSTR("Just a message"), CFSTR("Fine"));
  ASSERT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(Entry(presenter.shown[0], kCFUserNotificationAlertHeaderKey), "Really?");
  EXPECT_EQ(Entry(presenter.shown[0], kCFUserNotificationAlertMessageKey), "<none>");
  EXPECT_EQ(Entry(presenter.shown[1], kCFUserNotificationAlertHeaderKey), "<none>");
  EXPECT_EQ(Entry(presenter.shown[1], kCFUserNotificationAlertMessageKey), "Just a message");
  EXPECT_EQ(Entry(presenter.shown[1], kCFUserNotificationDefaultButtonTitleKey), "Fine");
}

TEST_F(TUserNotificationTest, QuestionsAnswerYesOnlyForTheDefaultButton) {
  CFUserNotificationScriptedPresenter presenter;
  // Used up in order, one for each question: the default button for the first, the alternate one
  // for the second.
  presenter.responses = {kCFUserNotificationDefaultResponse, kCFUserNotificationAlternateResponse};
  TUserNotification *yes = TUserNotification::CreateWithQuestion("Ask", nullptr);
  EXPECT_EQ(Entry(presenter.shown[0], kCFUserNotificationDefaultButtonTitleKey), "Yes");
  EXPECT_EQ(Entry(presenter.shown[0], kCFUserNotificationAlternateButtonTitleKey), "No");
  EXPECT_EQ(presenter.shownFlags[0], 2u);
  EXPECT_TRUE(yes->GetQuestionResponse());
  TUserNotification *no = TUserNotification::CreateWithQuestion(CFSTR("H"), CFSTR("M"));
  EXPECT_FALSE(no->GetQuestionResponse());

  // A dialog that could not be shown is no "Yes".
  presenter.failNextShow = true;
  TUserNotification *failed = TUserNotification::CreateWithQuestion(CFSTR("H"), CFSTR("M"));
  // The object is still returned when the dialog fails, but without a notification. GetResponse
  // then does not wait and falls back to the alternate answer, so a failure cannot count as
  // consent.
  EXPECT_EQ(failed->GetNotification(), nullptr);
  EXPECT_EQ(failed->GetResponse(), kCFUserNotificationAlternateResponse);
  EXPECT_FALSE(failed->GetQuestionResponse());
}

// An alert shown without a wait stays up after its turn ends, until the
// user answers it; then it is let go. One that could not be shown is not
// held.
TEST_F(TUserNotificationTest, AnAlertShownWithoutAWaitStaysUpUntilAnswered) {
  CFUserNotificationScriptedPresenter presenter;
  TUserNotification *alert = TUserNotification::Create(kCFUserNotificationCautionAlertLevel, CFSTR("H"), CFSTR("M"));
  // The test has no reference to release: without this hold, the drain below would free the alert
  // and close its dialog.
  alert->ShowUntilAnswered();
  alert->ShowUntilAnswered();  // held once
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(presenter.dismissed, 0) << "closed with the turn that showed it";
  // The answer gives up the hold, but the dismissal is counted only after the next drain. One
  // answer is enough, as the second ShowUntilAnswered took no further hold.
  CFUserNotificationSetResponse(alert->GetNotification(), kCFUserNotificationDefaultResponse);

  presenter.failNextShow = true;
  // A dialog that never appeared can never be answered, so a hold on it would not end. The count
  // stays at 1, from the first alert alone.
  TUserNotification::Create(kCFUserNotificationCautionAlertLevel, CFSTR("H"), CFSTR("M"))->ShowUntilAnswered();
  TObjectUnit::DrainAutoreleaseTable();
  EXPECT_EQ(presenter.dismissed, 1) << "the answered one is let go, once";
}

TEST_F(TUserNotificationTest, QtPanelAnswersWithTheClickedButton) {
  // The presenter is a setting of the whole process, so the previous one is kept and put back at
  // the end.
  CFUserNotificationPresenter *previous = CFUserNotificationSetPresenter(nullptr);
  CFUserNotificationUseQtPanels();
  TUserNotification *question = TUserNotification::CreateWithQuestion(CFSTR("Header"), CFSTR("Message"));
  ASSERT_NE(question->GetNotification(), nullptr);
  // Clicked from inside the nested loop that waits for the answer.
  QTimer::singleShot(0, [] {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
      auto *box = qobject_cast<QMessageBox *>(widget);
      // The application may have other top-level widgets, also hidden message boxes, and only the
      // box on screen can be answered.
      if (!box || !box->isVisible()) continue;
      EXPECT_EQ(box->text(), QStringLiteral("Header"));
      for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("No")) button->click();
    }
  });
  // Runs the nested loop in which the zero timer fires, so the click had to be scheduled before
  // this call. "No" is the alternate button, as in the scripted questions.
  EXPECT_EQ(question->GetResponse(), kCFUserNotificationAlternateResponse);
  CFUserNotificationSetPresenter(previous);
}

}  // namespace
