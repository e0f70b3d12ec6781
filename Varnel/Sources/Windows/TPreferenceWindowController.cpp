/*
 * Builds the preferences window in code and keeps its controls in step with the stored
 * preferences. openPreferences makes the single controller: its constructor lays out the panes,
 * then awakeFromNib fills the controls. Plain controls store their values through update, which
 * finds the key in tables of controls and keys; those with further effects have handlers of their
 * own. The list of applications is not cached, so the table reads it from the user defaults at
 * each request. Closing the window notifies the docks and gives up the controller.
 */
#include "Windows/TPreferenceWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSColorList.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/LSInfo.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "Application.h"
#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "NSFormRows.h"
#include "App/Globals.h"
#include "NSStringFileObjectUtilities.h"
#include "App/TAppController.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"

// Set while the preferences window is open. openPreferences takes a value here to mean that the
// window exists and needs no building.
TPreferenceWindowController *PreferenceController = nullptr;

namespace {

constexpr CGFloat kWidth = 560;
constexpr CGFloat kPaneHeight = 420;  // every pane's height; its controls start at its top
constexpr CGFloat kMargin = 20;
constexpr CGFloat kLabelWidth = 200;
constexpr CGFloat kRow = 26;
constexpr CGFloat kPopUpWidth = 200;
constexpr CGFloat kPaneButtonsHeight = 30;
constexpr CGFloat kExtraHeight = 110;  // window height beyond the selected pane's controls
// The order is the pane index shared by the segments, panes_ and the toggle methods, and
// buildControls fills the panes by the same numbers.
const char *const kPaneTitles[] = {"General", "Options", "Defaults", "Hiding", "Vururere"};

TPreferenceHandler *DockPreferences() { return TApplication::Prefs(); }

// The preferences window: Escape closes it, as Control-W does (it holds
// no button that Escape would answer).
class TPreferencesWindow : public NSWindow {
 public:
  TPreferencesWindow()
      : NSWindow(NSMakeRect(240, 160, kWidth, kPaneHeight + kExtraHeight),
                 NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, NSBackingStoreBuffered, false) {}
  void keyDown(NSEvent *event) override {
    constexpr NSEventModifierFlags kHeld = NSEventModifierFlagCommand | NSEventModifierFlagOption |
                                           NSEventModifierFlagControl | NSEventModifierFlagShift;
    // Escape with Command, Option, Control or Shift held is left to the base class. performClose
    // takes the same way as a click on the close button.
    if (event->keyCode() == kEscapeKeyCode && (event->modifierFlags() & kHeld) == 0) return performClose(nullptr);
    NSWindow::keyDown(event);
  }
};

using Self = TPreferenceWindowController;

// The form of a pane, from its top down.
NSFormRows Pane(NSView *pane) {
  // The rows start at 420 - 20 = 400, counted from the pane's bottom, and are 560 - 2 * 20 = 520
  // wide.
  return NSFormRows(pane, kPaneHeight - kMargin,
                    {.left = kMargin, .width = kWidth - 2 * kMargin, .labelWidth = kLabelWidth, .rowHeight = kRow,
                     .labelDrop = 5, .spacing = 4, .textViewLabels = true});
}

NSInteger SelectedTag(NSPopUpButton *button) {
  // With nothing selected the result is 0, the same as for an item tagged 0.
  NSMenuItem *item = button->selectedItem();
  return item ? item->tag() : 0;
}

// Goes through the common runtime base so that dynamic_cast can check the real type: a null sender
// or one of another kind gives null, not a wrong pointer.
template <class Control>
Control *SenderAs(NSObject *sender) {
  return sender ? dynamic_cast<Control *>(static_cast<CFRuntimeBase *>(sender)) : nullptr;
}

// Whether a chosen file can stand for an application: a desktop entry, or
// an executable regular file.
bool IsApplicationFile(NSString *path) {
  const std::string bytes = path->fileSystemRepresentation();
  struct stat info {};
  // Directories can carry the execute permission too, so anything but a regular file is turned
  // down first, as is a path whose status cannot be read.
  if (CFFileGetStatus(bytes, info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The length test keeps the subtraction from wrapping below zero. "/a.desktop" has 10
  // characters, so the comparison starts at index 2. A desktop entry passes without being
  // executable.
  if (bytes.size() > 8 && bytes.compare(bytes.size() - 8, 8, ".desktop") == 0) return true;
  return NSFileManager::defaultManager()->isExecutableFileAtPath(path);
}

}  // namespace

// The check boxes and sliders that show and write one preference each.
struct TPreferenceWindowController::ControlTables {
  // Pointers to members let one constant table serve whichever controller walks it, as this->*box.
  // awakeFromNib reads through the tables and update writes through them, so a new plain check box
  // needs its row here and update as its action.
  struct CheckBox {
    NSButton *Self::*box;
    const char *key;
  };
  // "showDesktopFiles" is listed so that it is loaded with the rest and stored by update(nullptr);
  // a click on its box goes to showDesktopFilesChanged instead.
  static constexpr CheckBox kCheckBoxes[] = {
      {&Self::autoHidingButton, "autoHiding"},
      {&Self::showHidingAnimationButton, "showHidingAnimation"},
      {&Self::mouseHoverAutoHideButton, "mouseHoverAutoHide"},
      {&Self::snapToGridButton, "snapToGrid"},
      {&Self::showDocumentPreviewsButton, "showDocumentPreviews"},
      {&Self::disableDockAnimationsButton, "disableDockAnimations"},
      {&Self::basicDockColorPaletteButton, "basicDockColorPalette"},
      {&Self::showDockInfoButtonButton, "showDockInfoButton"},
      {&Self::sortProcessDockByNameButton, "sortProcessDockByName"},
      {&Self::showPersistentTagsButton, "showPersistentTags"},
      {&Self::usePreviewIconForDesktopButton, "usePreviewIconForDesktop"},
      {&Self::showDesktopFilesButton, "showDesktopFiles"},
      {&Self::deleteDesktopFilesButton, "deleteDesktopFiles"},
  };
  struct Slider {
    NSSlider *Self::*slider;
    const char *key;
  };
  // The tab opacity is here for the same reason: moving its slider calls tabOpacityChanged, not
  // update.
  static constexpr Slider kSliders[] = {
      {&Self::magnificationSlider, "magnification"},
      {&Self::minimumHidingOpacitySlider, "minimumHidingOpacity"},
      {&Self::autoHideDelaySlider, "autoHideDelay"},
      {&Self::tabOpacitySlider, "tabOpacity"},
  };
};


// ---- Making and showing ----

void TPreferenceWindowController::openPreferences() {
  // A second request brings the open window forward and does not read the preferences again.
  if (PreferenceController) {
    PreferenceController->window()->makeKeyAndOrderFront(nullptr);
    return;
  }
  NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
  NSWindow *window = new TPreferencesWindow();
  window->setTitle(NSSTR("Varnel Preferences"));
  // The controller holds the window, so closing must not release it as well.
  window->setReleasedWhenClosed(false);
  PreferenceController = new TPreferenceWindowController(window);
  // The controller has its own reference now, which keeps the local pointer valid for the steps
  // below.
  window->release();
  // Comes before the placement, because selecting the first pane changes the window's height.
  PreferenceController->awakeFromNib();
  // Docks stand above ordinary windows and reserve no room: a window placed
  // near the top came up with its title bar under a top dock. Panes keep
  // the top edge it gets.
  TDock::PlaceWindowClearOfDocks(window);
  PreferenceController->showWindow(nullptr);
}

TPreferenceWindowController::TPreferenceWindowController(NSWindow *window) : NSWindowController(window) {
  window->setDelegate(this);
  // awakeFromNib uses the controls without testing them for null, so they must exist once the
  // constructor is done.
  buildControls();
}

TPreferenceWindowController::~TPreferenceWindowController() {
  if (window()) window()->setDelegate(nullptr);
  // The table may outlive the controller in a window that others hold; it must not ask for rows
  // any more.
  if (applicationsTableView) applicationsTableView->setDataSource(nullptr);
  // The comparison leaves a newer controller in place.
  if (PreferenceController == this) PreferenceController = nullptr;
}

// The panes lie on top of one another, all hidden until selectPane shows one. The segmented
// control, the panes and the table are released after being added, since the view they join holds
// them; the pointers kept here do not own them.
void TPreferenceWindowController::buildControls() {
  NSView *content = window()->contentView();
  const NSRect bounds = content->frame();
  paneButtons = new NSSegmentedControl(
      NSMakeRect(kMargin, bounds.size.height - kPaneButtonsHeight - 10, kWidth - 2 * kMargin, kPaneButtonsHeight));
  // This 5, the ones in the two loops and the limit in paneChosen all follow the length of
  // kPaneTitles, so another pane means changing each of them.
  paneButtons->setSegmentCount(5);
  for (NSInteger i = 0; i < 5; ++i) paneButtons->setLabelForSegment(NSString::stringWithUTF8String(kPaneTitles[i]), i);
  paneButtons->setTarget(this);
  paneButtons->setAction(SEL(&Self::paneChosen, "paneChosen:"));
  content->addSubview(paneButtons);
  paneButtons->release();
  for (int i = 0; i < 5; ++i) {
    auto *pane = new NSView(NSMakeRect(0, 0, kWidth, kPaneHeight));
    pane->setHidden(true);
    content->addSubview(pane);
    pane->release();
    panes_.push_back(pane);
  }
  // The action of controls that just store a value. It needs no separate method for each, because
  // update compares the sender with the tables.
  const SEL update(&Self::update, "update:");

  NSFormRows general = Pane(panes_[0]);
  autoHidingButton = general.checkBox("Hide the docks when the pointer leaves them", update, this);
  showHidingAnimationButton = general.checkBox("Fade the docks out slowly", update, this);
  minimumHidingOpacitySlider = general.slider("Opacity of hidden docks:", 0, 1, update, this);
  mouseHoverAutoHideButton = general.checkBox("Show hidden docks when the pointer rests on them", update, this);
  showPersistentTagsButton = general.checkBox("Name the items of hidden side docks while they show", update, this);
  autoHideDelaySlider = general.slider("Delay before docks hide:", 0, 3, update, this);
  magnificationSlider = general.slider("Magnification:", 0, 1, update, this);

  NSFormRows options = Pane(panes_[1]);
  snapToGridButton = options.checkBox("Snap docks and tabs to the grid", update, this);
  showDocumentPreviewsButton = options.checkBox("Show previews of documents", update, this);
  disableDockAnimationsButton = options.checkBox("Switch dock animations off", update, this);
  showDockInfoButtonButton = options.checkBox("Show the dock's edit button", update, this);
  sortProcessDockByNameButton = options.checkBox("Sort running applications by name", update, this);
  // Tag -1 stands for following the system and is not stored itself; 0 and 1 go into
  // "popoverAppearance" as they are.
  popoverStyleButton = options.popUp("Popovers:", {{"Follow the system", -1}, {"Light", 0}, {"Dark", 1}},
                                     SEL(&Self::popoverStyleChanged, "popoverStyleChanged:"), this, kPopUpWidth);
  // The range starts at 0.1, so this slider cannot make the tabs wholly transparent.
  tabOpacitySlider = options.slider("Opacity of dock tabs:", 0.1, 1,
                                    SEL(&Self::tabOpacityChanged, "tabOpacityChanged:"), this);
  // Each tag is the size itself: choosing "13" stores 13.
  tabFontSizeButton = options.popUp("Size of tab titles:", {{"10", 10}, {"11", 11}, {"12", 12}, {"13", 13},
                                                            {"14", 14}, {"16", 16}},
                                    SEL(&Self::tabFontSizeChanged, "tabFontSizeChanged:"), this, kPopUpWidth);

  NSFormRows defaults = Pane(panes_[2]);
  // This menu and the theme menu start empty and without an action. fillColorMenu and
  // updateThemeMenu supply the items, which bring their own action and target.
  colorButton = defaults.popUp("Colour of new docks:", {}, SEL(), nullptr, kPopUpWidth);
  basicDockColorPaletteButton =
      defaults.checkBox("Offer the basic colours", SEL(&Self::update, "update:"), this);
  themeButton = defaults.popUp("Theme of new docks:", {}, SEL(), nullptr, kPopUpWidth);
  // The tags 1 and 3 are the very values kept in "openingFilesAction", so the menu can be set from
  // the preference by tag.
  openingFilesButton = defaults.popUp("Folders open:", {{"In their browser", 1}, {"In the file manager", 3}},
                                      update, this, kPopUpWidth);

  NSFormRows hiding = Pane(panes_[3]);
  auto *scroll = hiding.wide(new NSScrollView(), 260);
  applicationsTableView = new NSTableView(NSMakeRect(0, 0, kWidth - 2 * kMargin, 260));
  auto *column = new NSTableColumn(NSSTR("application"));
  column->setTitle(NSSTR("The docks hide in front of"));
  // The column is 560 - 2 * 20 - 20 = 500 wide, 20 less than the table.
  column->setWidth(kWidth - 2 * kMargin - 20);
  applicationsTableView->addTableColumn(column);
  column->release();
  applicationsTableView->setDataSource(this);
  scroll->setHasVerticalScroller(true);
  scroll->setDocumentView(applicationsTableView);
  applicationsTableView->release();
  hiding.add(NSFormRows::Button("+", SEL(&Self::addApplication, "addApplication:"), this), hiding.frame(0, 40));
  hiding.add(NSFormRows::Button("-", SEL(&Self::removeApplication, "removeApplication:"), this), hiding.frame(44, 40));

  NSFormRows desktops = Pane(panes_[4]);
  usePreviewIconForDesktopButton = desktops.checkBox("Show a desktop's picture on its folder", update, this);
  // Has its own action because it also governs the check box below it.
  showDesktopFilesButton = desktops.checkBox("Show the desktop's own files",
                                             SEL(&Self::showDesktopFilesChanged, "showDesktopFilesChanged:"), this);
  deleteDesktopFilesButton = desktops.checkBox("Delete the desktop's own files with it", update, this);
}

// Reads preferences and writes none. It needs the controls from buildControls, and openPreferences
// calls it once for each new controller.
void TPreferenceWindowController::awakeFromNib() {
  TPreferenceHandler *prefs = DockPreferences();
  for (const ControlTables::CheckBox &check : ControlTables::kCheckBoxes)
    NSButtonUtilities::setChecked(this->*check.box, prefs->GetBooleanValue(check.key));
  for (const ControlTables::Slider &slider : ControlTables::kSliders)
    (this->*slider.slider)->setFloatValue(prefs->GetFloatValue(slider.key));
  // Asks whether a size was stored at all, so that a missing one shows as 11.
  tabFontSizeButton->selectItemWithTag(prefs->ContainsValue("titleFontSize") ? prefs->GetIntegerValue("titleFontSize")
                                                                             : 11);
  openingFilesButton->selectItemWithTag(prefs->GetIntegerValue("openingFilesAction"));
  // Reads the check box that the first loop has just set, so it must stay after that loop.
  deleteDesktopFilesButton->setEnabled(NSButtonUtilities::checkedState(showDesktopFilesButton));
  // Popover style.
  popoverStyleButton->selectItemWithTag(prefs->GetBooleanValue("systemPopoverStyle")
                                            ? -1
                                            : prefs->GetIntegerValue("popoverAppearance"));
  fillColorMenu();
  togglePaneGeneral(nullptr);
  updateThemeMenu();
}

// Rebuilds the whole menu from the palette in use, then looks for the stored colour in it. Called
// at the start and again from update when the palette is switched.
void TPreferenceWindowController::fillColorMenu() {
  TPreferenceHandler *prefs = DockPreferences();
  NSColorList *list =
      NSColorList::colorListNamed(NSSTR(prefs->GetBooleanValue("basicDockColorPalette") ? "Apple" : "Crayons"));
  NSMenu *menu = Globals::DefaultColorMenu(list, false, SEL(&Self::colorChanged, "colorChanged:"), this);
  colorButton->setMenu(menu);
  // Clears the selection first, so a stored colour that this palette lacks shows as no choice and
  // not as the first item.
  colorButton->selectItemAtIndex(-1);
  const ATSURGBAlphaColor stored = prefs->GetColorValue("defaultDockColor");
  for (NSInteger i = 0; i < colorButton->numberOfItems(); ++i) {
    auto *color = dynamic_cast<NSColor *>(colorButton->itemAtIndex(i)->representedObject());
    // All four components must be equal, opacity included. The loop does not stop at a match, so
    // among equal colours the last one stays selected.
    if (color && color->redComponent() == stored.red && color->greenComponent() == stored.green &&
        color->blueComponent() == stored.blue && color->alphaComponent() == stored.alpha)
      colorButton->selectItemAtIndex(i);
  }
}

// ---- Panes ----

void TPreferenceWindowController::togglePaneGeneral(NSObject *) { selectPane(0); }
void TPreferenceWindowController::togglePaneOptions(NSObject *) { selectPane(1); }
void TPreferenceWindowController::togglePaneDefaults(NSObject *) { selectPane(2); }
void TPreferenceWindowController::togglePaneHiding(NSObject *) { selectPane(3); }
void TPreferenceWindowController::togglePaneDesktops(NSObject *) { selectPane(4); }

void TPreferenceWindowController::paneChosen(NSObject *) {
  const NSInteger segment = paneButtons->selectedSegment();
  // A value outside 0 to 4, such as -1 for no segment, is ignored, since selectPane leads to an
  // unchecked index into panes_.
  if (segment >= 0 && segment < 5) selectPane(segment);
}

void TPreferenceWindowController::selectPane(NSInteger index) {
  selectedPane_ = index;
  // The toggle methods arrive here without a click on a segment, so the segment is set in either
  // case.
  paneButtons->setSelectedSegment(index);
  for (size_t i = 0; i < panes_.size(); ++i) panes_[i]->setHidden(NSInteger(i) != index);
  tabViewDidSelectTabViewItem();
}

// Fits the window's height to the selected pane while its top edge stays in place. The lowest
// control decides: if it sits at y 250 in the 420 high pane, the content is 420 - 250 = 170 and
// the window becomes 170 + 110 = 280 high. A pane without controls counts as 0.
void TPreferenceWindowController::tabViewDidSelectTabViewItem() {
  NSView *pane = panes_[size_t(selectedPane_)];
  CGFloat content = 0;
  for (NSObject *object : *pane->subviews())
    content = std::max(content, kPaneHeight - static_cast<NSView *>(object)->frame().origin.y);
  NSRect frame = window()->frame();
  const CGFloat height = content + kExtraHeight;
  // The origin is the bottom left corner, so it moves against the change in height. Shrinking from
  // 530 to 280 raises y by 250, which leaves the top where it was.
  frame.origin.y -= height - frame.size.height;
  frame.size.height = height;
  window()->setFrame(frame, true);
  // The pane buttons and the pane hang from the top of the content.
  const CGFloat top = window()->contentView()->frame().size.height;
  paneButtons->setFrameOrigin(NSMakePoint(kMargin, top - kPaneButtonsHeight - 10));
  // The pane keeps its full height and its unused lower part falls below the window. With a
  // content height of 260, its y is 260 - 30 - 20 - 420 = -210.
  pane->setFrameOrigin(NSMakePoint(0, top - kPaneButtonsHeight - 20 - kPaneHeight));
}

// ---- Applications in which the docks hide ----

NSArray *TPreferenceWindowController::applications() const {
  // Entries that are not strings are left out, so a table row is a position in this filtered list,
  // not in the stored one. Adding and removing start from the filtered list and store it whole,
  // which also drops such entries from the preference. With nothing stored the result is an empty
  // list, not null.
  NSArray *stored = NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications"));
  NSMutableArray *list = NSMutableArray::array();
  if (!stored) return list;
  for (NSObject *entry : *stored) {
    if (entry && entry->isKindOfClass<NSString>()) {
      list->addObject(entry);
    } else {
      diagnostics::Warning(std::string("an entry of \"hideApplications\" is no path and is left out: ") +
           (entry ? entry->description()->UTF8String() : "null"));
    }
  }
  return list;
}

NSInteger TPreferenceWindowController::numberOfRowsInTableView(NSTableView *) {
  return NSInteger(applications()->count());
}

NSObject *TPreferenceWindowController::tableViewObjectValueForTableColumnRow(NSTableView *, NSTableColumn *,
                                                                             NSInteger row) {
  // An application whose file is gone keeps its row, marked "(not found)", so that it can still be
  // selected and removed.
  const ApplicationRow shown = applicationRow(row);
  return NSStringFromStdString(shown.missing ? shown.title + "  (not found)" : shown.title);
}

// A row outside the list gives an untouched ApplicationRow, which applicationIcon recognises by
// its empty path. The list may have changed since the table last counted its rows, so the range is
// checked here.
TPreferenceWindowController::ApplicationRow TPreferenceWindowController::applicationRow(NSInteger row) const {
  NSArray *list = applications();
  ApplicationRow shown;
  if (row < 0 || NSUInteger(row) >= list->count()) return shown;
  auto *path = static_cast<NSString *>(list->objectAtIndex(NSUInteger(row)));
  shown.path = path->UTF8String();
  NSFileManager *files = NSFileManager::defaultManager();
  shown.missing = !files->fileExistsAtPath(path);
  // The last part of the path is the title unless a display name is found; a missing file is not
  // asked for one.
  NSString *name = path->lastPathComponent();
  CFStringRef display = nullptr;
  if (!shown.missing) {
    NSURL *url = NSURL::fileURLWithPath(path);
    if (url && LSCopyDisplayNameForURL(static_cast<CFURLRef>(url->cfType()), &display) == noErr && display)
      name = NSString::fromCF(display);
  }
  // The text is copied into the row before display is released, since name may still depend on it.
  // The display name comes from a Copy function, so the reference is released here.
  shown.title = name ? name->UTF8String() : "";
  if (display) CFRelease(display);
  return shown;
}

NSImage *TPreferenceWindowController::tableViewImageForTableColumnRow(NSTableView *, NSTableColumn *,
                                                                     NSInteger row) {
  return applicationIcon(row);
}

NSImage *TPreferenceWindowController::applicationIcon(NSInteger row) const {
  const ApplicationRow shown = applicationRow(row);
  if (shown.path.empty()) return nullptr;
  NSString *path = NSString::stringWithUTF8String(shown.path.c_str());
  // A missing file, or one that yields no icon, falls through to the system's icon for unknown
  // objects.
  if (!shown.missing)
    if (NSImage *icon = NSStringFileObjectUtilities::fileImage(path, NSTableView::kCellImageSide)) return icon;
  NSImage *unknown = NSImageUtilities::imageWithSystemIcon(kUnknownFSObjectIcon);
  return unknown ? static_cast<NSImage *>(unknown->autorelease()) : nullptr;
}

void TPreferenceWindowController::addApplication(NSObject *) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(true);
  panel->setPrompt(NSSTR("Add"));
  panel->setTitle(NSSTR("Add Applications"));
  if (panel->runModal() != NSModalResponseOK) return;
  // Works on a copy and stores it once after the loop. A file that is turned down gets a warning
  // and does not stop the others from being added.
  NSMutableArray *list = NSMutableArray::arrayWithArray(applications());
  bool added = false;
  for (NSObject *object : *panel->URLs()) {
    NSString *path = static_cast<NSURL *>(object)->path();
    if (!path) continue;
    if (!IsApplicationFile(path)) {
      diagnostics::Warning(std::string("not an application (a desktop entry or an executable file): ") +
                           path->UTF8String());
      continue;
    }
    list->addObject(path);
    added = true;
  }
  // If no file was accepted, the preference is not written and the table is not reloaded.
  if (added) applicationsChanged(list);
}

void TPreferenceWindowController::removeApplication(NSObject *) {
  const NSInteger row = applicationsTableView->selectedRow();
  NSMutableArray *list = NSMutableArray::arrayWithArray(applications());
  // The row is checked against the list as it is stored now, and -1 for no selection ends here
  // too.
  if (row < 0 || NSUInteger(row) >= list->count()) return;
  list->removeObjectAtIndex(NSUInteger(row));
  applicationsChanged(list);
}

// The write comes first: the table reads its rows back from the defaults, so reloading any earlier
// would show the old list.
void TPreferenceWindowController::applicationsChanged(NSArray *list) {
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObjectForKey(list, NSSTR("hideApplications"));
  defaults->synchronize();
  applicationsTableView->reloadData();
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->UpdateWorkspaceState();
}

// ---- Controls with code ----

void TPreferenceWindowController::colorChanged(NSObject *sender) {
  auto *item = SenderAs<NSMenuItem>(sender);
  auto *color = item ? dynamic_cast<NSColor *>(item->representedObject()) : nullptr;
  // A sender that is no menu item, or an item without a colour, leaves the preference as it was.
  if (!color) return;
  DockPreferences()->SetColorValue("defaultDockColor",
                                   ATSURGBAlphaColor{float(color->redComponent()), float(color->greenComponent()),
                                                     float(color->blueComponent()), float(color->alphaComponent())});
}

// Lists the standard themes by name and selects the stored default. Without a theme list the menu
// stays empty.
void TPreferenceWindowController::updateThemeMenu() {
  themeButton->removeAllItems();
  const ShortString current = DockPreferences()->GetStringValue("defaultDockTheme");
  NSMenuItem *selected = nullptr;
  TObjectArray *themes = TTheme::Standard();
  for (CFIndex i = 0; themes && i < themes->Count(); ++i) {
    auto *theme = dynamic_cast<TTheme *>(themes->GetObjectValue(i));
    if (!theme) continue;
    NSString *name = NSStringFromStdString(theme->GetName().str());
    themeButton->addItemWithTitle(name);
    // The item just added is the last one; it is fetched to receive its action and target.
    NSMenuItem *item = themeButton->itemAtIndex(themeButton->numberOfItems() - 1);
    item->setAction(SEL(&Self::themeChanged, "themeChanged:"));
    item->setTarget(this);
    item->setRepresentedObject(name);
    if (theme->GetName() == current) selected = item;
  }
  // selected is still null if the stored theme is not in the list, and the menu then shows no
  // choice.
  themeButton->selectItem(selected);
}

void TPreferenceWindowController::themeChanged(NSObject *sender) {
  auto *item = SenderAs<NSMenuItem>(sender);
  if (!item || !item->title()) return;
  // The title is the theme's name as updateThemeMenu set it, so the stored text can be matched
  // against the themes the next time the menu is filled.
  DockPreferences()->SetStringValue("defaultDockTheme", ShortString(item->title()->UTF8String()));
}

void TPreferenceWindowController::popoverStyleChanged(NSObject *) {
  TPreferenceHandler *prefs = DockPreferences();
  const NSInteger tag = SelectedTag(popoverStyleButton);
  if (tag == -1) {
    prefs->SetBooleanValue("systemPopoverStyle", true);
    // The system's present look is stored too, 1 for dark and 0 for light, so "popoverAppearance"
    // holds a usable value in this mode as well.
    prefs->SetIntegerValue("popoverAppearance", NSApplicationUtilities::isInterfaceStyleDark() ? 1 : 0);
  } else {
    prefs->SetBooleanValue("systemPopoverStyle", false);
    prefs->SetIntegerValue("popoverAppearance", int32_t(tag));
  }
}

void TPreferenceWindowController::showDesktopFilesChanged(NSObject *) {
  TPreferenceHandler *prefs = DockPreferences();
  const bool shown = NSButtonUtilities::checkedState(showDesktopFilesButton);
  prefs->SetBooleanValue("showDesktopFiles", shown);
  // Not showing the files forces their deletion on and locks its check box. Showing them again
  // unlocks the box but leaves it checked until the user clears it.
  if (!shown) {
    prefs->SetBooleanValue("deleteDesktopFiles", true);
    NSButtonUtilities::setChecked(deleteDesktopFilesButton, true);
  }
  deleteDesktopFilesButton->setEnabled(shown);
}

void TPreferenceWindowController::tabOpacityChanged(NSObject *) {
  DockPreferences()->SetFloatValue("tabOpacity", tabOpacitySlider->floatValue());
  // Posted after the value is stored, so that whoever handles it reads the new opacity.
  TResponder::PostNotification(CFSTR("TPreferences.dockAppearancesChanged"), nullptr);
}

void TPreferenceWindowController::tabFontSizeChanged(NSObject *) {
  DockPreferences()->SetIntegerValue("titleFontSize", int32_t(SelectedTag(tabFontSizeButton)));
  // The size is stored first here too, for the same reason.
  TResponder::PostNotification(CFSTR("TPreferences.dockAppearancesChanged"), nullptr);
}

// Stores the preference of the control that sent the action. A null sender stores every control in
// the two tables and the folder menu, but not the popover style, the title size, the colour or the
// theme.
void TPreferenceWindowController::update(NSObject *sender) {
  TPreferenceHandler *prefs = DockPreferences();
  // Taken before the loop writes, so that the comparison further down can tell whether this call
  // switched the palette and the colour menu needs new items.
  const bool palette = prefs->GetBooleanValue("basicDockColorPalette");
  for (const ControlTables::CheckBox &check : ControlTables::kCheckBoxes)
    if (!sender || sender == static_cast<NSObject *>(this->*check.box))
      prefs->SetBooleanValue(check.key, NSButtonUtilities::checkedState(this->*check.box));
  for (const ControlTables::Slider &slider : ControlTables::kSliders)
    if (!sender || sender == static_cast<NSObject *>(this->*slider.slider))
      prefs->SetFloatValue(slider.key, (this->*slider.slider)->floatValue());
  if (!sender || sender == static_cast<NSObject *>(openingFilesButton))
    prefs->SetIntegerValue("openingFilesAction", int32_t(SelectedTag(openingFilesButton)));
  if (palette != prefs->GetBooleanValue("basicDockColorPalette")) fillColorMenu();
  // Hiding switched on or off takes effect at once, as from the status menu.
  if (sender && sender == static_cast<NSObject *>(autoHidingButton)) {
    // Without an application object, or with a delegate of another type, the preference is stored
    // and nothing more happens.
    if (auto *app = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr) {
      // Switching hiding off fades the docks in, because they may be hidden at that moment.
      if (prefs->GetBooleanValue("autoHiding"))
        app->trackDockHiding();
      else
        app->fadeIn(nullptr);
    }
  }
}

// ---- Closing ----

void TPreferenceWindowController::windowWillClose(NSNotification *notification) {
  // A notice about another window must not end this controller.
  if (!notification || notification->object() != window()) return;
  if (TScreenProtocol *screen = TScreenProtocol::SharedScreen()) screen->UpdateWorkspaceState();
  Globals::DockModified();
  // The controller goes with its window; a later request makes a new one.
  if (PreferenceController != this) return;
  // Cleared before the autorelease, so a repeated notice stops at the test above and gives up no
  // second reference.
  PreferenceController = nullptr;
  // The window is still in the middle of closing and has this controller as its delegate, so the
  // reference is dropped later, not at once.
  autorelease();
}
