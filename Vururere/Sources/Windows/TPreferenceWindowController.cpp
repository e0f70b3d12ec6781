/*
 * Builds the preferences window in code and keeps its controls and the stored preferences in step.
 * openPreferences makes a controller whose constructor lays out the controls, then awakeFromNib
 * fills them and the window is shown; this order matters, because update would otherwise store the
 * controls' blank starting values. Most controls send update, which writes a whole batch at once,
 * while those with side effects have handlers of their own. PreferenceController holds the one
 * live instance and lets go of it in windowWillClose. The rows for shortcut, data folder and
 * status item exist only when the program has a shared desktop list.
 */
#include "TPreferenceWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <string>

#include "Application.h"
#include "CFUtilities.h"
#include "CocoaViewUtilities.h"
#include "DesktopList.h"
#include "NSFormRows.h"
#include "Globals.h"
#include "SandboxUtilities.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"

// Holds the reference that openPreferences creates with new. windowWillClose gives it up, and the
// destructor clears the pointer if it still names the dying object.
TPreferenceWindowController *PreferenceController = nullptr;
// Kept outside the controller so that it survives the window: the next preferences window passes
// it back when the shortcut changes.
int32_t ApplicationHotKeyID = 0;

namespace {

constexpr CGFloat kWidth = 800;
constexpr CGFloat kHeight = 500;
constexpr CGFloat kMargin = 20;
// Three margins surround two columns: (800 - 3 * 20) / 2 = 370. The left column runs from 20 to
// 390 and the right one from 410 to 780, which leaves 20 at the window's edge.
constexpr CGFloat kColumn = (kWidth - 3 * kMargin) / 2;
constexpr CGFloat kLabelWidth = 170;
constexpr CGFloat kRow = 26;
constexpr CGFloat kPopUpWidth = 180;

TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

// The form of one of the window's two columns, from the top down.
NSFormRows Column(NSView *content, CGFloat left) {
  // Rows start one margin below the top edge, at 500 - 20 = 480, because y grows upwards in the
  // content view.
  return NSFormRows(content, kHeight - kMargin,
                    {.left = left, .width = kColumn, .labelWidth = kLabelWidth, .rowHeight = kRow, .labelDrop = 5,
                     .spacing = 4, .textViewLabels = true});
}

// Gives 0 when nothing is selected. In the stack and container menus 0 is also a real choice, so a
// caller can't tell the two apart there.
NSInteger SelectedTag(NSPopUpButton *button) {
  NSMenuItem *item = button->selectedItem();
  return item ? item->tag() : 0;
}

void SelectTag(NSPopUpButton *button, int32_t tag) { button->selectItemWithTag(tag); }

// The check boxes and the preferences they show and write.
struct CheckBoxPreference {
  // A pointer to member instead of a button, so one constant table works for whichever controller
  // is current; it is resolved with this->*box.
  NSButton *TPreferenceWindowController::*box;
  const char *key;
};
// awakeFromNib and update both walk this table, so a new check box needs a member, a row in
// buildControls and an entry here. The loops don't test for null, so a box listed here must be
// created before buildControls can return early. The keys name stored values: renaming one loses
// what was saved under it.
const CheckBoxPreference kCheckBoxes[] = {
    {&TPreferenceWindowController::folderMoveAnimationsButton, "FolderMoveAnimations"},
    {&TPreferenceWindowController::showContextualHelpTagsButton, "ShowContextualHelpTags"},
    {&TPreferenceWindowController::showFinderLabelsInGroupImagesButton, "ShowFinderLabelsInGroupImages"},
    {&TPreferenceWindowController::showGroupItemCountButton, "ShowGroupItemCount"},
    {&TPreferenceWindowController::fadeObjectAnimationsButton, "FadeObjectAnimations"},
    {&TPreferenceWindowController::showHideApplicationBadgeButton, "ShowHideApplicationBadge"},
    {&TPreferenceWindowController::showFoldersAsStacksButton, "ShowFoldersAsStacksButton"},
    {&TPreferenceWindowController::openStacksInFinderButton, "OpenStacksInFinderButton"},
    {&TPreferenceWindowController::rememberUniqueItemPositionsButton, "UniqueObjectFramesForDisplayID"},
    // Shown, so written back too.
    {&TPreferenceWindowController::defaultSnapToGridButton, "DefaultSnapToGrid"},
};

}  // namespace

// ---- Making and showing ----

