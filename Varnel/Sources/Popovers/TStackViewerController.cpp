/*
 * Shows the items of a dock stack in a folder popover and, in a second popover, edits the stack's
 * name, style, sort order and top item. The viewer lists its root from a snapshot of the stack:
 * the snapshot's paths go out in the listing request, and the indices that come back pick the
 * matching items for cells or for removal. Other folders are left to the base class. Changes made
 * by paste, drag or menu go to the stack first, and then the viewer lists again or closes when
 * nothing is left. The viewer settings stored on the stack link both popovers, since the sort
 * order is kept there.
 */
#include "Popovers/TStackViewerController.h"

#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <cstdio>

#include "DockSupport/UScreen.h"
#include "App/Globals.h"
#include "NSFormRows.h"
#include "NSObjectWrapper.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "Items/UNoteItem.h"
#include "Items/UStackItem.h"

namespace tstackviewer {

// May be null, so callers test it before reading a preference.
TPreferenceHandler *Prefs() { return TScreen::Preferences(); }

// The represented object of a menu item, or of a pop-up button's chosen item.
NSObject *ChosenObject(NSObject *sender) {
  // Handles both ways an action arrives: from the menu item itself, or from the pop-up button that
  // owns the menu. With no selection, or another kind of sender, the answer is null.
  if (auto *item = dynamic_cast<NSMenuItem *>(sender)) return item->representedObject();
  if (auto *button = dynamic_cast<NSPopUpButton *>(sender))
    return button->selectedItem() ? button->selectedItem()->representedObject() : nullptr;
  return nullptr;
}

// Answers 0 when nothing is chosen, which callers can't tell from an item whose tag is 0.
NSInteger ChosenTag(NSObject *sender) {
  if (auto *item = dynamic_cast<NSMenuItem *>(sender)) return item->tag();
  if (auto *button = dynamic_cast<NSPopUpButton *>(sender))
    return button->selectedItem() ? button->selectedItem()->tag() : 0;
  return 0;
}

}  // namespace tstackviewer

using namespace tstackviewer;

// ---- The viewer ----

TStackViewerController::TStackViewerController(TStackItem *stack) : stack_(stack) {
  // Asking for the view loads it, so it exists before the first listing starts.
  view();
  reload(rootPath());
}

// The stack may be gone by now. Its pointer to the viewer is cleared only if it still names this
// one, so a viewer that has taken over since stays registered.
TStackViewerController::~TStackViewerController() {
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (stack_) {
    stack_->SetMousePressed(false);
    stack_->SetNeedsDisplay();
    if (stack_->GetViewer() == this) stack_->SetViewer(nullptr);
  }
}

// The defaults go in first and the stack's stored settings after them, so that a stored choice
// wins. Without preferences the appearance is 0 and the animation setting is left as it was.
void TStackViewerController::awakeFromNib() {
  TPopoverFolderViewerController::awakeFromNib();
  const int32_t appearance = Prefs() ? Prefs()->GetIntegerValue("popoverAppearance") : 0;
  setAppearance(appearance);
  if (Prefs()) setAnimates(!Prefs()->GetBooleanValue("disableDockAnimations"));
  setIconSizeValue(32, 16, 128);
  fileGridView->setDelegate(this);
  fileGridView->setTextFont(NSFont::systemFontOfSize(fileGridView->fontSizeForIconSize()));
  fileGridView->setStyleForAppearance(appearance);
  if (stack_ && stack_->GetViewerSettings()) restoreSettings(stack_->GetViewerSettings());
  setOpenButtonHidden(true);
  if (stack_) stack_->SetViewer(this);
}

// The root is no folder on disk, so the stack's name stands in for its path. It is an empty
// string, not null, when there is no stack or no name.
NSString *TStackViewerController::rootPath() const {
  NSString *name = stack_ ? stack_->GetName() : nullptr;
  return name ? name : NSString::string();
}

bool TStackViewerController::isRoot(NSString *path) const { return path && path->isEqualToString(rootPath()); }

// Notes in listedRoot_ which kind of listing is under way; showListing and cellForEntry rely on it
// to know whether an entry's source is an index into listedItems_.
void TStackViewerController::prepareListing(NSString *path, FolderListing::Request &request) {
  listedRoot_ = isRoot(path);
  if (!listedRoot_) {
    TPopoverFolderViewerController::prepareListing(path, request);
    return;
  }
  // The stacked files as they are now, held until the next listing: the
  // cells are made of them, and the worker finds those that are gone. The
  // stack keeps this snapshot as its items come and go.
  listedItems_ = stack_ ? stack_->GetSnapshot() : std::make_shared<const TStackSnapshot>();
  // The paths and the snapshot's Items() must run in parallel: a source of 2 in the result means
  // Items()[2]. Filtering or reordering one alone would give cells the wrong items.
  request.paths = listedItems_->Paths();
  request.reportMissing = true;
}

