#pragma once

// The query editor of a smart group: a name fragment, a kind of file and a
// list of extensions. The query is written into the group, and the group
// gathers its files again, when the editor goes away (its window closed), not
// while the user types. The editor holds its group weakly: a group deleted
// while the editor is open is left alone.

#include <AppKit/NSTextField.h>
#include <AppKit/NSViewController.h>

#include "TObjectUnit.h"

class NSPopUpButton;
class NSView;
class NSWindow;
class NSTokenField;
class TSmartGroupObject;

class TSmartGroupInfoController : public NSViewController, public NSTextFieldDelegate {
 public:
  // initWithGroup: (owned by the caller).
  explicit TSmartGroupInfoController(TSmartGroupObject *group);
  // The editor in a titled utility panel "Edit Smart Group", one level above
  // the view's window and centred on the screen; the panel (autoreleased)
  // keeps the editor until it closes.
  static NSWindow *showInPanel(NSViewController *editor, NSView *positioningView);

  // Nil once the group is gone.
  TSmartGroupObject *group() const;
  NSTextField *nameField() { return (view(), nameField_); }
  NSPopUpButton *kindButton() { return (view(), kindButton_); }
  NSTokenField *extensionsField() { return (view(), extensionsField_); }

  // Closes the editor's window, which applies the query.
  void done(NSObject *sender);
  // Another kind than 0 empties the extensions.
  void kindChanged(NSObject *sender);
  // Typing extensions selects kind 0.
  void controlTextDidChange(NSNotification *notification) override;
  // Extensions select kind 0; they can be typed only while kind 0 is selected.
  void update();

 protected:
  ~TSmartGroupInfoController() override;
  void loadView() override;

 private:
  void awakeFromNib();
  NSInteger SelectedKind() const;

  TWeak<TSmartGroupObject> group_;
  NSTextField *nameField_ = nullptr;
  NSPopUpButton *kindButton_ = nullptr;
  NSTokenField *extensionsField_ = nullptr;
};
