// The shared colour panel: one non-modal colour dialog with an alpha channel.
// While it is continuous every change the user makes is sent to its target
// at once (its action, with the panel as sender); closing it asks its
// delegate first.
#pragma once

#include <AppKit/NSControl.h>
#include <Foundation/NSObject.h>

#include <optional>

class NSColor;
class NSColorPanel;

enum : NSUInteger { NSColorPanelAllModesMask = ~NSUInteger(0) };

class NSColorPanelDelegate {
public:
  virtual ~NSColorPanelDelegate() = default;
  // windowShouldClose: false keeps the panel open.
  virtual std::optional<bool> windowShouldClose(NSColorPanel *panel) {
    (void)panel;
    return std::nullopt;
  }
};

class NSColorPanel : public NSObject {
public:
  // The one panel of the process, made on first use (not retained).
  static NSColorPanel *sharedColorPanel();
  static bool sharedColorPanelExists();
  // The pickers offered; the dialog has one of its own whatever the mask.
  static void setPickerMask(NSUInteger mask) { pickerMask() = mask; }
  static NSUInteger &pickerMask();

  void setContinuous(bool flag) { continuous_ = flag; }
  bool isContinuous() const { return continuous_; }
  void setShowsAlpha(bool flag);
  bool showsAlpha() const { return showsAlpha_; }
  // Autoreleased.
  NSColor *color() const;
  void setColor(const NSColor *color);
  void setTarget(NSObject *target) { target_ = target; }  // not retained
  NSObject *target() const { return target_; }
  void setAction(const SEL &action) { action_ = action; }
  const SEL &action() const { return action_; }
  void setDelegate(NSColorPanelDelegate *delegate) { delegate_ = delegate; }  // not retained
  NSColorPanelDelegate *delegate() const { return delegate_; }

  void orderFront(NSObject *sender);
  bool isVisible() const;
  // Closes as the close button does: the delegate may keep it open.
  void performClose(NSObject *sender);

  // What the dialog reports: the user changed the colour. A continuous panel
  // sends it to the target at once, another one when it closes.
  void userChangedColor(const NSColor *color);

protected:
  NSColorPanel();
  ~NSColorPanel() override;

private:
  friend class NSColorPanelTestAccess;
  bool continuous_ = false;
  bool showsAlpha_ = false;
  NSColor *color_ = nullptr;  // retained
  NSObject *target_ = nullptr;
  SEL action_;
  bool changedUnsent_ = false;
  NSColorPanelDelegate *delegate_ = nullptr;
  struct Dialog;
  Dialog *dialog_ = nullptr;  // owned
};