void TStackViewerController::showListing(FolderListing::Result &result) {
  // The gone files leave once, with the whole listing.
  if (listedRoot_ && stack_ && !result.firstScreen && !result.missing.empty()) {
    // The items are looked up in the snapshot, not in the live stack, whose positions may have
    // shifted since the request. Empty slots are skipped.
    std::vector<TFileItem *> gone;
    for (uint32_t source : result.missing)
      if (TFileItem *item = listedItems_->Items()[source]) gone.push_back(item);
    stack_->RemoveGoneItems(gone);
    if (stack_->GetItems()->Count() == 0) {
      // Every stacked file was gone.
      dropPendingShow();
      // Returns without calling the base class, as there is nothing left to show.
      close();
      Globals::Beep();
      return;
    }
  }
  TPopoverFolderViewerController::showListing(result);
}

// Makes a stack cell bound to the item itself when the entry comes from the root listing. Entries
// of other folders, sources out of range and empty slots get the base class's plain cell.
TFileGridCell *TStackViewerController::cellForEntry(const FolderListing::Entry &entry) {
  TFileItem *item =
      listedRoot_ && listedItems_ && entry.source < listedItems_->Items().size() ? listedItems_->Items()[entry.source] : nullptr;
  if (!item) return TPopoverFolderViewerController::cellForEntry(entry);
  TFileStackCell *cell = dynamic_cast<TNoteItem *>(item) ? TFileStackCell::CreateFor<TNoteStackCell>(item, this)
                                                          : TFileStackCell::Create(item, this);
  // Create hands over a reference; autoreleasing it leaves the caller with nothing to release.
  cell->Autorelease();
  return cell;
}

// Copies each change to the stack at once, where awakeFromNib finds it when the next viewer opens.
void TStackViewerController::settingsChanged() {
  TPopoverFolderViewerController::settingsChanged();
  if (stack_) stack_->SetViewerSettings(settings());
}

// Answers -1 for a missing path, otherwise the result of opening the document.
std::optional<int32_t> TStackViewerController::gridViewOpenFile(TGridView *, NSString *path) {
  if (!path) return -1;
  return int32_t(Globals::OpenDocument(NSStringFileObjectUtilities::fsRef(path)));
}

bool TStackViewerController::gridViewBeginPreviewPanelControl(TGridView *, NSObject *) {
  // The preview panel takes the keyboard: the popover must stay meanwhile.
  setBehavior(NSPopoverBehaviorApplicationDefined);
  return true;
}

// Back to closing on a click outside, now that the preview panel no longer needs the popover.
bool TStackViewerController::gridViewEndPreviewPanelControl(TGridView *, NSObject *) {
  setBehavior(NSPopoverBehaviorTransient);
  return true;
}

// A drag that ends as a delete takes the dragged items out of the stack. They are found through
// the drag pasteboard, which still holds them here. Other operations change nothing, and each path
// answers true.
bool TStackViewerController::gridViewDraggingSessionEndedOperation(TGridView *, NSDragOperation operation) {
  diagnostics::TraceFormat("TStackViewerController: %lu", static_cast<unsigned long>(operation));
  if (operation != NSDragOperationDelete || !stack_) return true;
  NSArray *items = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag)->pasteboardItems();
  bool removed = false;
  for (NSObject *object : items ? *items : *NSArray::array())
    if (stack_->RemoveItem(static_cast<NSPasteboardItem *>(object))) removed = true;
  if (!removed) return true;
  // Sound and reload come once after the loop, however many items left, and not at all if none of
  // them was in the stack.
  Globals::PlaySound("poof");
  reloadOrClose();
  return true;
}

// An empty stack has nothing to list, so the popover closes instead, even if it is showing a
// subfolder at the time.
void TStackViewerController::reloadOrClose() {
  if (stack_ && stack_->GetItems()->Count() > 0)
    reloadCurrentDirectory();
  else
    close();
}

