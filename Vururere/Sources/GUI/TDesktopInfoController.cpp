/*
 * Runs the panel that edits one desktop: its title, hot key, picture, icon layout, switches and
 * size. An opener creates the controller, loadView builds the controls, and loadDesktop copies the
 * desktop's settings into them and lists the controller as open. Title, hot key, size, volumes and
 * picture have actions of their own; updateDesktop writes the remaining settings, plus title and
 * hot key again, and the destructor runs it a last time. While loadDesktop fills the controls,
 * writing_ holds back the actions that would write half-loaded values. A chosen picture arrives
 * later, through a callback that consults the open list before it touches the controller.
 */
#include "TDesktopInfoController.h"
#include "TDesktopInfoControllerInternal.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>
#include <QuickLook/QLThumbnailImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "Globals.h"
#include "DesktopList.h"
#include "NSFormRows.h"
#include "NSManagedWindowController.h"
#include "NSObjectWrapper.h"
#include "NSStringFileObjectUtilities.h"
#include "SandboxUtilities.h"
#include "SCCanvasView.h"
#include "TEventHandlerUnit.h"
#include "TPreferencesUnit.h"
#include "UBubblePopupWindow.h"
#include "UDesktop.h"
#include "UtilityPanel.h"
#include "UFileSystemObject.h"

namespace {

// Text sizes offered, and the label positions (tags are the desktop's values).
constexpr int32_t kTextSizes[] = {9, 10, 11, 12, 13, 14, 16, 18};
struct Choice {
  const char *title;
  int32_t tag;
};
// The tags go to SetLabelPosition as they are and come back through selectItemWithTag. Zero must
// stay unused here, because SelectedTag returns it when nothing is selected.
constexpr Choice kLabelPositions[] = {{"Below the icon", 1}, {"Beside the icon", 2}};

constexpr CGFloat kMargin = 16;
constexpr CGFloat kLabelWidth = 100;
// The height from one row to the next: loadView splits it into a 24 point row and 6 points of
// spacing, and shortens the whole view by it when the hot key row is left out.
constexpr CGFloat kRow = 30;

// Controllers that have loaded a desktop, not retained. loadDesktop adds a controller once and the
// destructor takes it out, so finding an address here tells late callbacks that the controller
// still exists.
std::vector<TDesktopInfoController *> &OpenControllers() {
  static std::vector<TDesktopInfoController *> controllers;
  return controllers;
}

// Two missing combinations count as the same, and a missing one differs from a present one;
// isEqual is reached with both present.
bool SameCombination(const NSDictionary *a, const NSDictionary *b) {
  if (!a || !b) return a == b;
  return a->isEqual(b);
}

// The tag of the selected item, or 0 when there is no button or no selection. updateDesktop reads
// 0 as "no choice" and leaves the setting alone.
NSInteger SelectedTag(NSPopUpButton *button) {
  NSMenuItem *item = button ? button->selectedItem() : nullptr;
  return item ? item->tag() : 0;
}

bool IsOn(NSButton *button) { return button && button->state() == NSControlStateValueOn; }

NSControlStateValue State(bool on) { return on ? NSControlStateValueOn : NSControlStateValueOff; }

}  // namespace

// ---- The clickable picture ----

void NSClickableImageView::mouseDown(NSEvent *) {
  // The view passes itself as the sender. Until loadDesktop has set both target and action, a
  // click does nothing.
  if (target_ && !action_.isNull()) NSSendAction(action_, target_, this);
}

// ---- Opening ----

TDesktopInfoController *TDesktopInfoController::openWithDesktopAsWindow(TDesktop *desktop) {
  // Autoreleased, so the controller lives on past this call if the panel keeps it.
  auto *controller = new TDesktopInfoController();
  controller->autorelease();
  NSWindow *canvasWindow = desktop && desktop->GetScreenView() ? desktop->GetScreenView()->window() : nullptr;
  // The block captures the local variables by reference, so it has to run before
  // ShowInUtilityPanel returns.
  ShowInUtilityPanel(controller, "Edit Desktop", canvasWindow, [&] { controller->loadDesktop(desktop); });
  return controller;
}

