// An off-screen page loader in the place of a web view. It fetches the page
// of an http or https URL with its redirects, runs none of its scripts and
// loads none of its resources but its icon (the page's <link rel="icon">,
// else "/favicon.ico" of its site), and tells its frame-load delegate the
// page's title and icon, then that the load finished or failed. A load ends
// by itself after 20 seconds on the program's clock; a page over 2 MiB, an
// icon over 1 MiB, more than 5 redirects, a redirect to another scheme and
// an answer outside 200 to 299 end it too; an answer that ends a load stops
// being read and its connection is closed. A redirect, or the icon a page
// names, never leads from the internet into the machine's network or the
// machine, nor from the network into the machine (see Private/WebFetch.h).
//
// The page is read on a worker (a pass over its text for its title and
// icon link); the title is read as a browser reads it, at most 256
// characters. The icon is decoded on a worker by the layer's picture reader: an icon file, PNG,
// JPEG, GIF, BMP, TIFF or WebP whose image of at most 4 million pixels is
// reduced to at most 256 pixels on its longer side; anything else (a PDF,
// an image too large) gives no icon. The rest happens on the main thread.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <cstddef>
#include <string>

class NSError;
class NSImage;
class NSString;
class NSURL;
class WebFrame;
class WebView;
struct WebLoad;

// A request for a URL (the scheme is checked when it loads).
class NSURLRequest : public NSObject {
 public:
  static NSURLRequest *requestWithURL(const NSURL *url);  // autoreleased
  NSURL *URL() const { return url_; }

 protected:
  ~NSURLRequest() override;

 private:
  NSURLRequest() = default;
  NSURL *url_ = nullptr;  // retained
};

// What the loader tells, all optional. The page's document arrives first
// (mainFrameHTML is set from then on), then its title and icon, before the
// end of the load; exactly one of finished and failed ends every load that
// was not stopped.
class WebFrameLoadDelegate {
 public:
  virtual ~WebFrameLoadDelegate() = default;
  virtual void webViewDidFinishDocumentLoadForFrame(WebView *, WebFrame *) {}
  virtual void webViewDidReceiveTitleForFrame(WebView *, NSString *title, WebFrame *) { (void)title; }
  virtual void webViewDidReceiveIconForFrame(WebView *, NSImage *image, WebFrame *) { (void)image; }
  virtual void webViewDidFinishLoadForFrame(WebView *, WebFrame *) {}
  virtual void webViewDidFailLoadWithErrorForFrame(WebView *, NSError *error, WebFrame *) { (void)error; }
};

class WebFrame : public NSObject {
 public:
  // Starts loading, ending a load under way (which then reports nothing).
  // A URL whose scheme is not http or https fails at once.
  void loadRequest(const NSURLRequest *request);
  // Ends the load without telling the delegate.
  void stopLoading();
  WebView *webView() const { return view_; }

 private:
  friend class WebView;
  explicit WebFrame(WebView *view) : view_(view) {}
  WebView *view_;  // the view owns its frame
};

class WebView : public NSObject {
 public:
  // initWithFrame: (owned by the caller); the frame is not shown anywhere.
  explicit WebView(NSRect frame = NSZeroRect);

  WebFrame *mainFrame() const { return frame_; }
  bool isLoading() const;
  WebFrameLoadDelegate *frameLoadDelegate() const { return delegate_; }
  void setFrameLoadDelegate(WebFrameLoadDelegate *delegate) { delegate_ = delegate; }  // not retained
  // The page's title and its text as HTML once they arrived (autoreleased);
  // nullptr before.
  NSString *mainFrameTitle() const;
  NSString *mainFrameHTML() const;
  // The same text in UTF-8, without making a string object of it; empty
  // before.
  const std::string &mainFrameHTMLText() const { return html_; }
  // The URL the page came from after its redirects; nullptr before.
  NSURL *mainFrameURL() const;

  // Whether a URL is one the loader fetches: http or https with a host.
  static bool canLoadURL(const NSURL *url);

  // The limits, for callers that show them.
  static constexpr double kTimeout = 20;
  static constexpr long long kMaxPageBytes = 2 * 1024 * 1024;
  static constexpr long long kMaxIconBytes = 1024 * 1024;
  static constexpr int kMaxRedirects = 5;
  static constexpr int kMaxIconSide = 256;
  static constexpr size_t kMaxIconPixels = size_t(2048) * 2048;
  static constexpr size_t kMaxTitleCharacters = 256;

 protected:
  ~WebView() override;

 private:
  friend class WebFrame;
  friend struct WebLoad;
  void setPage(NSString *title, std::string html, NSURL *url);
  WebFrame *frame_;
  WebFrameLoadDelegate *delegate_ = nullptr;
  WebLoad *load_ = nullptr;  // the load under way
  NSString *title_ = nullptr;
  std::string html_;  // the page's text, UTF-8
  bool hasPage_ = false;
  mutable NSString *htmlString_ = nullptr;  // made from it when asked for
  NSURL *url_ = nullptr;
};
