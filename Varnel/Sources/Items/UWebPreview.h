// Loading a web location's page off screen for its site icon and title, and
// reporting them to a delegate.
#pragma once

#include <WebKit/WebView.h>

#include <string>

class NSImage;
class NSString;
class NSURL;

class IWebPreviewDelegate {
 public:
  virtual ~IWebPreviewDelegate() = default;
  // The page's icon arrived; setting abort stops the load.
  virtual void WebPreviewGotIcon(NSImage *image, bool &abort) = 0;
  // The page's title arrived; setting abort stops the load.
  virtual void WebPreviewGotTitle(NSString *title, bool &abort) = 0;
  // The loader is going away.
  virtual void WebPreviewFinished() = 0;
};

// The loader: a web view whose frame-load delegate it is. It retains its
// delegate until it goes, which is when its load is stopped (on abort, at the
// end of the load, after the loader's time limit, or by its owner) and the
// run loop's turn ends.
class TWebPreviewController : public NSObject, public WebFrameLoadDelegate {
 public:
  // The delegate is retained when it is an NSObject or a TObject.
  explicit TWebPreviewController(IWebPreviewDelegate *delegate);

  void loadURL(NSURL *url);
  // Stops the page (when still loading), stops listening to it and
  // autoreleases the controller; only the first call does anything.
  void stopLoading();
  bool isLoading() const { return view_ && view_->isLoading(); }
  WebView *webView() const { return view_; }

  void webViewDidReceiveIconForFrame(WebView *sender, NSImage *image, WebFrame *frame) override;
  void webViewDidReceiveTitleForFrame(WebView *sender, NSString *title, WebFrame *frame) override;
  // A load that ends without an icon ends the loader too: nothing keeps it,
  // or its delegate, alive any longer.
  void webViewDidFinishLoadForFrame(WebView *sender, WebFrame *frame) override;
  void webViewDidFailLoadWithErrorForFrame(WebView *sender, NSError *error, WebFrame *frame) override;

 protected:
  ~TWebPreviewController() override;

 private:
  IWebPreviewDelegate *delegate_;
  WebView *view_ = nullptr;  // owned
  std::string address_;      // what was asked for, for the warning
  bool stopped_ = false;
};

namespace UWebPreview {

// A new controller (owned by the caller) that retains the delegate and has
// started loading the URL.
TWebPreviewController *LoadWebPreview(NSURL *url, IWebPreviewDelegate *delegate);

}  // namespace UWebPreview