TDesktopInfoController *TDesktopInfoController::openWithDesktopAsPopover(TDesktop *desktop, NSRect positioningRect,
                                                                         NSView *positioningView,
                                                                         int32_t preferredEdge) {
  // This reference is held until the desktop is loaded and is given up at the end; from then on
  // the controller's life depends on the popup.
  auto *controller = new TDesktopInfoController();
  controller->view();
  auto *popup = new NSBubblePopupWindow(controller);
  // A plain pointer: the popup is released below. Its presence also tells done and choosePicture
  // that they are dealing with a popup and not a panel.
  controller->popupWindow_ = popup;
  popup->setContentInset(NSMakeSize(-16, -16));
  popup->popupInViewAtRectPreferredEdge(positioningView, positioningRect, preferredEdge);
  popup->release();
  // Loaded after the popup is up, because loadDesktop gives the title field the keyboard only if
  // the field already has a window.
  controller->loadDesktop(desktop);
  controller->release();
  return controller;
}

// The open controller that shows this desktop, or nullptr. It is not retained for the caller.
TDesktopInfoController *TDesktopInfoController::openController(TDesktop *desktop) {
  for (TDesktopInfoController *controller : OpenControllers()) {
    if (controller->desktop() == desktop) return controller;
  }
  return nullptr;
}

TDesktopInfoController::~TDesktopInfoController() {
  // Goes first, because the picture observer's handler captures this controller and must not run
  // while it is being torn down.
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // Closing the panel applies what it shows, even without a button pressed.
  updateDesktop(nullptr);
  // Follows the last update. A picture check that ends after this no longer finds the controller
  // in the list and leaves it alone.
  std::erase(OpenControllers(), this);
  // Balances the retain in setDelegate. The cast is needed because the delegate interface is not
  // itself an NSObject type.
  if (delegate_) dynamic_cast<NSObject *>(delegate_)->release();
  // The fields may outlive the controller for a moment, for instance in an autorelease pool, and
  // must not call back into it.
  if (desktopNameField) desktopNameField->setDelegate(nullptr);
  if (hotKeyField) hotKeyField->setDelegate(nullptr);
}

// The new delegate is retained before the old one is released, so that setting the same delegate
// again cannot free it in between.
void TDesktopInfoController::setDelegate(TDesktopInfoDelegate *delegate) {
  if (auto *object = dynamic_cast<NSObject *>(delegate)) object->retain();
  if (delegate_) dynamic_cast<NSObject *>(delegate_)->release();
  delegate_ = delegate;
}

// ---- The controls ----

