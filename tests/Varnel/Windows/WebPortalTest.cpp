// The update and welcome portal against a server on the loopback address:
// the request's keys, answers that never show the window, "Done", and the
// welcome window that shows the bundle's page and marks itself as shown only
// when it did show.
#include <AppKit/NSButton.h>
#include <AppKit/NSTextView.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <CoreFoundation/CFDate.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSURL.h>
#include <WebKit/WebView.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "ControllerFixture.h"
#include "LoopbackHttpServer.h"
#include "StdoutCapture.h"
#include "Windows/TWebPortalWindowController.h"
#include "TestFolder.h"
#include "WaitUntil.h"

// The window's page view, its browser button and whether it showed, which
// its own code alone uses otherwise.
class TWebPortalWindowControllerTestAccess {
 public:
  using Controller = TWebPortalWindowController;
  // The accessors take the base controller, so the tests pass the welcome controller through them
  // as well. They hand out the controller's own pointers without retaining them, so a result must
  // not outlive the portal.
  static NSTextView *portalView(const Controller *c) { return c->portalView_; }
  static NSButton *browserButton(const Controller *c) { return c->browserButton_; }
  static bool wasShown(const Controller *c) { return c->shown_; }
};

namespace web_portal_test {

using Portal = TWebPortalWindowControllerTestAccess;

namespace fs = std::filesystem;
using testsupport::LoopbackHttpServer;

// One turn of the program's loop: Qt's events and the run loop's timers in
// an autorelease pool of their own.
void ServePortalTurn() {
  // Objects autoreleased while the turn runs are let go when it ends, so a portal that closed
  // during a turn does not pile up until the test is over.
  NSAutoreleasePool turn;
  testsupport::ServeToolkitEvents();
  NSRunLoop::mainRunLoop()->limitDateForMode(NSDefaultRunLoopMode);
}

// Turns the program's loop until the condition holds; false after ten seconds.
bool ServePortalUntil(const std::function<bool()> &done) {
  // ServePortalTurn is passed as the step between two checks, so the loads and timers that the
  // condition depends on can move forward while the test waits.
  return testsupport::WaitUntil(done, 10000, ServePortalTurn);
}

// A bundle whose information names the server (empty: none) and that
// ships the welcome page or not.
std::string MakePortalBundle(const std::string &name, const std::string &server, bool welcomePage) {
  const std::string bundle = testsupport::MakeScratchFolder(name) + "/Varnel.app";
  fs::create_directories(bundle + "/Contents/Resources");
  // The server key is written even when the server is empty, so "no server" in these tests means
  // an empty string and not a missing key.
  testsupport::WriteFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.quorvane.Varnel</string>"
                         "<key>CFBundleName</key><string>Varnel</string>"
                         "<key>VLPortalServer</key><string>" + server + "</string></dict></plist>\n");
  if (welcomePage)
    testsupport::WriteFile(bundle + "/Contents/Resources/welcome.html",
                           "<html><body><h1>Welcome from the bundle</h1></body></html>");
  return bundle;
}

class WebPortalTest : public ControllerTest {
 protected:
  // This replaces the main bundle of the whole process, so a test may call it again halfway to
  // change the server or drop the page for the portals it opens next.
  void UseBundle(const std::string &server, bool welcomePage = true) {
    CFBundleSetMainBundlePath(MakePortalBundle("portal-bundle", server, welcomePage).c_str());
  }
  // The open portal is closed first and given one turn to finish, while the fixture it relies on
  // still stands; the base class tears that down last.
  void TearDown() override {
    if (TWebPortalWindowController *portal = TWebPortalWindowController::sharedController()) portal->close();
    ServePortalTurn();
    // A failed ASSERT in the loop over failures leaves the test before its own reset, so the real
    // clock is restored here too and the next test does not inherit the virtual one.
    CFClockSetVirtual(false);
    ControllerTest::TearDown();
  }
  static std::string PathOf(NSURL *url) {
    const std::string text = url ? url->absoluteString()->UTF8String() : "";
    // The search starts behind the double slash, so the slashes of the scheme are not taken for
    // the path: after "http:" they stand at 5 and the search begins at 7. The query stays in the
    // result. A null address gives an empty string.
    const size_t start = text.find('/', text.find("//") + 2);
    return start == std::string::npos ? "" : text.substr(start);
  }
  static bool WelcomeFlag() {
    // A missing key reads as false, so removing the key is enough to reset the flag between the
    // parts of a test.
    return NSUserDefaults::standardUserDefaults()->boolForKey(NSSTR("user.presentedWelcomeScreen"));
  }
  LoopbackHttpServer server;
};

