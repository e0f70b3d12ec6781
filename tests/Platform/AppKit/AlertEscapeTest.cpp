// Escape in an alert dismisses it: the answer is its "Cancel" or "No"
// button, or else its default one, never another of its actions. An alert
// "could not be opened" with "Show In File Manager..." as its second button
// opened a file manager's window at Escape.

#include <AppKit/NSAlert.h>
#include <AppKit/NSWindow.h>
#include <AppKit/UserNotificationPanels.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <string>
#include <vector>

namespace alertescapetest {

// Puts up real alerts and checks which answer comes back from their Qt boxes. Each case shows one
// alert, finds its QMessageBox through ShownBox, sends it a key or a click, and compares the
// response with the expected one. ShownBox returns the first visible box among the application's
// top-level widgets, or null, so it can't tell two alerts apart. The cases therefore run one at a
// time and flush deferred deletions before the next.
QMessageBox *ShownBox() {
  for (QWidget *top : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) return box;
  return nullptr;
}

// sendEvent delivers before it returns and takes no ownership, so both events can live on the
// stack and the box has handled Escape by the time this returns.
void PressEscape(QWidget *box) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &release);
}

struct Buttons {
  const char *what;
  // Order matters: in the notification test, title i goes under keys[i], which has three entries,
  // so a fourth title would index past its end.
  std::vector<const char *> titles;  // default, alternate, other
  // Holds a CFUserNotification response in the first test and an NSAlert return code in the sheet
  // test, which casts it to NSModalResponse.
  CFOptionFlags escape;              // the answer Escape gives
};

// The caller owns the result and must release it.
CFStringRef String(const char *text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

TEST(AlertEscape, EscapeIsTheCancellingOrTheDefaultAnswer) {
  NSAutoreleasePool pool;
  // The presenter returned here is put back after the last case, because the setting outlives this
  // test.
  CFUserNotificationPresenter *previous = CFUserNotificationSetPresenter(nullptr);
  CFUserNotificationUseQtPanels();
  const std::vector<Buttons> cases = {
      {"an action beside Ok", {"Ok", "Show In File Manager..."}, kCFUserNotificationDefaultResponse},
      {"a question", {"Yes", "No"}, kCFUserNotificationAlternateResponse},
      {"a choice with Cancel", {"Choose Application...", "Cancel"}, kCFUserNotificationAlternateResponse},
      {"Cancel as the third button", {"Replace", "Keep Both", "Cancel"}, kCFUserNotificationOtherResponse},
      {"one button", {"Ok"}, kCFUserNotificationDefaultResponse},
  };
  const CFStringRef keys[] = {kCFUserNotificationDefaultButtonTitleKey, kCFUserNotificationAlternateButtonTitleKey,
                              kCFUserNotificationOtherButtonTitleKey};
  for (const Buttons &c : cases) {
    CFMutableDictionaryRef texts = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(texts, kCFUserNotificationAlertHeaderKey, CFSTR("The document could not be opened."));
    for (size_t i = 0; i < c.titles.size(); ++i) {
      CFStringRef title = String(c.titles[i]);
      CFDictionarySetValue(texts, keys[i], title);
      // The dictionary's value callbacks retained the title, so only this loop's own reference
      // goes.
      CFRelease(title);
    }
    SInt32 error = 0;
    CFUserNotificationRef alert =
        CFUserNotificationCreate(nullptr, 0, kCFUserNotificationCautionAlertLevel, &error, texts);
    CFRelease(texts);
    ASSERT_NE(alert, nullptr) << c.what;
    QMessageBox *box = ShownBox();
    ASSERT_NE(box, nullptr) << c.what;
    PressEscape(box);
    // A value no case expects: 99 & 3 is 3, while the cases want the default (0), alternate (1) or
    // other (2) response.
    CFOptionFlags response = 99;
    EXPECT_EQ(CFUserNotificationReceiveResponse(alert, 0, &response), 0) << c.what << ": Escape left it unanswered";
    // The low two bits name the button; the higher bits can carry other flags.
    EXPECT_EQ(response & 3, c.escape) << c.what;
    CFRelease(alert);
    // No event loop runs between cases, so pending deleteLater calls are carried out only by
    // asking for them explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CFUserNotificationSetPresenter(previous);
}

// An alert of the program's own, over a window: Escape answers as its
// "Cancel" button, or as its first (default) one.
TEST(AlertEscape, AnAlertsSheetAnswersEscapeTheSameWay) {
  NSAutoreleasePool pool;
  const std::vector<Buttons> cases = {
      {"keep or discard", {"Keep Editing", "Close Without Saving"}, NSAlertFirstButtonReturn},
      {"with Cancel", {"Save", "Cancel"}, NSAlertSecondButtonReturn},
      {"no buttons given", {}, NSAlertFirstButtonReturn},
  };
  for (const Buttons &c : cases) {
    NSWindow *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
    NSAlert *alert = new NSAlert();
    alert->setMessageText(NSString::stringWithUTF8String("Close the note?"));
    for (const char *title : c.titles) alert->addButtonWithTitle(NSString::stringWithUTF8String(title));
    // Zero is no button's code (the first is 1000), so a handler that never ran fails the
    // comparison.
    NSModalResponse answer = 0;
    alert->beginSheetModalForWindow(window, [&](NSModalResponse response) { answer = response; });
    QMessageBox *box = ShownBox();
    ASSERT_NE(box, nullptr) << c.what;
    PressEscape(box);
    // Nothing turns the event loop after the key, so the handler must have run inside PressEscape.
    EXPECT_EQ(answer, NSModalResponse(c.escape)) << c.what;
    alert->release();
    window->release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A click answers as the button clicked: the box's own code for it (its
// index) is not the alert's response.
TEST(AlertEscape, AClickOnAnAlertsButtonAnswersAsThatButton) {
  NSAutoreleasePool pool;
  for (const bool sheet : {true, false}) {
    for (int clicked = 0; clicked < 2; ++clicked) {
      NSWindow *window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSWindowStyleMaskTitled);
      NSAlert *alert = new NSAlert();
      alert->setMessageText(NSString::stringWithUTF8String("The note could not be saved."));
      alert->addButtonWithTitle(NSString::stringWithUTF8String("Keep Editing"));
      alert->addButtonWithTitle(NSString::stringWithUTF8String("Close Without Saving"));
      NSModalResponse answer = 0;
      auto click = [&] {
        QMessageBox *box = ShownBox();
        if (!box) return;
        // Buttons are matched by their text, so the test doesn't depend on the order in which the
        // box lists them.
        for (QAbstractButton *button : box->buttons())
          if (button->text() == (clicked ? "Close Without Saving" : "Keep Editing")) button->click();
      };
      if (sheet) {
        alert->beginSheetModalForWindow(window, [&](NSModalResponse response) { answer = response; });
        click();
      } else {
        // runModal blocks until the alert is answered, so the click is queued first and runs from
        // the modal loop; called directly here, it would find no box.
        QMetaObject::invokeMethod(qApp, click, Qt::QueuedConnection);
        answer = alert->runModal();
      }
      // The codes are consecutive: clicked 0 gives 1000, clicked 1 gives 1001, the second
      // button's.
      EXPECT_EQ(answer, NSAlertFirstButtonReturn + clicked) << (sheet ? "sheet, button " : "modal, button ") << clicked;
      alert->release();
      window->release();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

}  // namespace alertescapetest