void TDesktopInfoController::loadView() {
  // A desktop's hot key opens it from the stand-alone list: without the
  // list (as the dock's agent) there is nothing for a key to open.
  const bool hotKey = TDesktopList::sharedList() != nullptr;
  // Without the hot key row the view is one row (30 points) shorter, so the rows below move up
  // without leaving a gap above the bottom buttons.
  auto *view = new NSView(NSMakeRect(0, 0, kWidth, kHeight - (hotKey ? 0 : kRow)));
  setView(view);
  view->release();
  // Rows of a label and its control from the top down; a row's controls
  // stand 3 points inside it.
  NSFormRows rows(view, view->frame().size.height - kMargin - 3,
                  {.left = kMargin, .width = kWidth - 2 * kMargin, .labelWidth = kLabelWidth, .labelGap = 6,
                   .rowHeight = kRow - 6, .labelHeight = kRow - 10, .labelDrop = 3, .spacing = 6});
  // Shared by the controls whose changes are applied together; the two size sliders get the other
  // selector, since a resize also tells the delegate.
  const SEL update(&TDesktopInfoController::updateDesktop, "updateDesktop:");
  const SEL size(&TDesktopInfoController::desktopSizeChanged, "desktopSizeChanged:");

  desktopNameField = rows.row("Title:", new NSTextField());
  desktopNameField->setDelegate(this);
  // Without a list hotKeyField is never made, so the other methods test it before use.
  if (hotKey) {
    hotKeyField = rows.row("Hot key:", new NSKeyComboField());
    hotKeyField->setDelegate(this);
  }

  // The picture, with what chooses one beside it.
  rows.skip(6);
  // The frame is taken before rows.next moves on; the picture and the controls beside it are all
  // placed relative to it.
  const NSRect pictureRow = rows.frame(kLabelWidth, 0, 70);
  rows.label("Picture:");
  rows.next(70);
  pictureImageView = rows.add(new NSClickableImageView(), NSMakeRect(NSMinX(pictureRow), NSMinY(pictureRow), 96, 64));
  // The picture is 96 wide, so 104 leaves a gap of 8 points; the controls take what remains of the
  // row.
  const CGFloat besideX = NSMinX(pictureRow) + 104, besideWidth = NSMaxX(pictureRow) - besideX;
  choosePictureButton =
      rows.add(NSFormRows::Button("Choose…", SEL(&TDesktopInfoController::choosePicture, "choosePicture:"), this),
               NSMakeRect(besideX, NSMinY(pictureRow) + 36, besideWidth, 28));
  systemDesktopButton =
      rows.add(NSFormRows::CheckBox("System picture",
                                    SEL(&TDesktopInfoController::systemDesktopChanged, "systemDesktopChanged:"), this),
               NSMakeRect(besideX, NSMinY(pictureRow) + 4, besideWidth, 24));
  // Takes the same place as the Choose button. loadDesktop shows one of the two and hides the
  // other.
  choosePicturePopupButton =
      rows.add(new NSPopUpButton(), NSMakeRect(besideX, NSMinY(pictureRow) + 36, besideWidth, 28));
  choosePicturePopupButton->setHidden(true);

  iconSizeSlider = rows.slider("Icon size:", 16, 128, update, this);
  gridSpacingSlider = rows.slider("Grid spacing:", 0, 128, update, this);
  textSizeButton = rows.row("Text size:", new NSPopUpButton());
  for (int32_t points : kTextSizes) {
    textSizeButton->addItemWithTitle(NSString::stringWithUTF8String((std::to_string(points) + " pt").c_str()));
    // The tag carries the size in points, so reading the choice back needs no parsing of the
    // title.
    textSizeButton->itemAtIndex(textSizeButton->numberOfItems() - 1)->setTag(points);
  }
  textSizeButton->setTarget(this);
  textSizeButton->setAction(update);
  labelPositionButton = rows.row("Labels:", new NSPopUpButton());
  for (const Choice &choice : kLabelPositions) {
    labelPositionButton->addItemWithTitle(NSString::stringWithUTF8String(choice.title));
    labelPositionButton->itemAtIndex(labelPositionButton->numberOfItems() - 1)->setTag(choice.tag);
  }
  labelPositionButton->setTarget(this);
  labelPositionButton->setAction(update);

  // Four switches in two columns.
  const NSRect first = rows.frame(kLabelWidth, 0, 20);
  rows.label("Show:");
  rows.next(20);
  // Taken after the first rows.next, so it lies one row below the first; the label stands beside
  // the first row alone.
  const NSRect second = rows.frame(kLabelWidth, 0, 20);
  rows.next(20);
  const CGFloat half = first.size.width / 2;
  auto check = [&](const char *title, NSRect row, CGFloat x, const SEL &action) {
    return rows.add(NSFormRows::CheckBox(title, action, this), NSMakeRect(NSMinX(row) + x, NSMinY(row), half, 22));
  };
  // These switches share updateDesktop, except for Volumes below, which updateDesktop does not
  // read and which has to apply itself.
  snapToGridButton = check("Snap to grid", first, 0, update);
  showHiddenFilesButton = check("Hidden files", first, half, update);
  showIconPreviewsButton = check("Icon previews", second, 0, update);
  showDevicesButton =
      check("Volumes", second, half, SEL(&TDesktopInfoController::showDevicesChanged, "showDevicesChanged:"));

  // The upper limits are provisional: loadDesktop replaces them with the visible size of the main
  // screen.
  desktopWidthSlider = rows.slider("Width:", 200, 2000, size, this);
  desktopHeightSlider = rows.slider("Height:", 150, 2000, size, this);
  // Along the bottom: the defaults on the left, closing on the right.
  makeDefaultButton =
      rows.add(NSFormRows::Button("Use as Defaults", SEL(&TDesktopInfoController::makeDefault, "makeDefault:"), this),
               NSMakeRect(kMargin, kMargin, 150, 28));
  doneButton = rows.add(NSFormRows::Button("Done", SEL(&TDesktopInfoController::done, "done:"), this),
                        NSMakeRect(kWidth - kMargin - 90, kMargin, 90, 28));
}