TEST_F(WebPortalTest, TheRequestCarriesTheBundleTheModeTheSizeTheLevelAndTheLastDone) {
  UseBundle("");
  EXPECT_EQ(TWebPortalWindowController::requestWithMode("update", NSMakeSize(500, 300)), nullptr)
      << "no server, no request";
  // A slash is added to the server's address here, while the expected paths begin with a single
  // one: joining the two must not double it.
  UseBundle(server.url("") + "/");
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // The last row has fractions to show that they are cut and not rounded: 640.9 becomes 640, where
  // rounding would give 641, and the time 1700000000.75 loses its .75.
  const struct {
    const char *mode;
    NSSize size;
    NSInteger level;
    double previous;  // < 0: none stored
    const char *expected;
  } cases[] = {
      {"update", NSMakeSize(500, 300), 0, -1, "/portal/portal.php?sender=varnel&mode=update&size=500x300&appstore=0&level=0"},
      {"welcome", NSMakeSize(0, 0), 2, -1, "/portal/portal.php?sender=varnel&mode=welcome&size=0x0&appstore=0&level=2"},
      {"welcome", NSMakeSize(640.9, 420.2), 1, 1700000000.75,
       "/portal/portal.php?sender=varnel&mode=welcome&size=640x420&appstore=0&level=1&previousRequest=1700000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    defaults->setIntegerForKey(c.level, NSSTR("portalLevel"));
    if (c.previous < 0)
      defaults->removeObjectForKey(NSSTR("previousPortalRequest"));
    else
      defaults->setObjectForKey(NSDate::dateWithTimeIntervalSince1970(c.previous), NSSTR("previousPortalRequest"));
    // The whole text is compared, so the order of the parameters counts, and a row without a
    // stored time must have no previousRequest at all.
    EXPECT_EQ(PathOf(TWebPortalWindowController::requestWithMode(c.mode, c.size)), c.expected);
  }
}

TEST_F(WebPortalTest, OnlyANonEmptyPageShowsAndDoneStoresTheTime) {
  UseBundle(server.url(""));
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, NSSTR("portalLevel"));
  // The path includes the level, so it is built after the level is stored. It matches the portal's
  // own request as long as no previous time is stored, since that would add a parameter and miss
  // the route.
  const std::string path = PathOf(TWebPortalWindowController::requestWithMode("update", NSMakeSize(500, 300)));
  // The large page has 2097162 bytes, ten more than 2 MiB. The last row's true makes the server
  // hang, so that its empty body is never an answer.
  const struct {
    const char *what;
    LoopbackHttpServer::Response answer;
  } failures[] = {
      {"an empty page", {200, "text/html", ""}},
      {"an error page", {404, "text/html", "<h1>Not here</h1>"}},
      {"a page over 2 MiB", {200, "text/html", std::string(2 * 1024 * 1024 + 10, 'x')}},
      {"a silent server", {200, "text/html", "", "", true}},
  };
  // With the virtual clock the silent server's timeout is reached by moving the time on, without
  // really waiting for it.
  CFClockSetVirtual(true);
  for (const auto &failure : failures) {
    SCOPED_TRACE(failure.what);
    server.route(path, failure.answer);
    // The rounds share one path and its count keeps growing, so the wait below compares with the
    // count from before this round.
    const int asked = server.requests(path);
    TWebPortalWindowController *portal = TWebPortalWindowController::create();
    portal->retain();  // a failed portal lets go of itself; the checks below still ask it
    StdoutCapture out;
    testing::internal::CaptureStderr();
    // True says that a request was started, not that a page will show; how it ended is seen
    // further down.
    ASSERT_TRUE(portal->checkForUpdates());
    if (failure.answer.hang) {
      // The clock moves on after the server has received the request, so the timeout strikes a
      // load that is under way.
      ASSERT_TRUE(ServePortalUntil([&] { return server.requests(path) > asked; }));
      CFClockAdvance(WebView::kTimeout + 1);
    }
    // A failed portal gives up its place as the shared controller, which is the sign that the load
    // has ended.
    EXPECT_TRUE(ServePortalUntil([] { return TWebPortalWindowController::sharedController() == nullptr; }));
    const std::string details = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Portal::wasShown(portal));
    portal->release();
    // A plain empty page is not checked for messages. The silent server also has an empty body,
    // hence the second condition: it must report its error like the other two.
    if (failure.answer.body.empty() && !failure.answer.hang) continue;
    EXPECT_NE(out.Text().find("web portal failed to load with error:"), std::string::npos) << out.Text();
    EXPECT_NE(details.find("portal.php"), std::string::npos) << details;
  }
  CFClockSetVirtual(false);

  // A page shows, with its address for the browser; "Done" stores the time
  // and closes.
  server.route(path, {200, "text/html", "<html><body><h1>Version 2 is out</h1></body></html>"});
  TWebPortalWindowController *portal = TWebPortalWindowController::create();
  ASSERT_TRUE(portal->checkForUpdates());
  ASSERT_TRUE(ServePortalUntil([portal] { return Portal::wasShown(portal); }));
  EXPECT_TRUE(portal->window()->isVisible());
  EXPECT_NE(std::string(Portal::portalView(portal)->string()->UTF8String()).find("Version 2 is out"), std::string::npos);
  EXPECT_TRUE(Portal::browserButton(portal)->isEnabled());
  const double before = NSDate::date()->timeIntervalSince1970();
  portal->done(nullptr);
  NSObject *stored = NSUserDefaults::standardUserDefaults()->objectForKey(NSSTR("previousPortalRequest"));
  ASSERT_TRUE(stored && CFGetTypeID(stored->cfType()) == CFDateGetTypeID());
  // A CFDate counts seconds from 2001 and the time taken before from 1970, so the offset between
  // them is added. One second of slack is allowed.
  EXPECT_GE(CFDateGetAbsoluteTime(static_cast<CFDateRef>(stored->cfType())) + kCFAbsoluteTimeIntervalSince1970,
            before - 1);
  EXPECT_EQ(TWebPortalWindowController::sharedController(), nullptr);
  EXPECT_NE(PathOf(TWebPortalWindowController::requestWithMode("update", NSMakeSize(500, 300))).find("&previousRequest="),
            std::string::npos);
}

