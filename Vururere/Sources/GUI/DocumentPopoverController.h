#pragma once

// One desktop in a popover next to a dock item. The controller makes the
// desktop from its document (or new for the folder), shows the desktop view
// over a background view that fills the popover's frame, stays open while
// another window of the program shows, and on closing saves the document
// when the desktop changed and gives it a 512 by 512 thumbnail as its icon.
// Each step of the popover reaches the dock program as a distributed
// notification ("com.quorvane.desktops.popoverWillShow", ...).

#include <AppKit/NSView.h>

#include <optional>

#include "NSPopoverController.h"
#include "TDesktopInfoController.h"
#include "UDesktop.h"

class NSString;
class TDesktopViewController;

// The badge counting the folder's entries beyond those shown, above the
// objects at the top right of the popover; clicks go through it.
class TOverflowBadgeView : public NSView {
 public:
  explicit TOverflowBadgeView(NSRect frame) : NSView(frame) {}
  void setDesktop(TDesktop *desktop) { desktop_ = desktop; }  // not retained
  void drawRect(NSRect dirtyRect) override;
  NSView *hitTest(NSPoint point) override;

 private:
  TDesktop *desktop_ = nullptr;
};

// Paints the desktop's background behind the content and under the arrow.
class TPopoverBackgroundView : public NSView {
 public:
  explicit TPopoverBackgroundView(NSRect frame) : NSView(frame) {}
  ~TPopoverBackgroundView() override;
  TDesktop *desktop() const { return desktop_; }
  // Not retained; the view draws again when the desktop's picture arrives.
  void setDesktop(TDesktop *desktop);
  // In a popover it draws inside the popover's outline, arrow included.
  void setPopover(NSPopover *popover) { popover_ = popover; }  // not retained
  void drawRect(NSRect dirtyRect) override;
  // It covers its whole frame where the desktop's picture has no alpha of
  // its own and no popover's outline cuts it: what is under it is not drawn.
  bool isOpaque() const override;

 private:
  TDesktop *desktop_ = nullptr;
  NSPopover *popover_ = nullptr;
};