// Fills the controls from the desktop. It may be called again for another desktop: the open list
// takes the controller once, and the picture observer is replaced. With a null desktop the
// controls keep what they show, and the actions find no desktop to write to.
void TDesktopInfoController::loadDesktop(TDesktop *desktop) {
  view();
  desktop_ = desktop;
  if (!desktop) return;
  if (std::find(OpenControllers().begin(), OpenControllers().end(), this) == OpenControllers().end())
    OpenControllers().push_back(this);
  // From here until it is cleared, updateDesktop and the size, volumes and system picture actions
  // return at once. Otherwise an action sent while the controls are being set would write values
  // not yet loaded back to the desktop.
  writing_ = true;
  if (desktopNameField) {
    CFStringRef title = desktop->GetTitle();
    desktopNameField->setStringValue(title ? NSString::fromCF(title) : NSSTR(""));
  }
  if (hotKeyField) hotKeyField->setKeyCombo(desktop->GetHotKey());

  NSScreen *screen = NSScreen::mainScreen();
  // With no screen to ask, 2000 by 2000 matches the limits that loadView gave the sliders.
  const NSRect visible = screen ? screen->visibleFrame() : NSMakeRect(0, 0, 2000, 2000);
  const CGRect frame = desktop->GetFrame();
  // The limit never falls below the slider's minimum: a visible width of 180 gives 200, not a
  // range turned upside down. It is set before the value, so that the value is measured against
  // the new range.
  desktopWidthSlider->setMaxValue(std::max(visible.size.width, desktopWidthSlider->minValue()));
  desktopWidthSlider->setDoubleValue(frame.size.width);
  desktopHeightSlider->setMaxValue(std::max(visible.size.height, desktopHeightSlider->minValue()));
  desktopHeightSlider->setDoubleValue(frame.size.height);

  showPicture();
  // A picture still being read shows once it is.
  NSNotificationCenter *center = NSNotificationCenter::defaultCenter();
  // Removed before it is added, so that loading a second time does not leave two handlers
  // redrawing the picture.
  center->removeObserverNameObject(this, NSSTR("TDesktop.BackgroundImageChanged"), nullptr);
  center->addObserverHandlerNameObject(
      this,
      [this](NSNotification *n) {
        // The observer is registered for no particular object, so notices from other desktops
        // arrive too and are dropped here. The desktop is fetched anew because it may have gone
        // since it was loaded.
        if (TDesktop *shown = desktop_.Get(); shown && shown->IsObjectOf(n)) showPicture();
      },
      NSSTR("TDesktop.BackgroundImageChanged"), nullptr);
  pictureImageView->setTarget(this);
  pictureImageView->setAction(SEL(&TDesktopInfoController::choosePicture, "choosePicture:"));

  iconSizeSlider->setDoubleValue(std::trunc(desktop->GetIconSize().width));
  gridSpacingSlider->setDoubleValue(desktop->GetGridSpacing());
  snapToGridButton->setState(State(desktop->IsSnappingToGrid()));
  showHiddenFilesButton->setState(State(desktop->IsShowingHiddenFiles()));
  showIconPreviewsButton->setState(State(desktop->IsShowingIconPreviews()));
  showDevicesButton->setState(State(desktop->IsShowingDevices()));
  systemDesktopButton->setState(State(desktop->IsSharedDesktopImage()));
  // A size the menu does not offer is shown (and kept) as it is; a label
  // position it does not know selects nothing, so closing leaves it alone.
  if (!textSizeButton->selectItemWithTag(desktop->GetTextSize())) {
    textSizeButton->addItemWithTitle(NSStringFromStdString(std::to_string(desktop->GetTextSize()) + " pt"));
    // The tag has to be the real size: updateDesktop writes it back, and a tag of 0 would count as
    // no choice. A desktop at 15 points gains an item "15 pt" with tag 15.
    textSizeButton->itemAtIndex(textSizeButton->numberOfItems() - 1)->setTag(desktop->GetTextSize());
    textSizeButton->selectItemWithTag(desktop->GetTextSize());
  }
  if (!labelPositionButton->selectItemWithTag(desktop->GetLabelPosition())) labelPositionButton->selectItemAtIndex(-1);

  // Both conditions must hold. The open panel and the system picture box then give way to a menu
  // of the pictures in the two system folders.
  const bool sandboxed = TDesktopApplication::isUserAgent() && SandboxMode;
  choosePictureButton->setHidden(sandboxed);
  systemDesktopButton->setHidden(sandboxed);
  choosePicturePopupButton->setHidden(!sandboxed);
  if (sandboxed) {
    auto *menu = new NSMenu(NSSTR(""));
    DesktopInfo::BuildDesktopPictureMenu(DesktopInfo::SolidColorsFolder(), menu, this);
    menu->addItem(NSMenuItem::separatorItem());
    DesktopInfo::BuildDesktopPictureMenu(DesktopInfo::DesktopPicturesFolder(), menu, this);
    // The button keeps the menu, so the reference from new is dropped right after.
    choosePicturePopupButton->setMenu(menu);
    menu->release();
  }
  writing_ = false;
  if (desktopNameField && desktopNameField->window()) desktopNameField->window()->makeFirstResponder(desktopNameField);
}

// Shows the desktop's current background. With no desktop or no image yet, a null image clears the
// view, and the notification observed in loadDesktop calls this again once there is one.
void TDesktopInfoController::showPicture() {
  TDesktop *desktop = desktop_.Get();
  CGImageRef picture = desktop ? desktop->GetBackgroundImage() : nullptr;
  NSImage *image = picture ? new NSImage(picture, NSZeroSize) : nullptr;
  pictureImageView->setImage(image);
  if (image) image->release();
}