TEST_F(WebPortalTest, UpdatesAreNotAskedForWithLevelZeroOrWithoutAServer) {
  UseBundle(server.url(""));
  TWebPortalWindowController *portal = TWebPortalWindowController::create();
  EXPECT_FALSE(portal->checkForUpdates()) << "\"portalLevel\" missing";
  portal->close();
  UseBundle("");
  // With the level now set, the empty server is the one reason left for refusing.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(1, NSSTR("portalLevel"));
  portal = TWebPortalWindowController::create();
  EXPECT_FALSE(portal->checkForUpdates()) << "no server";
  portal->close();
  // One turn lets a request that was started by mistake go out before the count is read.
  ServePortalTurn();
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(WebPortalTest, TheWelcomeWindowMarksItselfShownOnlyWhenItShows) {
  // Without a server: the bundle's page at once.
  UseBundle("");
  // With no server there is nothing to wait for, so the window and the flag are checked without
  // turning the loop.
  TWelcomeWindowController *welcome = TWelcomeWindowController::openInBackground();
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(welcome->window()->isVisible());
  EXPECT_NE(std::string(Portal::portalView(welcome)->string()->UTF8String()).find("Welcome from the bundle"), std::string::npos);
  EXPECT_FALSE(Portal::browserButton(welcome)->isEnabled()) << "the bundle's page has no address to open";
  EXPECT_TRUE(WelcomeFlag());
  welcome->remindLater(nullptr);
  ServePortalTurn();

  // A server that fails: the bundle's page all the same.
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(NSSTR("user.presentedWelcomeScreen"));
  // No route is set for the welcome request, so the load fails and the portal has to fall back on
  // the bundle's page.
  UseBundle(server.url(""));
  welcome = TWelcomeWindowController::openInBackground();
  ASSERT_NE(welcome, nullptr);
  EXPECT_FALSE(WelcomeFlag()) << "not before it shows";
  {
    StdoutCapture quiet;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ServePortalUntil([welcome] { return Portal::wasShown(welcome); }));
    testing::internal::GetCapturedStderr();
  }
  EXPECT_TRUE(WelcomeFlag());
  // The part without a server asked for nothing, and the failed load was not tried again.
  EXPECT_EQ(server.requests(), 1);
  welcome->close();
  ServePortalTurn();

  // Nothing to show: no window, and the flag stays unset for the next start.
  NSUserDefaults::standardUserDefaults()->removeObjectForKey(NSSTR("user.presentedWelcomeScreen"));
  UseBundle("", false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(TWelcomeWindowController::openInBackground(), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("welcome.html"), std::string::npos);
  EXPECT_FALSE(WelcomeFlag());
}

// The welcome window says "Press Done": Done is its default button, which
// Return answers, and Escape too (the window has no button that cancels),
// typed wherever its keyboard is (its page, which is only read, or the
// window itself).
TEST_F(WebPortalTest, TheWelcomeWindowTakesReturnAndEscapeForDone) {
  UseBundle("");
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    // Both keys are cleared in each round, so a time found at the end was stored by this key and
    // not by the one before.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(NSSTR("previousPortalRequest"));
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(NSSTR("user.presentedWelcomeScreen"));
    TWelcomeWindowController *welcome = TWelcomeWindowController::openInBackground();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(welcome->window()->isVisible());
    auto *window = static_cast<QWidget *>(welcome->window()->platformWidget());
    auto *page = static_cast<QWidget *>(Portal::portalView(welcome)->platformWidget());
    // Drawn as the default button.
    const QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    const auto done = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) { return b->text() == "Done"; });
    ASSERT_NE(done, buttons.end());
    EXPECT_TRUE((*done)->isDefault());
    // Return goes to one default button, so no other button in the window may claim to be it.
    for (QPushButton *other : buttons) EXPECT_TRUE(other == *done || !other->isDefault()) << other->text().toStdString();
    for (QWidget *target : {page, window}) {
      // Once a key has closed the portal, the loop stops before it sends anything to a widget of
      // the closed window.
      if (TWebPortalWindowController::sharedController() == nullptr) break;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      // The event is delivered before sendEvent returns, so the effect can be checked on the next
      // line.
      QCoreApplication::sendEvent(target, &press);
      if (target == page) {
        EXPECT_EQ(TWebPortalWindowController::sharedController(), nullptr) << "typed in the page";
      }
    }
    ServePortalTurn();
    EXPECT_EQ(TWebPortalWindowController::sharedController(), nullptr) << "the window stays";
    // A window that merely closed would pass the check above; the stored time shows that the key
    // was taken as Done.
    EXPECT_NE(NSUserDefaults::standardUserDefaults()->objectForKey(NSSTR("previousPortalRequest")), nullptr)
        << "not answered as Done";
  }
}

}  // namespace web_portal_test