// Adds the files on the general pasteboard to the stack. The dock turns pasteboard items into dock
// items, so without a dock nothing happens; those that don't become file items are passed over.
void TStackViewerController::paste(NSObject *) {
  TStackItem *stack = stack_;
  TDockProtocol *dock = stack ? stack->GetDock() : nullptr;
  NSArray *items = dock ? NSPasteboard::generalPasteboard()->pasteboardItems() : nullptr;
  if (!items) return;
  bool added = false;
  for (NSObject *object : *items) {
    // The files stay in their folders: the stack only points at them.
    auto *item = dynamic_cast<TFileItem *>(dock->ItemFromPasteboard(static_cast<NSPasteboardItem *>(object)));
    if (!item) continue;
    stack->InsertItem(item, 0);
    added = true;
  }
  // If no item was usable, there is no sound, no reload and no change reported to the dock.
  if (!added) return;
  Globals::PlaySound("copy");
  reloadCurrentDirectory();
  Globals::DockModified();
  // The stack's Update is called by name from a timer, not within the paste.
  TTimer::InvokeMethod(1.0, ShortString("Update"), stack);
}

// The menu item carries the dock item inside an NSObjectWrapper. If any step of the unwrapping
// fails, the item is null and nothing is removed.
void TStackViewerController::removeFromStack(NSObject *sender) {
  auto *menuItem = dynamic_cast<NSMenuItem *>(sender);
  auto *wrapper = menuItem ? dynamic_cast<NSObjectWrapper *>(menuItem->representedObject()) : nullptr;
  auto *item = wrapper ? dynamic_cast<TDockItem *>(wrapper->wrappedObject()) : nullptr;
  TStackItem *stack = stack_;
  if (!item || !stack) return;
  stack->RemoveItem(item);
  Globals::DockModified();
  // Checked after the removal: taking out the last item closes the popover, and the reload and new
  // anchoring below are skipped.
  if (stack->GetItems()->Count() == 0) {
    close();
    return;
  }
  reloadCurrentDirectory();
  // The stack's picture changed; the popover points at it again.
  NSView *view = TSpriteCanvas::SharedView();
  TDockProtocol *dock = stack->GetDock();
  if (view && isShown())
    showRelativeToRect(stack->ConvertRectToCanvas(stack->GetTrackingFrame()), view,
                       NSRectEdge(Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3)));
}

// ---- The settings popover ----

namespace tstackviewer {

// kInfoRow is the distance from one row to the next: a height of 24 plus a spacing of 34 - 24 =
// 10. The first row starts at 168 - 14 = 154.
constexpr double kInfoWidth = 300, kInfoHeight = 168, kInfoMargin = 14, kInfoRow = 34, kInfoLabelWidth = 80;

// The item has an empty action, so choosing it fires the button's own, which reads the choice back
// through the tag.
void AddTaggedItem(NSPopUpButton *button, const char *title, NSInteger tag) {
  NSMenuItem *item = button->menu()->addItemWithTitle(NSString::stringWithUTF8String(title), SEL(), NSString::string());
  item->setTag(tag);
}

}  // namespace tstackviewer

TStackInfoViewController::TStackInfoViewController(TStackItem *stack) : stack_(stack) {}

// The name must be stored before the controls are released, because storeName reads it from
// nameField_. The controls are null if the view was never loaded.
TStackInfoViewController::~TStackInfoViewController() {
  storeName();
  Globals::DockModified();
  for (NSView *control : {static_cast<NSView *>(nameField_), static_cast<NSView *>(styleButton_),
                          static_cast<NSView *>(sortByButton_), static_cast<NSView *>(topItemButton_)})
    if (control) control->release();
}

void TStackInfoViewController::loadView() {
  NSView *root = new NSView(NSMakeRect(0, 0, kInfoWidth, kInfoHeight));
  NSFormRows rows(root, kInfoHeight - kInfoMargin,
                  {.left = kInfoMargin, .width = kInfoWidth - 2 * kInfoMargin, .labelWidth = kInfoLabelWidth,
                   .rowHeight = 24, .spacing = kInfoRow - 24});
  // The controller keeps a reference of its own to each control.
  nameField_ = new NSTextField();
  rows.row("Name:", NSFormRows::Kept(nameField_));
  // The tags are the very values passed to SetStyle, so changing one changes what stacks already
  // store.
  styleButton_ = new NSPopUpButton();
  AddTaggedItem(styleButton_, "Pile", 0);
  AddTaggedItem(styleButton_, "Nested", 1);
  AddTaggedItem(styleButton_, "Grid", 2);
  styleButton_->synchronizeTitlesAndSelectedItem();
  styleButton_->setTarget(this);
  styleButton_->setAction(SEL(&TStackInfoViewController::changedStyle, "changedStyle:"));
  rows.row("Style:", NSFormRows::Kept(styleButton_));
  sortByButton_ = new NSPopUpButton();
  static const char *const kSortTitles[] = {"Name", "Kind", "Date Created", "Date Modified", "Size", "Date Added"};
  // A title's place in the array is its tag and the stored sortingMethod: "Date Modified" is 3.
  // New titles belong at the end, with the loop's limit raised to match.
  for (NSInteger tag = 0; tag < 6; ++tag) AddTaggedItem(sortByButton_, kSortTitles[tag], tag);
  sortByButton_->synchronizeTitlesAndSelectedItem();
  sortByButton_->setTarget(this);
  sortByButton_->setAction(SEL(&TStackInfoViewController::sortByChanged, "sortByChanged:"));
  rows.row("Sort by:", NSFormRows::Kept(sortByButton_));
  // Stays empty and without a target here; awakeFromNib adds an item for each file, and each has
  // its own action.
  topItemButton_ = new NSPopUpButton();
  rows.row("On top:", NSFormRows::Kept(topItemButton_));
  setView(root);
  root->release();
}

