/*
 * Runs one off-screen web view per controller and hands the icon and title it reports to the
 * delegate, whose abort flag can end the load early. Abort, finish and failure all end in
 * stopLoading, which gives up the reference the controller was created with. The destructor then
 * reports the end to the delegate and takes the view down.
 */
#include "Items/UWebPreview.h"

#include <AppKit/NSImage.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include "TObjectUnit.h"

#include <cstdio>

namespace {

// A delegate that is neither a TObject nor an NSObject is not retained, so it has to outlive the
// controller.
void RetainDelegate(IWebPreviewDelegate *delegate, bool retain) {
  if (auto *object = dynamic_cast<TObject *>(delegate)) {
    if (retain) object->Retain();
    else object->Release();
  } else if (auto *ns = dynamic_cast<NSObject *>(delegate)) {
    if (retain) ns->retain();
    else ns->release();
  }
}

}  // namespace

TWebPreviewController::TWebPreviewController(IWebPreviewDelegate *delegate) : delegate_(delegate) {
  RetainDelegate(delegate_, true);
}

TWebPreviewController::~TWebPreviewController() {
  // The delegate is told first and released last: the release may free it.
  if (delegate_) delegate_->WebPreviewFinished();
  if (view_) {
    view_->setFrameLoadDelegate(nullptr);
    view_->mainFrame()->stopLoading();
    view_->release();
  }
  RetainDelegate(delegate_, false);
}

void TWebPreviewController::loadURL(NSURL *url) {
  address_ = url ? url->absoluteString()->UTF8String() : "";
  if (!view_) view_ = new WebView(NSZeroRect);
  view_->setFrameLoadDelegate(this);
  view_->mainFrame()->loadRequest(NSURLRequest::requestWithURL(url));
}

void TWebPreviewController::stopLoading() {
  if (stopped_) return;
  stopped_ = true;
  if (view_) {
    if (view_->isLoading()) view_->mainFrame()->stopLoading();
    view_->setFrameLoadDelegate(nullptr);
  }
  // Autoreleased, not released: the web view's callback that led here is still running in this
  // object.
  autorelease();
}

void TWebPreviewController::webViewDidReceiveIconForFrame(WebView *, NSImage *image, WebFrame *) {
  bool abort = false;
  if (delegate_) delegate_->WebPreviewGotIcon(image, abort);
  if (abort) stopLoading();
}

void TWebPreviewController::webViewDidReceiveTitleForFrame(WebView *, NSString *title, WebFrame *) {
  bool abort = false;
  if (delegate_) delegate_->WebPreviewGotTitle(title, abort);
  if (abort) stopLoading();
}

void TWebPreviewController::webViewDidFinishLoadForFrame(WebView *, WebFrame *) { stopLoading(); }

void TWebPreviewController::webViewDidFailLoadWithErrorForFrame(WebView *, NSError *error, WebFrame *) {
  diagnostics::WarningFormat("no site icon for %s: %s", address_.c_str(),
                             error ? error->localizedDescription()->UTF8String() : "the page did not load");
  stopLoading();
}

namespace UWebPreview {

TWebPreviewController *LoadWebPreview(NSURL *url, IWebPreviewDelegate *delegate) {
  auto *controller = new TWebPreviewController(delegate);
  controller->loadURL(url);
  return controller;
}

}  // namespace UWebPreview
