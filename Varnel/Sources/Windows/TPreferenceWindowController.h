#pragma once

// The dock program's preferences window, laid out in code: a row of pane
// buttons above five panes (General, Options, Defaults, Hiding, Vururere).
// Plain controls write their preference at once; the default colour and
// theme, the popover style, the list of applications in which the docks
// hide and the desktop-files options have their own actions. Changes of the
// dock tabs' look are announced as "TPreferences.dockAppearancesChanged".

#include <AppKit/NSTableView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWindowController.h>

#include <string>
#include <vector>

class NSArray;
class NSButton;
class NSImage;
class NSPopUpButton;
class NSSegmentedControl;
class NSSlider;
class NSView;

// Reaches the window's controls and rows for its tests (defined with them).
class TPreferenceWindowControllerTestAccess;

class TPreferenceWindowController : public NSWindowController,
                                    public NSWindowDelegate,
                                    public NSTableViewDataSource {
 public:
  // Brings the open window to the front, or makes and shows it.
  static void openPreferences();

  void awakeFromNib();

  // Panes: the sender (the pane row or nothing) and the tab it selects.
  void togglePaneGeneral(NSObject *sender);
  void togglePaneOptions(NSObject *sender);
  void togglePaneDefaults(NSObject *sender);
  void togglePaneHiding(NSObject *sender);
  void togglePaneDesktops(NSObject *sender);
  void paneChosen(NSObject *sender);
  // Fits the window to the selected pane's controls, its top edge fixed.
  void tabViewDidSelectTabViewItem();

  // The list of applications in which the docks hide.
  NSArray *applications() const;  // autoreleased
  NSInteger numberOfRowsInTableView(NSTableView *tableView) override;
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override;
  NSImage *tableViewImageForTableColumnRow(NSTableView *, NSTableColumn *, NSInteger row) override;
  void addApplication(NSObject *sender);
  void removeApplication(NSObject *sender);

  void colorChanged(NSObject *sender);
  void themeChanged(NSObject *sender);
  void popoverStyleChanged(NSObject *sender);
  void showDesktopFilesChanged(NSObject *sender);
  void tabOpacityChanged(NSObject *sender);
  void tabFontSizeChanged(NSObject *sender);
  // Writes the plain controls' preferences.
  void update(NSObject *sender);
  void updateThemeMenu();

  void windowWillClose(NSNotification *notification) override;

 protected:
  explicit TPreferenceWindowController(NSWindow *window);
  ~TPreferenceWindowController() override;

 private:
  friend class TPreferenceWindowControllerTestAccess;

  // What a row shows: the application's display name and icon when its file
  // exists, else the path's last component and the generic icon of a file
  // that cannot be found.
  struct ApplicationRow {
    std::string path;
    std::string title;
    bool missing = false;
  };
  ApplicationRow applicationRow(NSInteger row) const;
  // The application's icon at the cell's size; the 'unfs' icon for one
  // that is gone or shows none. Autoreleased; nullptr for no row.
  NSImage *applicationIcon(NSInteger row) const;

  // The controls.
  NSSegmentedControl *paneButtons = nullptr;
  NSTableView *applicationsTableView = nullptr;
  NSPopUpButton *colorButton = nullptr;
  NSPopUpButton *themeButton = nullptr;
  NSPopUpButton *popoverStyleButton = nullptr;
  NSButton *showDesktopFilesButton = nullptr;
  NSButton *deleteDesktopFilesButton = nullptr;
  NSPopUpButton *openingFilesButton = nullptr;
  NSButton *autoHidingButton = nullptr;
  NSButton *showHidingAnimationButton = nullptr;
  NSButton *mouseHoverAutoHideButton = nullptr;
  NSButton *snapToGridButton = nullptr;
  NSButton *showDocumentPreviewsButton = nullptr;
  NSButton *disableDockAnimationsButton = nullptr;
  NSButton *basicDockColorPaletteButton = nullptr;
  NSButton *showDockInfoButtonButton = nullptr;
  NSButton *sortProcessDockByNameButton = nullptr;
  NSButton *showPersistentTagsButton = nullptr;
  NSButton *usePreviewIconForDesktopButton = nullptr;
  NSSlider *magnificationSlider = nullptr;
  NSSlider *minimumHidingOpacitySlider = nullptr;
  NSSlider *autoHideDelaySlider = nullptr;
  NSSlider *tabOpacitySlider = nullptr;
  NSPopUpButton *tabFontSizeButton = nullptr;

  struct ControlTables;  // the controls that show and write one preference each
  void buildControls();
  void selectPane(NSInteger index);
  void applicationsChanged(NSArray *list);
  void fillColorMenu();

  std::vector<NSView *> panes_;  // subviews of the content view
  NSInteger selectedPane_ = -1;
};

// The one open preferences window, nil when none.
extern TPreferenceWindowController *PreferenceController;
