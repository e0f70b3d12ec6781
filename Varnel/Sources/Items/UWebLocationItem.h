// The dock item of a web location file: a ".webloc" property list with a
// "URL" entry, or a ".desktop" entry of type Link with a "URL" key (what
// browsers write when a link is dragged out). It shows the bookmark icon, or
// the file's own icon when "useFinderIconForInternetLocation" is on, and with
// "loadFavoriteIconsForWebLocations" on it asks the page once per run for
// its site icon, which it then draws on a document icon and keeps in the
// workspaces archive. A click opens the page in the default browser; only
// http and https addresses are ever fetched or opened.
#pragma once

#include "Items/UFileItem.h"
#include "Items/UWebPreview.h"

class NSImage;
class NSURL;

// Reaches a web location's icon, preview and address for its tests (defined with them).
class TWebLocationItemTestAccess;

class TWebLocationItem : public TFileItem, public IWebPreviewDelegate {
  TOBJECT_CLASS(TWebLocationItem, TFileItem)
 public:
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;
  CGImageRef GetDragImage() override;
  void Reload() override;
  bool HandleShouldGeneratePreview() override;
  void HandleDrawIcon(CGContextRef context, CGRect rect) override;
  bool HandleOpen() override;
  // A load under way ends with the item's removal.
  void HandleWillRemoveFromDock() override;
  // The file alone goes to the Trash: its resource fork, which repeats the
  // address and title the file holds, goes first.
  bool MoveToTrash() override;

  void WebPreviewGotIcon(NSImage *image, bool &abort) override;
  void WebPreviewGotTitle(NSString *title, bool &abort) override;
  void WebPreviewFinished() override;

  // The location's address as the file holds it (autoreleased), nullptr
  // when the file holds none.
  NSString *GetLocation();

  // Whether the path names a ".desktop" entry of type Link.
  static bool IsLinkEntry(NSString *path);
  // The unit's bookmark icon (not acquired); nullptr when the bundle lacks it.
  static IconRef BookmarkIcon();

 private:
  friend class TWebLocationItemTestAccess;

  // The address when it is http or https (autoreleased), else nullptr.
  NSURL *GetWebURL();
  // The address a web location file holds (autoreleased), nullptr for none.
  static NSString *ReadLocation(NSString *path);

  void SetFavoriteImage(NSImage *image);
  // Whether the file's name is the one its address gave it (numbered or not).
  static bool IsNamedAfterAddress(NSString *path, NSString *location);

  NSImage *favoriteImage_ = nullptr;             // retained
  TWebPreviewController *webPreview_ = nullptr;  // owned while it loads
  bool iconRequested_ = false;                   // once per run
};
