#pragma once

// The name-conflict window: asks, item by item, what to do with dropped items
// whose names exist in the destination folder (replace, keep both, merge,
// skip, don't replace, stop; optionally for all remaining items) and, when it
// closes, hands the answers to the replace action. Not modal: it shows at
// creation and frees itself once closed.

#include <CoreGraphics/CoreGraphics.h>

#include <vector>

#include "TApplicationUtilityWindowController.h"
#include "TArrayUnit.h"
#include "TResponderUnit.h"

class NSArray;
class NSButton;
class NSImageView;
class NSMutableArray;
class NSString;
class NSTextField;

// The answers, handed to the replace action by reference and valid only
// during that call.
struct ReplaceFileInfo {
  TTypeArray *replaceFiles = nullptr;
  TTypeArray *duplicateFiles = nullptr;
  TTypeArray *mergeDirectories = nullptr;
  TTypeArray *addFiles = nullptr;  // empty, never nil
  CGPoint dropLocation{};
};

class TReplaceWindowController : public TApplicationUtilityWindowController {
 public:
  // The window for the items in conflict (paths) with the destination folder:
  // "ReplaceFolder" for one folder, "ReplaceFile" for one other item,
  // "ReplaceAdvanced" for several. Shown at once; it frees itself when closed.
  static TReplaceWindowController *CreateWithSources(NSArray *sources, NSString *destination);
  // The interface chosen for these sources.
  static const char *InterfaceNameForSources(NSArray *sources);

  void awakeFromNib();
  void showWindow(NSObject *sender) override;
  void windowWillClose(NSNotification *notification) override;

  void setAddFiles(NSArray *paths);
  void setReplaceAction(const ResponderActionInfo &action) { replaceAction = action; }
  const ResponderActionInfo &getReplaceAction() const { return replaceAction; }
  void setDropLocation(CGPoint point) { dropLocation = point; }
  void setAllowMerging(bool flag);

  void replace(NSObject *sender);
  void keepBoth(NSObject *sender);
  void merge(NSObject *sender);
  void skip(NSObject *sender);
  void dontReplace(NSObject *sender);
  void stop(NSObject *sender);

  NSString *currentSource() const;
  // True when the folder's namesake in the destination holds the same names,
  // or when either cannot be listed: nothing to merge then.
  bool compareDirectoriesForDifferences(NSString *source) const;

  // Outlets; a button the interface does not have is nil.
  NSImageView *imageView = nullptr;
  NSTextField *messageField = nullptr;
  NSButton *applyAllButton = nullptr;
  NSButton *dontReplaceButton = nullptr;
  NSButton *keepBothButton = nullptr;
  NSButton *mergeButton = nullptr;
  NSButton *skipButton = nullptr;

 protected:
  TReplaceWindowController(NSWindow *window, const char *interface, NSArray *sources, NSString *destination);
  ~TReplaceWindowController() override;

 private:
  void advanceFile();
  void updateMergeButtonState();
  void layoutButtons();
  void performReplaceAction();
  bool applyToAll() const;
  void record(NSMutableArray *answers);

  NSArray *sources = nullptr;
  ResponderActionInfo replaceAction;
  int32_t currentIndex = -1;
  NSString *messageFormat = nullptr;
  NSMutableArray *replaceFiles = nullptr;
  NSMutableArray *duplicateFiles = nullptr;
  NSMutableArray *mergeDirectories = nullptr;
  NSArray *addFiles = nullptr;
  CGPoint dropLocation{};
  NSString *destination = nullptr;
  bool allowMerging = false;
  bool shown = false;
  bool closing = false;
  std::vector<NSButton *> buttons;  // from the right edge leftwards
};