// Sends one of the delegate's messages, picked by member pointer, with the desktop's wrapper as
// argument. Nothing is sent when either the delegate or the desktop is missing.
void TDesktopInfoController::tellDelegate(bool (TDesktopInfoDelegate::*message)(NSObjectWrapper *)) {
  TDesktop *desktop = desktop_.Get();
  if (delegate_ && desktop) (delegate_->*message)(desktop->GetCocoaObject());
}

// ---- Actions ----

void TDesktopInfoController::controlTextDidChange(NSNotification *notification) {
  // The title is written at each edit, not on closing, and the delegate hears of it at once.
  // Notices from fields other than the title are ignored.
  TDesktop *desktop = desktop_.Get();
  if (!desktop || !notification || notification->object() != desktopNameField) return;
  desktop->SetTitle(desktopNameField->stringValue()->cf());
  desktop->SetDirty(true);
  tellDelegate(&TDesktopInfoDelegate::desktopInfoTitleChanged);
}

// Registers the new combination first and asks afterwards whether it took. If it did not, the
// previous one is registered again and put back in the field; if it did, the desktop stores the
// new id and, where the combination differs, the combination.
void TDesktopInfoController::keyComboFieldDidChange(NSKeyComboField *field) {
  TDesktop *desktop = desktop_.Get();
  if (!desktop || field != hotKeyField) return;
  NSDictionary *previous = desktop->GetHotKey();
  // Held to the end of the method, because a refused combination sends the old one back to the
  // registration and the field.
  if (previous) previous->retain();
  NSDictionary *combination = field->keyCombo();
  const int32_t id = Globals::UpdateGlobalHotKey(desktop->GetHotKeyID(), combination);
  TApplication *application = TApplication::SharedApplication();
  THotKeyHandler *handler = application ? application->hotKeyHandler() : nullptr;
  // A cleared field (no combination) is never a refusal, so it takes the other branch and removes
  // the desktop's key. The same branch is taken when there is no handler to ask.
  if (combination && handler && !handler->IsRegistered(id)) {
    // Taken: the handler said why; the desktop keeps the key it had.
    desktop->SetHotKeyID(previous ? Globals::UpdateGlobalHotKey(id, previous) : Globals::UpdateGlobalHotKey(id, nullptr));
    field->setKeyCombo(previous);
  } else {
    desktop->SetHotKeyID(id);
    // The id is stored in any case, but the desktop becomes dirty only for a real change.
    if (!SameCombination(previous, combination)) {
      desktop->SetHotKey(combination);
      desktop->SetDirty(true);
    }
  }
  if (previous) previous->release();
}

void TDesktopInfoController::desktopSizeChanged(NSObject *) {
  TDesktop *desktop = desktop_.Get();
  if (!desktop || writing_) return;
  // The sliders give fractions and the desktop gets whole points: 1023.7 becomes 1023. The origin
  // is written as zero, whatever it was.
  desktop->SetFrame(CGRectMake(0, 0, std::trunc(desktopWidthSlider->doubleValue()),
                               std::trunc(desktopHeightSlider->doubleValue())));
  desktop->SetDirty(true);
  tellDelegate(&TDesktopInfoDelegate::desktopInfoSizeChanged);
}

void TDesktopInfoController::makeDefault(NSObject *) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  if (!prefs) return;
  // Stores the values as the controls show them, for later use as defaults; the desktop itself is
  // not touched. Slider values lose their fraction, as they do in updateDesktop.
  prefs->SetIntegerValue("DefaultIconSize", int32_t(iconSizeSlider->doubleValue()));
  prefs->SetIntegerValue("DefaultGridSpacing", int32_t(gridSpacingSlider->doubleValue()));
  prefs->SetIntegerValue("DefaultTextSize", int32_t(SelectedTag(textSizeButton)));
  prefs->SetIntegerValue("DefaultLabelPosition", int32_t(SelectedTag(labelPositionButton)));
  prefs->SetBooleanValue("DefaultSnapToGrid", IsOn(snapToGridButton));
}

void TDesktopInfoController::showDevicesChanged(NSObject *) {
  TDesktop *desktop = desktop_.Get();
  if (!desktop || writing_) return;
  // Compared before the setter runs; afterwards the two would be equal and the change would never
  // be marked.
  if (desktop->IsShowingDevices() != IsOn(showDevicesButton)) desktop->SetDirty(true);
  desktop->SetShowDevices(IsOn(showDevicesButton));
  desktop->SyncDevices();
}