void TPreferenceWindowController::openPreferences() {
  if (PreferenceController) {
    PreferenceController->window()->makeKeyAndOrderFront(nullptr);
    return;
  }
  // The style has no resizing flag, so the fixed frames worked out from kWidth and kHeight stay
  // right.
  auto *window = new NSWindow(NSMakeRect(200, 120, kWidth, kHeight),
                              NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, NSBackingStoreBuffered, false);
  window->setTitle(NSSTR("Preferences"));
  // The controller owns the window, so closing must not release it a second time.
  window->setReleasedWhenClosed(false);
  PreferenceController = new TPreferenceWindowController(window);
  // Drops the reference from new; the window controller holds its own.
  window->release();
  // No interface file is loaded, so this is called by hand. It has to follow the constructor,
  // which creates the controls it fills.
  PreferenceController->awakeFromNib();
  PreferenceController->showWindow(nullptr);
}

TPreferenceWindowController::TPreferenceWindowController(NSWindow *window) : NSWindowController(window) {
  window->setDelegate(this);
  buildControls();
}

// Window and shortcut field don't own their delegate and may outlive this object, so both are told
// to forget it. PreferenceController is cleared only if it still points here, since after a close
// it is null or may already name a newer controller.
TPreferenceWindowController::~TPreferenceWindowController() {
  if (window()) window()->setDelegate(nullptr);
  if (activationShortcutField) activationShortcutField->setDelegate(nullptr);
  if (PreferenceController == this) PreferenceController = nullptr;
}

