#pragma once

// Pages of the makers' web server in a window of their own: the update page
// when the user asks for it, and the welcome page once after the first
// start. The server's address is the bundle's "VLPortalServer"; the shipped
// bundle leaves it empty, and then nothing is requested: the welcome window
// shows the welcome page that ships in the bundle and updates cannot be
// checked. A page shows as rich text: nothing of it runs and nothing it
// names is loaded; its own address opens in the default browser by a
// button. An update is only announced, never downloaded.

#include <AppKit/NSGeometry.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>
#include <WebKit/WebView.h>

#include <string>

class NSButton;
class NSTextView;
class NSURL;

// Reaches the window's page view, buttons and state for its tests (defined with them).
class TWebPortalWindowControllerTestAccess;

class TWebPortalWindowController : public NSWindowController,
                                   public NSWindowDelegate,
                                   public WebFrameLoadDelegate {
 public:
  // The portal window that is loaded, or nil.
  static TWebPortalWindowController *sharedController();
  // A new controller with its window made but not shown (owned by itself:
  // it goes when its window closes).
  static TWebPortalWindowController *create();

  // The makers' server ("" when the bundle names none).
  static std::string ServerAddress();
  // The address of the server's portal page for that mode and size, with
  // the bundle's name, the "portalLevel" and the time of the last "Done";
  // nil without a server. At most 255 bytes.
  static NSURL *requestWithMode(const char *mode, NSSize size);

  // Starts loading the page; false (nothing started) for a nil URL or one
  // the loader does not fetch.
  bool processRequest(NSURL *url);
  // The update page at 500 x 300; false without request when "portalLevel"
  // is 0 or there is no server.
  bool checkForUpdates();
  // Shows the bundle's page of that name (".html"); false when it is missing.
  bool loadRequestWithName(const char *name);
  // Brings the window to the front above the program's other windows.
  virtual void beginModalSession();

  // "Done" stores the time in "previousPortalRequest"; "Remind Me Later"
  // only closes; "Open in Browser" opens the page's address (http or https).
  void done(NSObject *sender);
  void remindLater(NSObject *sender);
  void openInBrowser(NSObject *sender);

  void webViewDidFinishLoadForFrame(WebView *sender, WebFrame *frame) override;
  void webViewDidFailLoadWithErrorForFrame(WebView *sender, NSError *error, WebFrame *frame) override;
  void windowWillClose(NSNotification *notification) override;

 protected:
  explicit TWebPortalWindowController(NSWindow *window);
  ~TWebPortalWindowController() override;
  // The answer could not be shown (empty, failed): the window closes.
  virtual void requestFailed();
  // The answer is in the view: the window shows.
  virtual void answerShown();

  bool shown_ = false;

 private:
  friend class TWebPortalWindowControllerTestAccess;

  void showHTML(NSString *html, NSURL *base);

  NSTextView *portalView_ = nullptr;
  NSButton *doneButton_ = nullptr;
  NSButton *browserButton_ = nullptr;
  WebView *loader_ = nullptr;   // owned
  NSURL *pageURL_ = nullptr;    // retained; the shown page's address
  std::string requestedAddress_;
  bool closing_ = false;
};

// The welcome window: the welcome page of the server when one answers, else
// the one in the bundle. Shown at most once per preference domain: the
// preference "presentedWelcomeScreen" (under the prefix "user.") is set when
// the window shows, never before.
class TWelcomeWindowController : public TWebPortalWindowController {
 public:
  // Starts the welcome window; it shows at once from the bundle, or when the
  // server's answer arrived. Nil when there is nothing to show.
  static TWelcomeWindowController *openInBackground();

 protected:
  explicit TWelcomeWindowController(NSWindow *window) : TWebPortalWindowController(window) {}
  void requestFailed() override;
  void answerShown() override;
};