// Also the desktop's user-interface delegate: the desktop holds it (retained)
// until the popover has closed. It opens the edit panel as a window (editing
// as a popover is never offered from a popover) and hears the panel's
// changes; folder viewers and the smart-group editor come with their windows.
class TDocumentPopoverController : public NSPopoverController,
                                   public TDesktopUIDelegate,
                                   public TDesktopInfoDelegate {
 public:
  // initWithFolder:document: (owned by the caller). A document that was read
  // and holds no desktop is kept aside under the first free name of its name
  // + ".damaged", ".damaged-2", ... (with a warning line) and a new desktop
  // for the folder is shown. A document that cannot be read now (no
  // descriptor, an I/O error, no permission, no regular file), or a damaged
  // one that cannot be kept aside, stays as it is: nullptr after a warning
  // line. Changes that a failed save kept for the document are shown instead
  // of the file. A nil document, or one that is not a ".qvdesktop" file, ends
  // the program with a fatal error.
  static TDocumentPopoverController *create(const NSString *folder, const NSString *document);
  // The same with the document already read (TDesktop::CopyDocumentArchive:
  // the archive, or nil with the reason), as a request reads it on a worker.
  struct DocumentRead {
    CFDictionaryRef archive = nullptr;  // not owned
    int error = 0;
    std::shared_ptr<const DesktopDocumentObjects> objects;  // its objects sorted out, if they were
  };
  static TDocumentPopoverController *create(const NSString *folder, const NSString *document,
                                            const DocumentRead *read);
  // initWithDesktopForFolder: the document "desktop.qvdesktop" in the folder.
  static TDocumentPopoverController *createWithDesktopForFolder(const NSString *folder);
  // The desktop of the popover closed last is kept, with its objects, while
  // its document stays as that close left it: create then shows that desktop
  // again for the same folder and document. Whether it would, and letting it
  // go (a request for another desktop lets it go too).
  static bool hasKeptDesktop(const NSString *folder, const NSString *document);
  static void forgetKeptDesktop();

  TDesktop *desktop() const;
  TDesktopViewController *viewController() const { return viewController_; }
  NSString *documentPath() const { return documentPath_; }
  TPopoverBackgroundView *backgroundView() const { return backgroundView_; }

  // Writes the desktop's archive to the document (TDesktop::SaveDocument: a
  // failed write warns, leaves the desktop changed and keeps its changes for
  // the document's next desktop and the next close).
  void saveDesktop();
  // Gives the document (when it exists) the thumbnail of the popover's
  // content as its icon: 512 by 512, the content scaled to fit and centred
  // over "preview-background".
  void generateThumbnail();
  // That thumbnail, owned by the caller.
  CGImageRef copyThumbnail();

  // The frame size of the background view for the popover's content size
  // and preferred edge; no size for an edge outside 0 to 3.
  static std::optional<NSSize> BackgroundSize(NSSize contentSize, NSRectEdge edge);
  // The size of the thumbnail icon.
  static constexpr CGFloat kThumbnailSize = 512;

  // The edit panel, as a window, with this controller as its delegate.
  bool desktopEditAsWindow(NSObjectWrapper *desktop) override;
  // "background changed"; the background is drawn again.
  bool desktopInfoBackgroundChanged(NSObjectWrapper *desktop) override;
  // The popover takes the desktop's new size.
  bool desktopInfoSizeChanged(NSObjectWrapper *desktop) override;
  // The badge shows the new count, at the width its text needs.
  bool desktopOverflowCountChanged(NSObjectWrapper *desktop) override;
  TOverflowBadgeView *overflowBadgeView() const { return badgeView_; }

  // TDesktopUIDelegate: the folder object's files in a viewer beside it.
  NSObject *desktopDisplayFolderObject(NSObjectWrapper *desktop, NSObjectWrapper *folderObject, NSDictionary *options,
                                       NSRect positioningRect, NSView *positioningView,
                                       uint32_t preferredEdge) override;
  // TDesktopUIDelegate: a smart group's query editor in a panel of its own.
  NSObject *desktopDisplaySmartGroup(NSObjectWrapper *desktop, NSViewController *editor, NSDictionary *options,
                                     NSRect positioningRect, NSView *positioningView, uint32_t preferredEdge) override;

  // NSPopoverDelegate
  void popoverWillShow(NSNotification *notification) override;
  void popoverDidShow(NSNotification *notification) override;
  std::optional<bool> popoverShouldClose(NSPopover *popover) override;
  void popoverWillClose(NSNotification *notification) override;
  void popoverDidClose(NSNotification *notification) override;

 protected:
  TDocumentPopoverController(TDesktopViewController *viewController, NSString *documentPath);
  ~TDocumentPopoverController() override;

 private:
  // The controller of the view controller's desktop and the document.
  static TDocumentPopoverController *make(TDesktopViewController *viewController, NSString *documentPath);
  // Keeps the closed desktop for the next request of it, when its document
  // holds all of it.
  void keepDesktop();
  // The canvas's scroller starts below the badge of the entries not shown.
  void keepScrollerClearOfBadge();
  // The badge view stands where the badge is, shown while there is a count.
  void placeOverflowBadge();
  // While the popover shows, Escape closes an open group's ring first; the
  // popover closes at the next one.
  void watchEscapeForRings();
  void stopWatchingEscape();

  TDesktopViewController *viewController_;  // owned
  NSString *documentPath_;                  // owned
  TPopoverBackgroundView *backgroundView_ = nullptr;  // retained
  TOverflowBadgeView *badgeView_ = nullptr;            // retained
  NSObject *escapeMonitor_ = nullptr;                  // retained
};

namespace DocumentPopover {

// The controller whose popover shows now, or nullptr (not retained).
TDocumentPopoverController *CurrentController();

}  // namespace DocumentPopover
