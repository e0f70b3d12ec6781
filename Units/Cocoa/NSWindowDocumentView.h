#pragma once

// A title view: the document's icon and name centred in the view, a
// recessed plate under the pointer, and a menu of the document's enclosing
// folders on a right click (or a Command-click, or any click when it behaves
// as a pop-up button).

#include <AppKit/NSView.h>

class NSFont;
class NSImage;
class NSMenu;
class NSTrackingArea;

class NSWindowDocumentView : public NSView {
 public:
  explicit NSWindowDocumentView(NSRect frame = NSZeroRect) : NSView(frame) {}

  // The window's title and the path of the file it represents; subclasses
  // show something else.
  virtual NSString *title() const;
  virtual NSString *documentPath() const;

  virtual NSFont *titleFont() const;
  NSSize iconSize() const { return NSMakeSize(16, 16); }
  CGFloat iconAndTitleMargin() const { return 4; }
  // A file exists at the document path and has an icon.
  bool hasIcon() const;
  // The file's icon at the icon frame's size (autoreleased).
  NSImage *documentIcon() const;

  NSRect titleFrame() const;
  NSRect iconFrame() const;
  // What the plate under the pointer covers: icon and title, grown by 8 by 2.
  NSRect contentFrame() const;

  bool isMouseHovering() const { return mouseHovering_; }
  NSPoint contentOffset() const { return contentOffset_; }
  void setContentOffset(NSPoint offset);
  bool popupButtonBehavior() const { return popupButtonBehavior_; }
  void setPopupButtonBehavior(bool flag);

  // The enclosing folders of the document path (autoreleased).
  virtual NSMenu *contextualMenu();
  NSMenu *pathComponentMenu();

  void updateTrackingAreas() override;
  void mouseEntered(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;
  void mouseDown(NSEvent *event) override;
  void rightMouseDown(NSEvent *event) override;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~NSWindowDocumentView() override;
  // The icon's, when there is one.
  void drawDocumentIcon();

 private:
  NSPoint contentOffset_{};
  bool popupButtonBehavior_ = false;
  bool mouseHovering_ = false;
  NSTrackingArea *trackingArea_ = nullptr;  // owned
};
