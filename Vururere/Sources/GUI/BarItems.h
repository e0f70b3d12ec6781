#pragma once

// The buttons of a file bar: a flat button for a dark bar (white bold title,
// a recessed bevel while the pointer hovers, the image darkened while
// pressed, clicked when released where it was pressed), a button that pops
// up a menu on a press, and the buttons of one file and of one folder.

#include "UItemBar.h"

class NSHUDButtonBarItem : public NSImageAndTextBarItem {
 public:
  explicit NSHUDButtonBarItem(CGFloat width) : NSImageAndTextBarItem(width) {}

  NSUInteger trackingActivityFlags() const override;  // always active
  static constexpr CGFloat contentInset() { return 6; }
  NSRect contentFrame() const override;
  void adjustWidth() override;
  NSFont *textFont() const override;
  NSSize imageSize() const override { return NSMakeSize(16, 16); }
  bool isHovering() const { return mouseHovering_; }
  bool isPressed() const;

  void mouseEntered(NSEvent *event) override;
  void mouseExited(NSEvent *event) override;
  void mouseDown(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  virtual void clicked(NSEvent *event);
  void draggingSessionEndedAtPoint(NSPoint point, NSDragOperation operation) override;

  void drawRect(NSRect dirtyRect) override;
  void drawImage() override;
  void drawTitle(NSString *title) override;

 protected:
  ~NSHUDButtonBarItem() override = default;

 private:
  NSPoint mouseDownLocation_{0, 0};  // (0, 0) while not pressed
  bool mouseHovering_ = false;
};

class NSHUDPopupButtonBarItem : public NSHUDButtonBarItem {
 public:
  explicit NSHUDPopupButtonBarItem(CGFloat width) : NSHUDButtonBarItem(width) {}

  virtual NSMenu *contextualMenu();
  void setContextualMenu(NSMenu *menu);
  static NSFont *contextualMenuFont();
  void adjustWidth() override;
  void mouseDown(NSEvent *event) override;
  void mouseUp(NSEvent *event) override;
  bool mouseDraggedShouldArrange(NSEvent *event) override;
  void drawRect(NSRect dirtyRect) override;

 protected:
  ~NSHUDPopupButtonBarItem() override;

 private:
  NSMenu *contextualMenu_ = nullptr;
  bool allowArranging_ = false;
};

class NSFolderBarItem : public NSHUDPopupButtonBarItem {
 public:
  // initWithPath: (owned by the caller).
  explicit NSFolderBarItem(NSString *path);
  NSString *path() const;
  // A fresh menu of the folder's contents at every press (autoreleased).
  NSMenu *contextualMenu() override;
  void openFile(NSObject *sender);

 protected:
  ~NSFolderBarItem() override = default;
};

class NSFileBarItem : public NSHUDButtonBarItem {
 public:
  // initWithPath: (owned by the caller).
  explicit NSFileBarItem(NSString *path);
  NSString *path() const;
  bool isMissing() const { return missingFileAtPath_; }
  void reloadFileSystemData();
  void clicked(NSEvent *event) override;

 protected:
  ~NSFileBarItem() override;

 private:
  bool missingFileAtPath_ = false;
};