// Each rows call places its control below the previous one, so the order of the calls is the order
// on screen. The tag given to a menu item is the number that gets stored, so changing a tag
// changes the meaning of saved preferences.
void TPreferenceWindowController::buildControls() {
  using Self = TPreferenceWindowController;
  // Shared by the controls that need nothing beyond having their value stored.
  const SEL update(static_cast<void (Self::*)(NSObject *)>(&Self::update), "update:");
  NSFormRows rows = Column(window()->contentView(), kMargin);
  rows.skip(8);
  rows.heading("Objects");
  folderMoveAnimationsButton = rows.checkBox("Animate moves into folders", update, this);
  showContextualHelpTagsButton = rows.checkBox("Show help tags", update, this);
  showFinderLabelsInGroupImagesButton = rows.checkBox("Show label colours in group pictures", update, this);
  // Has an action of its own because a change must also be announced to the rest of the program.
  showGroupItemCountButton =
      rows.checkBox("Show the number of items in groups", SEL(&Self::groupDisplayChanged, "groupDisplayChanged:"),
                    this);
  fadeObjectAnimationsButton = rows.checkBox("Fade objects in and out", update, this);
  showHideApplicationBadgeButton = rows.checkBox("Show the hide badge on applications", update, this);
  showFoldersAsStacksButton = rows.checkBox("Offer folders as stacks", update, this);
  openStacksInFinderButton = rows.checkBox("Open stacks in the file manager", update, this);
  rememberUniqueItemPositionsButton = rows.checkBox("Remember positions for each display", update, this);
  stackDisplayButton = rows.popUp("Stacks:", {{"Pile", 0}, {"Nested", 1}, {"Grid", 2}},
                                  SEL(&Self::stackDisplayChanged, "stackDisplayChanged:"), this, kPopUpWidth);
  containerStyleButton = rows.popUp(
      "Containers:",
      {{"Outlined", 0}, {"Rounded, bordered", 1}, {"Square, bordered", 2}, {"Rounded", 3}, {"Square", 4}, {"Flat", 5}},
      SEL(&Self::containerStyleChanged, "containerStyleChanged:"), this, kPopUpWidth);
  springLoadedFolderDelaySlider = rows.slider("Spring-loaded folder delay:", 0.0, 3.0, update, this);
  // The slider moves through fractions but the preference is an integer; update cuts the fraction
  // off, so 57.8 is stored as 57.
  maximumDesktopObjectsSlider = rows.slider("Most objects on a desktop:", 10, 500, update, this);
  objectAnimationDurationSlider = rows.slider("Object animation time:", 0.0, 1.0, update, this);
  desktopTransitionDurationSlider = rows.slider("Desktop transition time:", 0.0, 1.0, update, this);

  NSFormRows right = Column(window()->contentView(), 2 * kMargin + kColumn);
  right.skip(8);
  right.heading("New desktops");
  // In the size and spacing menus the tag is the value itself, so picking "48" stores 48 with no
  // table in between.
  defaultIconSizeButton = right.popUp("Icon size:", {{"32", 32}, {"48", 48}, {"64", 64}, {"96", 96}, {"128", 128}},
                                      update, this, kPopUpWidth);
  defaultGridSpacingButton = right.popUp(
      "Grid spacing:", {{"16", 16}, {"32", 32}, {"64", 64}, {"96", 96}, {"128", 128}}, update, this, kPopUpWidth);
  defaultTextSizeButton =
      right.popUp("Text size:", {{"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"16", 16}}, update, this,
                  kPopUpWidth);
  // These tags start at 1, so the 0 that SelectedTag gives for no selection is never mistaken for
  // a position.
  defaultLabelPositionButton =
      right.popUp("Titles:", {{"Below icons", 1}, {"Beside icons", 2}}, update, this, kPopUpWidth);
  defaultSnapToGridButton = right.checkBox("Snap to grid", update, this);
  defaultContainerSizeButton =
      right.popUp("Container size:", {{"8", 8}, {"16", 16}, {"24", 24}, {"32", 32}}, update, this, kPopUpWidth);

  // The program's own window: its activation key, the folder of its list of
  // desktops and its tray icon. As the dock's agent it has none of them.
  if (!TDesktopList::sharedList()) return;
  // The members set from here on stay null when there is no desktop list. awakeFromNib tests
  // activationShortcutField to stand for the whole group, so keep these controls together.
  right.skip(8);
  right.heading("Program");
  activationShortcutField = right.row("Activation shortcut:", new NSKeyComboField(), 180);
  // The field reports through keyComboFieldDidChange and not through an action.
  activationShortcutField->setDelegate(this);
  right.row("Data folder:", NSFormRows::Button("Choose...", SEL(&Self::chooseDataFolder, "chooseDataFolder:"), this),
            120);
  dataFolderLocationField = right.wide(new NSTextView());
  dataFolderLocationField->setEditable(false);
  // One menu carries two independent settings. Tags 1 to 3 belong to visibility, 10 and 11 to the
  // view mode, and 100 and 101 are headings of the two groups.
  desktopStatusItemKindButton = right.popUp(
      "Status item:",
      {{"Show", 100}, {"Always", 1}, {"With a desktop", 2}, {"Never", 3}, {"Look", 101}, {"Icon", 10},
       {"Icon and title", 11}},
      SEL(&Self::desktopStatusItemChanged, "desktopStatusItemChanged:"), this, kPopUpWidth);
}

void TPreferenceWindowController::awakeFromNib() {
  TPreferenceHandler *prefs = Prefs();
  for (const CheckBoxPreference &check : kCheckBoxes) {
    NSButtonUtilities::setChecked(this->*check.box, prefs->GetBooleanValue(check.key));
  }
  // The stored number is looked up as a tag, not as a position in the menu.
  SelectTag(stackDisplayButton, prefs->GetIntegerValue("StackedImageKind"));
  SelectTag(containerStyleButton, prefs->GetIntegerValue("ContainerStyle"));
  springLoadedFolderDelaySlider->setFloatValue(prefs->GetFloatValue("SpringLoadedFolderDelay"));
  maximumDesktopObjectsSlider->setDoubleValue(prefs->GetIntegerValue("MaximumDesktopObjects"));
  objectAnimationDurationSlider->setFloatValue(prefs->GetFloatValue("ObjectAnimationDuration"));
  desktopTransitionDurationSlider->setFloatValue(prefs->GetFloatValue("DesktopTransitionDuration"));
  SelectTag(defaultIconSizeButton, prefs->GetIntegerValue("DefaultIconSize"));
  SelectTag(defaultGridSpacingButton, prefs->GetIntegerValue("DefaultGridSpacing"));
  SelectTag(defaultTextSizeButton, prefs->GetIntegerValue("DefaultTextSize"));
  SelectTag(defaultLabelPositionButton, prefs->GetIntegerValue("DefaultLabelPosition"));
  SelectTag(defaultContainerSizeButton, prefs->GetIntegerValue("DefaultContainerSize"));
  // Without the program rows the remaining controls are null, and the code below would use them.
  if (!activationShortcutField) return;
  dataFolderLocationField->setString(dataFolderPath()->stringByAbbreviatingWithTildeInPath());
  updateStatusItemButton();
  if (CFPropertyListRef combination = prefs->GetTypeValue("ActivationKey")) {
    NSObject *value = NSBridgeObject(combination);
    // A property list can be of any type, so the class is checked before the cast. The fetched
    // value is owned here and is released whether or not it was a dictionary.
    if (value->isKindOfClass<NSDictionary>()) activationShortcutField->setKeyCombo(static_cast<NSDictionary *>(value));
    value->release();
  }
}

// ---- Writing the preferences ----

void TPreferenceWindowController::update(NSObject *) {
  // Ignores which control sent the action and writes the whole batch, which is why windowWillClose
  // can call it with a null sender. Container style, shortcut, data folder and status item are
  // left to their own handlers.
  TPreferenceHandler *prefs = Prefs();
  for (const CheckBoxPreference &check : kCheckBoxes) {
    prefs->SetBooleanValue(check.key, NSButtonUtilities::checkedState(this->*check.box));
  }
  prefs->SetFloatValue("SpringLoadedFolderDelay", springLoadedFolderDelaySlider->floatValue());
  prefs->SetIntegerValue("MaximumDesktopObjects", int32_t(maximumDesktopObjectsSlider->doubleValue()));
  prefs->SetFloatValue("ObjectAnimationDuration", objectAnimationDurationSlider->floatValue());
  prefs->SetFloatValue("DesktopTransitionDuration", desktopTransitionDurationSlider->floatValue());
  // Stored here without a notification; stackDisplayChanged is what tells the rest of the program.
  prefs->SetIntegerValue("StackedImageKind", int32_t(SelectedTag(stackDisplayButton)));
  prefs->SetIntegerValue("DefaultIconSize", int32_t(SelectedTag(defaultIconSizeButton)));
  prefs->SetIntegerValue("DefaultGridSpacing", int32_t(SelectedTag(defaultGridSpacingButton)));
  prefs->SetIntegerValue("DefaultTextSize", int32_t(SelectedTag(defaultTextSizeButton)));
  prefs->SetIntegerValue("DefaultLabelPosition", int32_t(SelectedTag(defaultLabelPositionButton)));
  prefs->SetIntegerValue("DefaultContainerSize", int32_t(SelectedTag(defaultContainerSizeButton)));
}

void TPreferenceWindowController::updateDesktop(NSObject *sender) { update(sender); }

void TPreferenceWindowController::groupDisplayChanged(NSObject *) {
  // Stored before the notification goes out, so an observer that reads the preference gets the new
  // value. The two handlers below keep the same order.
  Prefs()->SetBooleanValue("ShowGroupItemCount", NSButtonUtilities::checkedState(showGroupItemCountButton));
  TResponder::PostNotification(CFSTR("TPreferenceWindowController.GroupDisplayChanged"), nullptr);
}

void TPreferenceWindowController::stackDisplayChanged(NSObject *) {
  Prefs()->SetIntegerValue("StackedImageKind", int32_t(SelectedTag(stackDisplayButton)));
  TResponder::PostNotification(CFSTR("TPreferenceWindowController.StackStyleChanged"), nullptr);
}

void TPreferenceWindowController::containerStyleChanged(NSObject *sender) {
  // Takes the value from the sender if it is a pop-up button, and otherwise, or for a null sender,
  // from the window's own container menu.
  auto *button = dynamic_cast<NSPopUpButton *>(static_cast<CFRuntimeBase *>(sender));
  Prefs()->SetIntegerValue("ContainerStyle", int32_t(SelectedTag(button ? button : containerStyleButton)));
  TResponder::PostNotification(CFSTR("TPreferenceWindowController.ContainerStyleChanged"), nullptr);
}

void TPreferenceWindowController::keyComboFieldDidChange(NSKeyComboField *field) {
  NSDictionary *combination = field->keyCombo();
  // The old id goes in and the new one replaces it. A result of 0 means no hot key is registered,
  // and then the preference is removed, so a combination is saved only if it was registered.
  ApplicationHotKeyID = Globals::UpdateGlobalHotKey(ApplicationHotKeyID, combination);
  if (ApplicationHotKeyID != 0) {
    Prefs()->SetTypeValue("ActivationKey", combination->cf());
  } else {
    Prefs()->RemoveValue("ActivationKey");
  }
}

// ---- Data folder and status item ----

NSString *TPreferenceWindowController::dataFolderPath() const {
  TPreferenceHandler *prefs = Prefs();
  // Asks whether the key exists, not what it holds, so the library folder is used only while no
  // location has been stored.
  if (prefs->ContainsValue("DataFolderLocation")) {
    return NSString::stringWithUTF8String(prefs->GetStringValue("DataFolderLocation").str().c_str());
  }
  return NSApplicationUtilities::libraryFolder();
}

void TPreferenceWindowController::chooseDataFolder(NSObject *) {
  NSURL *chosen = Globals::ChooseFolder();
  // No folder was chosen, so the preference, the field and the list stay as they are.
  if (!chosen) return;
  NSString *path = chosen->path();
  // A sandboxed program needs a bookmark to reach a folder picked by the user in later runs.
  // Access starts here, before the list below reads the folder.
  SandboxUtilities::StartAccessingBookmark(path, "DataFolderBookmark");
  Prefs()->SetStringValue("DataFolderLocation", ShortString(path->UTF8String()));
  // Reads the path back through dataFolderPath, so the field shows what was stored.
  dataFolderLocationField->setString(dataFolderPath()->stringByAbbreviatingWithTildeInPath());
  // The stand-alone desktop list reloads from the new folder; as the dock's
  // agent the program keeps no list.
  if (TDesktopList *list = TDesktopList::sharedList()) {
    // The location is already stored at this point; unloading first keeps desktops of the old
    // folder from mixing with those of the new one.
    list->unload();
    list->reload();
  }
}

void TPreferenceWindowController::desktopStatusItemChanged(NSObject *) {
  TPreferenceHandler *prefs = Prefs();
  // The tag tells which of the two settings was picked: 1 and 2 are stored as they are, while 10
  // and 11 become view modes 0 and 1. Picking a heading stores nothing.
  switch (SelectedTag(desktopStatusItemKindButton)) {
    case 1:
      prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemVisibility", 1);
      break;
    case 2:
      prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemVisibility", 2);
      break;
    case 10:
      prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemViewMode", 0);
      break;
    case 11:
      prefs->SetIntegerValue("kPreferenceKeyDesktopStatusItemViewMode", 1);
      break;
    default:
      break;
  }
  // The click left the pop-up on the picked item, so selection and ticks are rebuilt from the
  // preferences. With visibility 2, picking "Icon and title" stores mode 1; the pop-up then goes
  // back to "With a desktop", with ticks on tags 2 and 11.
  updateStatusItemButton();
}

void TPreferenceWindowController::updateStatusItemButton() {
  NSMenu *menu = desktopStatusItemKindButton->menu();
  // The closed pop-up can show one item, and that is the visibility, not the view mode.
  desktopStatusItemKindButton->selectItemWithTag(Prefs()->GetIntegerValue("kPreferenceKeyDesktopStatusItemVisibility"));
  for (NSInteger heading : {100, 101}) {
    if (NSMenuItem *item = menu->itemWithTag(heading)) {
      // A heading is a label for its group and not a choice, so it gets neither target nor action.
      item->setTarget(nullptr);
      item->setAction(SEL());
    }
  }
  // Selecting an item marks just one, while this menu needs a tick in each group, so the ticks are
  // set by hand after the selection. A tag the menu lacks is passed over.
  auto check = [&](NSInteger tag, bool on) {
    if (NSMenuItem *item = menu->itemWithTag(tag)) NSMenuItemUtilities::setChecked(item, on);
  };
  TPreferenceHandler *prefs = Prefs();
  switch (prefs->GetIntegerValue("kPreferenceKeyDesktopStatusItemVisibility")) {
    case 1:
      check(1, true), check(2, false), check(3, false);
      break;
    case 2:
      check(1, false), check(2, true), check(3, false);
      break;
    default:
      break;
  }
  // The item's tag is the stored mode plus 10.
  switch (prefs->GetIntegerValue("kPreferenceKeyDesktopStatusItemViewMode")) {
    case 0:
      check(10, true), check(11, false);
      break;
    case 1:
      check(10, false), check(11, true);
      break;
    default:
      break;
  }
}

void TPreferenceWindowController::windowWillClose(NSNotification *notification) {
  // Ignores a missing notification and one that concerns another window.
  if (!notification || notification->object() != window()) return;
  // Must run while the controls are still alive, so it comes before the controller lets go of
  // itself.
  update(nullptr);
  // The controller goes with its window: a later request makes a new one
  // instead of showing one that is on its way out, and a second close of the
  // same window finds no controller to let go of again.
  if (PreferenceController != this) return;
  PreferenceController = nullptr;
  // Gives up the reference from openPreferences. It is deferred because the closing window is
  // still calling into this object.
  autorelease();
}