// Fills the form from the stack. Selecting items in code doesn't fire their actions, so nothing is
// written back.
void TStackInfoViewController::awakeFromNib() {
  TStackItem *stack = stack_.Get();
  if (!stack) return;
  nameField_->setStringValue(stack->GetName() ? stack->GetName() : NSString::string());
  styleButton_->selectItemWithTag(stack->GetStyle());
  NSDictionary *settings = stack->GetViewerSettings();
  // A missing setting, or one that isn't a number, selects tag 0, "Name".
  NSObject *value = settings ? settings->objectForKey(NSSTR("sortingMethod")) : nullptr;
  NSNumber *method = value ? value->as<NSNumber>() : nullptr;
  sortByButton_->selectItemWithTag(method ? method->intValue() : 0);
  NSString *top = stack->GetTopItemPath();
  NSMenuItem *selected = nullptr;
  for (void *value : *stack->GetItems()) {
    auto *item = dynamic_cast<TFileItem *>(static_cast<TObject *>(value));
    if (!item || !item->GetPath()) continue;
    NSMenuItem *entry = topItemButton_->menu()->addItemWithTitle(
        item->GetDisplayName(), SEL(&TStackInfoViewController::topItemChanged, "topItemChanged:"), NSString::string());
    if (NSImage *icon = NSStringFileObjectUtilities::fileImage(item->GetPath(), 16)) {
      icon->setSize(NSMakeSize(16, 16));
      entry->setImage(icon);
    }
    entry->setRepresentedObject(item->GetPath());
    entry->setTarget(this);
    // The first item whose path matches wins. When none does, the button keeps the selection that
    // synchronizing gave it.
    if (!selected && top && NSStringPathUtilities::comparePaths(item->GetPath(), top)) selected = entry;
  }
  topItemButton_->synchronizeTitlesAndSelectedItem();
  if (selected) topItemButton_->selectItem(selected);
}

void TStackInfoViewController::changedStyle(NSObject *sender) {
  TStackItem *stack = stack_.Get();
  if (!stack) return;
  stack->SetStyle(int32_t(ChosenTag(sender)));
  stack->Update();
}

// Changes only the sort order and keeps the other viewer settings. Choosing "Size" stores 4 under
// "sortingMethod", and awakeFromNib selects tag 4 from it next time.
void TStackInfoViewController::sortByChanged(NSObject *sender) {
  TStackItem *stack = stack_.Get();
  if (!stack) return;
  // Works on a mutable copy, not on the stack's own dictionary. Both branches yield a reference
  // owned here, the second through retain, so the one release below balances either.
  NSMutableDictionary *settings =
      stack->GetViewerSettings() ? stack->GetViewerSettings()->mutableCopy() : NSMutableDictionary::dictionary()->retain()->as<NSMutableDictionary>();
  settings->setObjectForKey(NSNumber::numberWithInt(int(ChosenTag(sender))), NSSTR("sortingMethod"));
  stack->SetViewerSettings(settings);
  settings->release();
}

// Each menu item sends this itself, with its file's path as the represented object. Without a path
// the stack is left alone.
void TStackInfoViewController::topItemChanged(NSObject *sender) {
  TStackItem *stack = stack_.Get();
  NSObject *chosen = ChosenObject(sender);
  NSString *path = chosen ? chosen->as<NSString>() : nullptr;
  if (!stack || !path) return;
  stack->SetTopItemPath(path);
  stack->Update();
}

// Does nothing if the stack is gone or the view was never loaded.
void TStackInfoViewController::storeName() {
  TStackItem *stack = stack_.Get();
  if (stack && nameField_) stack->SetName(nameField_->stringValue());
}

// The name has no action of its own, so it is taken from the field when the popover closes.
void TStackInfoViewController::popoverWillClose(NSNotification *) {
  storeName();
  Globals::DockModified();
}
