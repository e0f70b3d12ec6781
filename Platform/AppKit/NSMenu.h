// Menus and menu items over QMenu and QAction. An item keeps its own title,
// state, tag, target and action, and represented object; the Qt action
// mirrors what shows.
#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>
#include <Foundation/NSObject.h>

#include <vector>

class NSDictionary;
class NSFont;
class NSImage;
class NSMenu;
class NSString;
class NSView;
class NSEvent;

class NSMenuItem : public NSObject {
public:
  // initWithTitle:action:keyEquivalent: (owned by the caller).
  NSMenuItem(const NSString *title, const SEL &action, const NSString *keyEquivalent);
  static NSMenuItem *separatorItem();  // autoreleased

  NSString *title() const;
  void setTitle(const NSString *title);
  // Replaces the title's look: "NSFont" (an NSFont) and "NSColor" (an NSColor) are shown.
  void setAttributedTitleAttributes(const NSDictionary *attributes);
  NSDictionary *titleAttributes() const { return titleAttributes_; }
  NSString *keyEquivalent() const;
  void setKeyEquivalent(const NSString *key);
  // The modifiers the key equivalent needs: Command unless set otherwise. An
  // upper-case letter as key equivalent needs Shift as well.
  NSEventModifierFlags keyEquivalentModifierMask() const { return keyEquivalentMask_; }
  void setKeyEquivalentModifierMask(NSEventModifierFlags mask);
  // Whether the key event types this item's key equivalent.
  bool matchesKeyEquivalent(const NSEvent *event) const;
  bool isSeparatorItem() const { return separator_; }

  const SEL &action() const { return action_; }
  void setAction(const SEL &action) { action_ = action; }
  NSObject *target() const { return target_; }
  void setTarget(NSObject *target) { target_ = target; }  // not retained
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger tag) { tag_ = tag; }
  NSControlStateValue state() const { return state_; }
  void setState(NSControlStateValue state);
  NSObject *representedObject() const { return represented_; }
  void setRepresentedObject(NSObject *object);  // retained
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  NSMenu *submenu() const { return submenu_; }
  void setSubmenu(NSMenu *menu);  // retained
  bool hasSubmenu() const { return submenu_ != nullptr; }
  NSMenu *menu() const { return menu_; }
  void setImage(NSImage *image);  // retained
  NSImage *image() const { return image_; }
  // 0 to 15; each level sets the title further in.
  NSInteger indentationLevel() const { return indentation_; }
  void setIndentationLevel(NSInteger level);

  // What choosing the item does: sends its action to its target.
  void performAction();
  // The Qt action (a QAction *).
  void *platformAction() const { return action_qt_; }

protected:
  NSMenuItem() = default;
  ~NSMenuItem() override;

private:
  void updateAction();
  NSString *title_ = nullptr;
  NSInteger indentation_ = 0;
  NSString *keyEquivalent_ = nullptr;
  NSEventModifierFlags keyEquivalentMask_ = NSEventModifierFlagCommand;
  NSDictionary *titleAttributes_ = nullptr;
  SEL action_;
  NSObject *target_ = nullptr;
  NSInteger tag_ = 0;
  NSControlStateValue state_ = NSControlStateValueOff;
  NSObject *represented_ = nullptr;
  bool enabled_ = true;
  bool hidden_ = false;
  bool separator_ = false;
  NSMenu *submenu_ = nullptr;
  NSMenu *menu_ = nullptr;  // not retained
  NSImage *image_ = nullptr;
  void *action_qt_ = nullptr;  // QAction, owned
  friend class NSMenu;
};

// A target that says, each time its menu opens, whether an item of it is
// enabled (and may retitle or hide the item meanwhile).
class NSMenuItemValidation {
public:
  virtual ~NSMenuItemValidation() = default;
  virtual bool validateMenuItem(NSMenuItem *item) = 0;
};

