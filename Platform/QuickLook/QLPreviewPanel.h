// The shared Quick Look panel: a titled window that shows one file at a time,
// large: the picture itself for an image file (PNG, JPEG, GIF, BMP, TIFF,
// ICNS, ICO or WebP, through the layer's reader of outside pictures, reduced
// when it is large; pictures of other formats show their thumbnail), a
// PDF's first page (through the image plugin for PDFs, when it is
// installed), the beginning of a text file as text, the page of a web
// location file, else the file's thumbnail at a large size, else the file's
// icon, under the item's title.
//
// What a file shows is made on a worker, so that no file holds up the
// program: the panel shows the title at once and the rest when it is made.
// Only regular files are read, opened without blocking (a pipe or device
// is never waited on); a picture of more than 100 million pixels, a file
// that does not decode, and a PDF whose page fails or takes longer than two
// seconds show the icon. A PDF's page is drawn by a program of its own
// (VarnelPageRenderer, beside the dock), which is stopped at that time: no
// PDF holds the workers or the processor any longer. Once shown, a preview wakes nothing. Space or Escape
// closes it; the arrow keys step to the previous (left, up) or next (right,
// down) item. It comes to the front above the pointer (where the item it
// shows was just chosen), on the screen.
//
// A web location file (a ".webloc" or a link entry, see WebLocationFile.h)
// shows the page at its address as the off-screen page loader gets it (http
// and https only, within the loader's limits of time, size and redirects):
// the page's title and its site icon above its text as rich text, with no
// script run and nothing the page names loaded, and a button "Open in
// Browser" that opens the address in the default browser. Until the page is
// there, and when it cannot be had, the text says so; a location without an
// http or https address says that it is not opened and offers no button.
//
// The panel asks its data source for the items. When it comes to the front
// without one, the application's delegate, when it is a panel controller that
// accepts control, is asked to begin controlling it (and so to set the data
// source); when the panel goes out, the controller is told to end.
#pragma once

#include <AppKit/NSWindow.h>

class NSString;
class NSTextView;
class NSURL;
class QLPreviewPanel;
struct QLPreviewPanelPrivate;

// What the panel shows of an item; both read when the panel reloads.
class QLPreviewItem {
public:
  virtual ~QLPreviewItem() = default;
  virtual NSURL *previewItemURL() = 0;
  // nullptr: the file name of the URL.
  virtual NSString *previewItemTitle() { return nullptr; }
};

class QLPreviewPanelDataSource {
public:
  virtual ~QLPreviewPanelDataSource() = default;
  virtual NSInteger numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *panel) = 0;
  // The item is used while the call's autorelease pool lives.
  virtual QLPreviewItem *previewPanelPreviewItemAtIndex(QLPreviewPanel *panel, NSInteger index) = 0;
};

class QLPreviewPanelDelegate : public NSWindowDelegate {};

// The side of the application that takes the panel: its delegate.
class QLPreviewPanelController {
public:
  virtual ~QLPreviewPanelController() = default;
  virtual bool acceptsPreviewPanelControl(QLPreviewPanel *panel) = 0;
  virtual void beginPreviewPanelControl(QLPreviewPanel *panel) = 0;
  virtual void endPreviewPanelControl(QLPreviewPanel *panel) = 0;
  // Places the panel before it shows, where the application puts its
  // windows; by default it stays above the pointer.
  virtual void placePreviewPanel(QLPreviewPanel *panel) { (void)panel; }
};

class QLPreviewPanel : public NSWindow {
public:
  // Made on first call; lives as long as the program.
  static QLPreviewPanel *sharedPreviewPanel();
  static bool sharedPreviewPanelExists();

  QLPreviewPanelDataSource *dataSource() const { return dataSource_; }
  void setDataSource(QLPreviewPanelDataSource *source);  // not retained; reloads
  QLPreviewPanelDelegate *delegate() const { return delegate_; }
  void setDelegate(QLPreviewPanelDelegate *delegate);  // not retained

  // Asks the data source again and shows the current item.
  void reloadData();
  NSInteger currentPreviewItemIndex() const { return currentIndex_; }
  void setCurrentPreviewItemIndex(NSInteger index);
  // The shown item's title and URL (nullptr when there is none).
  NSString *currentTitle() const;
  NSURL *currentURL() const;
  // How the current item is shown.
  enum class Content { None, Image, Text, Thumbnail, Icon, WebPage };
  // The text shown for a text file (nullptr otherwise): its first 256 KiB.
  NSString *currentText() const;
  // None while the file's preview is being made.
  Content currentContent() const;
  // Whether the shown file's preview is still being made.
  bool isPreparingPreview() const;

  // ---- A web location's page ----
  // The address the button opens: the location's http or https address;
  // nullptr when the shown item has none.
  NSURL *currentPageAddress() const;
  // Whether its page is still on its way.
  bool isLoadingPage() const;
  // The page's title and icon once they arrived (nullptr before and for
  // pages without them).
  NSString *currentPageTitle() const;
  CGImageRef currentPageIcon() const;
  // The view of the text under them: the page's, or what is said in its
  // place.
  NSTextView *pageTextView() const;
  // The button's action: opens the address in the default browser and
  // puts the panel away.
  void openInBrowser(NSObject *sender);

  // Fronts the panel, first asking the application's delegate to take it
  // (again, when it already had it).
  void makeKeyAndOrderFront(NSObject *sender);
  // Hides it and lets its controller go.
  void orderOut(NSObject *sender);
  void close() override;
  void sendEvent(NSEvent *event) override;
  bool canBecomeKeyWindow() const override { return true; }

protected:
  ~QLPreviewPanel() override;

private:
  QLPreviewPanel();
  void endControl();
  void placeAbovePointer();
  void showContent();
  void showWebLocation(NSString *path);

  QLPreviewPanelDataSource *dataSource_ = nullptr;
  QLPreviewPanelDelegate *delegate_ = nullptr;
  QLPreviewPanelController *controller_ = nullptr;
  NSInteger currentIndex_ = 0;
  QLPreviewPanelPrivate *d_ = nullptr;
  friend struct QLPreviewPanelPrivate;
};
