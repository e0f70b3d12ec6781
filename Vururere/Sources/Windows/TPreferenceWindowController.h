#pragma once

// The preferences window of the desktop program, laid out in code: check
// boxes, sliders and pop-up menus for the typed preferences, the activation
// shortcut, the data folder and the status item. Every change is written to
// the preferences at once; closing the window writes all controls once more.

#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

#include <cstdint>

class NSButton;
class NSPopUpButton;
class NSSlider;
class NSTextView;

class TPreferenceWindowController : public NSWindowController,
                                    public NSWindowDelegate,
                                    public NSKeyComboFieldDelegate {
 public:
  // Brings the open window to the front, or makes and shows it.
  static void openPreferences();

  // Fills every control from its preference.
  void awakeFromNib();
  // Writes every control back.
  void update(NSObject *sender);
  void updateDesktop(NSObject *sender);
  void groupDisplayChanged(NSObject *sender);
  void stackDisplayChanged(NSObject *sender);
  void containerStyleChanged(NSObject *sender);
  void chooseDataFolder(NSObject *sender);
  void desktopStatusItemChanged(NSObject *sender);
  void updateStatusItemButton();
  // "DataFolderLocation" when set, else the program's library folder.
  NSString *dataFolderPath() const;

  void keyComboFieldDidChange(NSKeyComboField *field) override;
  void windowWillClose(NSNotification *notification) override;

  // The controls, for the window's own tests.
  NSButton *folderMoveAnimationsButton = nullptr;
  NSButton *showContextualHelpTagsButton = nullptr;
  NSButton *showFinderLabelsInGroupImagesButton = nullptr;
  NSButton *showGroupItemCountButton = nullptr;
  NSButton *fadeObjectAnimationsButton = nullptr;
  NSButton *showHideApplicationBadgeButton = nullptr;
  NSButton *showFoldersAsStacksButton = nullptr;
  NSButton *openStacksInFinderButton = nullptr;
  NSButton *rememberUniqueItemPositionsButton = nullptr;
  NSPopUpButton *stackDisplayButton = nullptr;
  NSPopUpButton *containerStyleButton = nullptr;
  NSSlider *springLoadedFolderDelaySlider = nullptr;
  NSSlider *maximumDesktopObjectsSlider = nullptr;
  NSSlider *objectAnimationDurationSlider = nullptr;
  NSSlider *desktopTransitionDurationSlider = nullptr;
  NSPopUpButton *defaultIconSizeButton = nullptr;
  NSPopUpButton *defaultGridSpacingButton = nullptr;
  NSPopUpButton *defaultTextSizeButton = nullptr;
  NSPopUpButton *defaultLabelPositionButton = nullptr;
  NSButton *defaultSnapToGridButton = nullptr;
  NSPopUpButton *defaultContainerSizeButton = nullptr;
  NSKeyComboField *activationShortcutField = nullptr;
  NSTextView *dataFolderLocationField = nullptr;
  NSPopUpButton *desktopStatusItemKindButton = nullptr;

 protected:
  explicit TPreferenceWindowController(NSWindow *window);
  ~TPreferenceWindowController() override;

 private:
  void buildControls();
};

// The one open preferences window, nil when none.
extern TPreferenceWindowController *PreferenceController;
// The registered activation hot key's id, 0 when none.
extern int32_t ApplicationHotKeyID;