void TDesktopInfoController::systemDesktopChanged(NSObject *) {
  TDesktop *desktop = desktop_.Get();
  if (!desktop || writing_) return;
  // The folder holding the system's picture has to be readable before the desktop can share it, so
  // a missing picture or refused access ends here and the box is set back.
  NSString *picture = DesktopInfo::SystemDesktopPicture();
  if (!picture ||
      !SandboxUtilities::RequestDirectoryAccessOutsideContainer(picture->stringByDeletingLastPathComponent(),
                                                                "SystemDesktopPictureBookmark", true)) {
    // Nothing to share: the box shows what the desktop does.
    systemDesktopButton->setState(State(desktop->IsSharedDesktopImage()));
    return;
  }
  const bool shared = IsOn(systemDesktopButton);
  if (desktop->IsSharedDesktopImage() != shared) desktop->SetDirty(true);
  desktop->SetSharedDesktopImage(shared);
  // The flag alone does not change the image held, so the background is reloaded before the panel
  // and the delegate are told.
  desktop->ReloadBackgroundImage();
  showPicture();
  tellDelegate(&TDesktopInfoDelegate::desktopInfoBackgroundChanged);
}

// Returns before the picture is set. The callback holds the controller and the desktop as bare
// addresses, and looks the controller up in the open list before it reads any member.
void TDesktopInfoController::setPicture(NSString *path) {
  TDesktop *desktop = desktop_.Get();
  DesktopInfo::SetDesktopPicture(desktop, path, [this, desktop](bool changed) {
    // The panel may have closed meanwhile: it is told only while it is open
    // for the same desktop.
    if (!changed || std::find(OpenControllers().begin(), OpenControllers().end(), this) == OpenControllers().end() ||
        desktop_.Get() != desktop)
      return;
    showPicture();
    tellDelegate(&TDesktopInfoDelegate::desktopInfoBackgroundChanged);
  });
}

namespace {

// The latest choice of a picture for each desktop with checks under way,
// and how many there are: an earlier choice whose check ends later is not
// taken over it.
struct PictureChoices {
  // The number of the newest choice made for the desktop.
  uint64_t latest = 0;
  // Checks not yet ended. The entry is erased when this reaches 0, so the map does not collect
  // desktops that are gone.
  size_t underWay = 0;
};
// Keyed by address, which is compared and never followed, so an entry may outlast its desktop
// until its checks end.
std::map<const TDesktop *, PictureChoices> &LatestPictureChoices() {
  static std::map<const TDesktop *, PictureChoices> choices;
  return choices;
}

size_t gPictureChecks = 0;  // under way

}  // namespace

size_t DesktopInfo::PictureChecksUnderWay() { return gPictureChecks; }

// Sets the picture once a background check finds it readable, and tells the caller whether the
// desktop changed. Say choices 5 and 6 are under way for one desktop: if 6 ends first it is set,
// and when 5 ends, latest is 6, so 5 is dropped and the entry erased. If 6 proves unreadable, 5 is
// still not taken.
void DesktopInfo::SetDesktopPicture(TDesktop *desktop, NSString *path, std::function<void(bool changed)> then) {
  if (!desktop || !path) {
    if (then) then(false);
    return;
  }
  static uint64_t lastChoice = 0;
  // One counter serves all desktops, so no two choices share a number, even if an entry is erased
  // and made again.
  const uint64_t choice = ++lastChoice;
  PictureChoices &choices = LatestPictureChoices()[desktop];
  choices.latest = choice;
  ++choices.underWay;
  // The desktop may be deleted during the check. The weak reference tells whether it is still
  // there; the raw pointer captured beside it serves only as the map key.
  TWeak<TDesktop> weak(desktop);
  // An owned copy that must last until the callback, which releases it at the end whatever the
  // outcome.
  NSString *chosen = path->copy();
  ++gPictureChecks;
  // Read as the desktop reads its pictures, but made small, on a worker: a
  // slow or blocked file never holds the desktop, and a damaged or
  // oversized one leaves it its picture.
  TDesktop::CheckPictureInBackground(
      path->fileSystemRepresentation(), [weak, desktop, chosen, choice, then = std::move(then)](const char *why) {
        --gPictureChecks;
        TDesktop *still = weak.Get();
        auto choices = LatestPictureChoices().find(desktop);
        // Worked out before the count goes down, since the last check erases the entry that holds
        // the latest number.
        const bool superseded = choices != LatestPictureChoices().end() && choices->second.latest != choice;
        if (choices != LatestPictureChoices().end() && --choices->second.underWay == 0)
          LatestPictureChoices().erase(choices);
        bool changed = false;
        // A reason means the file could not be read. It is reported even for a superseded choice,
        // and the desktop is not touched.
        if (why) {
          diagnostics::Warning(std::string("the picture ") + chosen->UTF8String() + " cannot be read as an image (" +
                               why + "); the desktop keeps its picture");
        } else if (still && !superseded) {
          // The desktop is given the path and not the small image made for the check; it reads the
          // picture itself.
          still->SetBackgroundImage(chosen->cf());
          still->SetDirty(true);
          changed = true;
        }
        chosen->release();
        // Runs in all outcomes, with false for a failed or superseded choice or a desktop that is
        // gone.
        if (then) then(changed);
      });
}