// Optional calls around a menu's showing: menus that list what changes (the
// file system, applications) fill themselves in menuWillOpen. menuDidClose
// comes on a later turn than the closing, once the item chosen (if any) has
// performed its action.
class NSMenuDelegate {
public:
  virtual ~NSMenuDelegate() = default;
  virtual void menuWillOpen(NSMenu *) {}
  virtual void menuDidClose(NSMenu *) {}
};

// Posted (object: the menu) once a popped-up menu has closed and the item
// chosen, if any, has performed its action.
extern NSString *const NSMenuDidEndTrackingNotification;

class NSMenu : public NSObject {
public:
  explicit NSMenu(const NSString *title = nullptr);

  NSString *title() const;
  void setTitle(const NSString *title);
  NSInteger numberOfItems() const { return NSInteger(items_.size()); }
  NSArray *itemArray() const;  // autoreleased
  NSMenuItem *itemAtIndex(NSInteger index) const;
  NSMenuItem *itemWithTag(NSInteger tag) const;
  NSMenuItem *itemWithTitle(const NSString *title) const;
  NSInteger indexOfItem(const NSMenuItem *item) const;
  NSInteger indexOfItemWithTag(NSInteger tag) const;
  NSInteger indexOfItemWithRepresentedObject(const NSObject *object) const;
  // Items are retained.
  void addItem(NSMenuItem *item);
  void insertItemAtIndex(NSMenuItem *item, NSInteger index);
  NSMenuItem *addItemWithTitle(const NSString *title, const SEL &action, const NSString *keyEquivalent);
  void removeItem(NSMenuItem *item);
  void removeItemAtIndex(NSInteger index);
  void removeAllItems();

  // Shows the menu at a point of the view (in its coordinates) and returns
  // at once: what the user chooses is performed later, from the event loop.
  // The menu and the view stay alive until the menu has closed and
  // NSMenuDidEndTrackingNotification is posted. Shown again while it shows,
  // the menu moves.
  void popUpMenuPositioningItem(NSMenuItem *item, NSPoint location, NSView *view);
  static void popUpContextMenu(NSMenu *menu, NSEvent *event, NSView *view);
  // popUpContextMenu:withEvent:forView:withFont: (nullptr: the menu's own font).
  static void popUpContextMenu(NSMenu *menu, NSEvent *event, NSView *view, NSFont *font);
  // Closes the menu while it shows.
  void cancelTracking();

  // Asks each item's target (for an item without one, whoever its action
  // would reach: the key window's responders, the application, its
  // delegate) that validates items whether the item is enabled. Runs each
  // time the menu opens, before the delegate's menuWillOpen.
  void update();
  // The same for one item; answers whether it is enabled now.
  static bool validateItem(NSMenuItem *item);
  // The item of this menu or its submenus whose key equivalent the key event
  // types is validated and, when it is enabled and shown, performed. Answers
  // whether an item took the event: a key equivalent whose item is disabled
  // is taken too, and does nothing.
  bool performKeyEquivalent(NSEvent *event);
  // That item, nullptr when none (not validated).
  NSMenuItem *itemForKeyEquivalent(const NSEvent *event) const;

  NSMenuDelegate *delegate() const { return delegate_; }
  void setDelegate(NSMenuDelegate *delegate) { delegate_ = delegate; }  // not retained

  // The Qt menu (a QMenu *).
  void *platformMenu() const { return menu_qt_; }

protected:
  ~NSMenu() override;

private:
  void closed();
  void didEndTracking();
  NSString *title_ = nullptr;
  std::vector<NSMenuItem *> items_;
  bool poppedUp_ = false;       // shown by popUpMenuPositioningItem and not closed yet (retains the menu)
  NSView *shownFor_ = nullptr;  // retained while the menu shows
  void *menu_qt_ = nullptr;  // QMenu, owned
  NSMenuDelegate *delegate_ = nullptr;
};