void TDesktopInfoController::choosePicture(NSObject *) {
  // The popup would close when the open panel takes the keyboard.
  if (popupWindow_) popupWindow_->setBehavior(NSContextualWindowController::kCloseNever);
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(false);
  NSMutableArray *types = NSMutableArray::array();
  for (const char *extension : {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "heic"})
    types->addObject(NSString::stringWithUTF8String(extension));
  panel->setAllowedFileTypes(types);
  panel->setDirectoryURL(NSURL::fileURLWithPath(DesktopInfo::DesktopPicturesFolder()));
  panel->setTitle(NSSTR("Choose Desktop Picture"));
  // Kept through the modal loop, which may drain the pool holding it; its URL is read after the
  // loop ends.
  panel->retain();
  const NSModalResponse response = panel->runModal();
  // Restored whether or not a file was chosen, so that the popup closes again when it loses the
  // keyboard.
  if (popupWindow_) popupWindow_->setBehavior(NSContextualWindowController::kCloseOnResignation);
  NSURL *chosen = response == NSModalResponseOK ? panel->URL() : nullptr;
  NSString *path = chosen ? chosen->path() : nullptr;
  if (path && NSStringFileObjectUtilities::isFound(path)) setPicture(path);
  panel->release();
}

// The action of the picture menu's items. BuildDesktopPictureMenu stores the full path as the
// represented object; a sender without a string there is ignored.
void TDesktopInfoController::pictureChanged(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  NSObject *represented = item ? item->representedObject() : nullptr;
  if (!represented || !represented->isKindOfClass<NSString>()) return;
  setPicture(static_cast<NSString *>(represented));
}

void TDesktopInfoController::done(NSObject *) {
  if (popupWindow_) {
    // A popup is closed directly, while a panel is asked to close as if its close button had been
    // pressed. Settings need no saving here, because the destructor applies them.
    popupWindow_->close();
  } else if (NSWindow *window = isViewLoaded() ? view()->window() : nullptr) {
    window->performClose(nullptr);
  }
}

// Writes what the controls show to the desktop. The sender is not used, and the destructor passes
// null. Without a loaded view there are no controls to read, so nothing is written.
void TDesktopInfoController::updateDesktop(NSObject *) {
  TDesktop *desktop = desktop_.Get();
  if (!desktop || writing_ || !isViewLoaded()) return;
  // Remembered before the setters run, because a change in hidden files also calls for an Update
  // of the desktop further down.
  const bool hiddenChanged = desktop->IsShowingHiddenFiles() != IsOn(showHiddenFilesButton);
  // Fractions are cut off: 47.8 gives 47. The one number serves as width and height of both the
  // icon and the grid cell.
  const int32_t icon = int32_t(iconSizeSlider->doubleValue());
  const int32_t spacing = int32_t(gridSpacingSlider->doubleValue());
  const NSInteger textSize = SelectedTag(textSizeButton), labelPosition = SelectedTag(labelPositionButton);
  NSString *title = desktopNameField ? desktopNameField->stringValue() : nullptr;
  NSDictionary *hotKey = hotKeyField ? hotKeyField->keyCombo() : nullptr;
  CFStringRef oldTitle = desktop->GetTitle();
  // Compares every value with the desktop before anything is written. The setters below run in any
  // case; this decides whether the desktop is marked dirty. An icon size of 48 by 64 loads as 48
  // and counts as changed, since the height becomes 48 too.
  const bool changed =
      (title && (!oldTitle || !title->isEqualToString(NSString::fromCF(oldTitle)))) ||
      (hotKeyField && !SameCombination(hotKey, desktop->GetHotKey())) || desktop->GetIconSize().width != icon ||
      desktop->GetIconSize().height != icon || desktop->GetBaseGridSize().width != icon ||
      desktop->GetBaseGridSize().height != icon || desktop->GetGridSpacing() != spacing ||
      desktop->IsSnappingToGrid() != IsOn(snapToGridButton) || hiddenChanged ||
      desktop->IsShowingIconPreviews() != IsOn(showIconPreviewsButton) ||
      (textSize && desktop->GetTextSize() != textSize) || (labelPosition && desktop->GetLabelPosition() != labelPosition);
  if (title) desktop->SetTitle(title->cf());
  if (hotKeyField) desktop->SetHotKey(hotKey);
  desktop->SetIconSize(CGSizeMake(icon, icon));
  desktop->SetGridSize(CGSizeMake(icon, icon));
  desktop->SetGridSpacing(spacing);
  desktop->SetSnapToGrid(IsOn(snapToGridButton));
  desktop->SetShowHiddenFiles(IsOn(showHiddenFilesButton));
  desktop->SetShowIconPreviews(IsOn(showIconPreviewsButton));
  // A pop-up without a choice leaves the setting as it was.
  if (textSize) desktop->SetTextSize(int32_t(textSize));
  if (labelPosition) desktop->SetLabelPosition(int32_t(labelPosition));
  if (changed) desktop->SetDirty(true);
  if (hiddenChanged) desktop->Update();
  TFileSystemObject::CancelPreviewOperations();
  desktop->AdjustObjects();
}

// ---- The system's pictures ----

namespace DesktopInfo {

NSString *DesktopPicturesFolder() { return NSSTR("/usr/share/backgrounds"); }

NSString *SolidColorsFolder() { return NSSTR("/usr/share/backgrounds/Solid Colors"); }

// Adds an item for each image file directly in the folder, named after the file and carrying its
// path. A missing folder adds nothing, and subfolders are skipped, so Solid Colors does not show
// up as an item among the desktop pictures.
void BuildDesktopPictureMenu(NSString *folder, NSMenu *menu, TDesktopInfoController *target) {
  NSFileManager *files = NSFileManager::defaultManager();
  bool isFolder = false;
  if (!folder || !menu || !files->fileExistsAtPathIsDirectory(folder, &isFolder) || !isFolder) return;
  NSArray *names = files->contentsOfDirectoryAtPathError(folder, nullptr);
  // A folder that cannot be listed gives no array, and the loop does not run.
  for (NSUInteger i = 0; names && i < names->count(); ++i) {
    auto *name = static_cast<NSString *>(names->objectAtIndex(i));
    NSString *path = folder->stringByAppendingPathComponent(name);
    bool isDirectory = false;
    if (!files->fileExistsAtPathIsDirectory(path, &isDirectory) || isDirectory) continue;
    CFStringRef type =
        UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, name->pathExtension()->cf(), nullptr);
    // Judged by the file's extension alone, without opening it; an extension of no known image
    // type leaves the file out.
    const bool image = type && UTTypeConformsTo(type, kUTTypeImage);
    if (type) CFRelease(type);
    if (!image) continue;
    auto *item = new NSMenuItem(name, SEL(&TDesktopInfoController::pictureChanged, "pictureChanged:"), NSSTR(""));
    item->setRepresentedObject(path);
    item->setTarget(target);
    const void *keys[] = {kQLThumbnailOptionIconModeKey};
    const void *values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    // Made at 64 pixels and shown at 32 points, so it stays sharp on a screen of double density. A
    // file that yields no thumbnail still gets its item, without a picture.
    if (CGImageRef thumbnail =
            QLThumbnailImageCreate(nullptr, NSURL::fileURLWithPath(path)->cf(), CGSizeMake(64, 64), options)) {
      auto *picture = new NSImage(thumbnail, NSMakeSize(32, 32));
      item->setImage(picture);
      picture->release();
      CGImageRelease(thumbnail);
    }
    CFRelease(options);
    menu->addItem(item);
    // The menu holds the item now, so the reference from new is given up.
    item->release();
  }
}

void DesktopEditInfo(NSObjectWrapper *wrapped) {
  // A wrapper that yields no desktop opens nothing.
  if (TDesktop *desktop = NSObjectWrapperDesktop::wrappedDesktop(wrapped))
    TDesktopInfoController::openWithDesktopAsWindow(desktop);
}

// The path of the picture on the main screen, or nullptr when there is none, which
// systemDesktopChanged takes as nothing to share.
NSString *SystemDesktopPicture() {
  NSURL *url = NSWorkspace::sharedWorkspace()->desktopImageURLForScreen(NSScreen::mainScreen());
  return url ? url->path() : nullptr;
}

}  // namespace DesktopInfo
