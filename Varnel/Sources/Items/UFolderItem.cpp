/*
 * Lets a dock item open its folder as a popover, a menu or a desktop, take drops into it, and keep
 * its browsing settings. Clicks come through HandleOpen and long presses through a timer started
 * at mouse down; both can end in BrowseFolderAsPopup or BrowseFolderAsMenu. The item and its
 * browser hold plain pointers to each other, so whichever goes first must clear the other's.
 * SetMode changes the style and the desktop's name together. What is chosen in the contextual menu
 * or the browser is written into the item, which the archive methods store under matching keys.
 */
#include "Items/UFolderItem.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopover.h>
#include <CoreFoundation/CFFileOperations.h>
#include <CoreFoundation/CFString.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <LaunchServices/UTType.h>

#include <cstdio>

#include "CocoaUtilities.h"
#include "CocoaViewUtilities.h"
#include "App/Globals.h"
#include "NSFileManagerUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "SCCanvas.h"
#include "SCTag.h"
#include "SandboxUtilities.h"
#include "TArchiverUnit.h"
#include "TFolderMenu.h"
#include "Docks/UDropTransfer.h"
#include <Foundation/NSRunLoop.h>
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "Docks/UDock.h"
#include "DockSupport/UScreen.h"
#include "App/DesktopProgramLauncher.h"

TOBJECT_IMPLEMENT(TFolderItem)
TOBJECT_REGISTER(TFolderItem);

namespace {

TPreferenceHandler *Prefs() { return TScreen::Preferences(); }

ShortString NewUUIDString() {
  CFUUIDRef uuid = CFUUIDCreate(nullptr);
  CFStringRef text = CFUUIDCreateString(nullptr, uuid);
  CFRelease(uuid);
  ShortString result(NSString::fromCF(text)->UTF8String());
  CFRelease(text);
  return result;
}

// Whether anything, a dangling link included, has that name in the folder.
bool NameTaken(NSString *folder, NSString *name) {
  return CFFileEntryExists(folder->stringByAppendingPathComponent(name)->fileSystemRepresentation());
}

}  // namespace

// ---- Life ----

void TFolderItem::Initialize() {
  inherited::Initialize();
  if (iconSize_ == 0) iconSize_ = 64;
  ObserveNotification(ShortString("NSPopoverWillCloseNotification"), TMethod(&TFolderItem::HandlePopoverWillClose));
}

void TFolderItem::Deallocate() {
  // The timer's target is this item, so a pending long press has to be stopped before the item
  // goes.
  TTimer::Invalidate(browseTimer_);
  // A browser still showing outlives the item: it must not reach back.
  if (browser_) browser_->forgetFolder();
  browser_ = nullptr;
  inherited::Deallocate();
}

// Keeps the desktop document's name in step with the style. Going from 2 to 0 cleans up the
// document and empties uuid_; going from 0 to 2 creates a name if there is none; setting 2 again
// with a name present changes neither, so the document survives.
void TFolderItem::SetMode(int32_t mode) {
  if (mode_ == kModeDesktop && mode != kModeDesktop && !uuid_.empty()) {
    Vururere::CleanDesktops(uuid_);
    uuid_ = ShortString();
  }
  if (mode == kModeDesktop && uuid_.empty()) {
    uuid_ = NewUUIDString();
    diagnostics::Output("desktop uuid assigned: " + uuid_.str());
  }
  mode_ = mode;
}

void TFolderItem::HandleWillRemoveFromDock() {
  inherited::HandleWillRemoveFromDock();
  if (!uuid_.empty()) Vururere::CleanDesktops(uuid_);
}

bool TFolderItem::FolderExists() {
  NSString *path = GetPath();
  return path && NSStringFileObjectUtilities::isFound(path) && NSStringFileObjectUtilities::isDirectory(path);
}

// ---- Opening ----

bool TFolderItem::HandleOpen() {
  // Only the value 1 makes a click browse; the result is then true even if CanBrowse turned the
  // folder down, so the base's way of opening is not tried as well.
  if (Prefs()->GetIntegerValue("openingFilesAction") != 1) return inherited::HandleOpen();
  if (mode_ == kModeMenu)
    BrowseFolderAsMenu();
  else
    BrowseFolderAsPopup();
  return true;
}

// With listing set the folder must be readable as well as present; desktop style and the menu ask
// only for its presence.
bool TFolderItem::CanBrowse(bool listing) {
  if (!FolderExists()) {
    diagnostics::WarningFormat("the folder %s cannot be shown: it is missing or not a folder",
                               GetPath() ? GetPath()->UTF8String() : "(none)");
    return false;
  }
  // An empty browser would claim the folder has no items.
  NSFileManager *files = NSFileManager::defaultManager();
  // Listing a directory takes read permission for the names and execute permission to reach the
  // entries, so both are asked for.
  if (listing && !(files->isReadableFileAtPath(GetPath()) && files->isExecutableFileAtPath(GetPath()))) {
    diagnostics::WarningFormat("the folder %s cannot be read", GetPath()->UTF8String());
    return false;
  }
  return true;
}

void TFolderItem::BrowseFolderAsPopup() {
  // A one-shot timer that led here has fired; dropping the unowned pointer keeps CancelBrowse from
  // touching it later.
  browseTimer_ = nullptr;
  if (!CanBrowse(mode_ != kModeDesktop)) return;
  if (browser_ && browser_->isShown()) return;
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  HideMagnification();
  if (NSApplicationUtilities::isSandboxed() && !SandboxUtilities::StartAccessingBookmark(GetPath(), true)) return;
  TDockProtocol *dock = GetDock();
  const CGRect rect = ConvertRectToCanvas(GetTrackingFrame());
  const int edge = Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3);
  // Example: the desktop shows, a press makes shownAtPress_ true, and the popover's closing clears
  // desktopShown_; the click that follows then launches nothing. Without the copy taken at the
  // press it would open the desktop again at once.
  if (Globals::DesktopsAvailable && mode_ == kModeDesktop) {
    // The desktop program closes its popover at any press outside it, this
    // item's too: a press that came while the desktop showed only hid it.
    if (!shownAtPress_) desktopShown_ = Vururere::LaunchDesktops(GetPath(), uuid_, dock, rect, edge);
    // Returns even when nothing was launched, so the folder browser does not open in the desktop's
    // place.
    return;
  }
  NSView *view = TSpriteCanvas::SharedView();
  if (!view) return;
  auto *browser = new TFolderItemBrowser(this);
  browser->showRelativeToRect(rect, view, NSRectEdge(edge), GetPath(), false);
  browser->release();
}

void TFolderItem::BrowseFolderAsMenu() {
  browseTimer_ = nullptr;
  // A folder that cannot be read says so in an alert once its menu closed.
  if (!CanBrowse(false)) return;
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  const bool granted = !NSApplicationUtilities::isSandboxed() || SandboxUtilities::StartAccessingBookmark(GetPath(), true);
  // Access was refused, so no menu will come whose closing could unpress the item; it is done
  // here.
  if (!granted) {
    FinishBrowsingAsMenu();
    return;
  }
  // Matched by the Release in the delayed block: both blocks hold a plain this, which must stay
  // valid until the menu has been handed to PopUpMenu.
  Retain();  // while the folder is listed
  auto *menu = new TFolderMenu(GetPath(), true);
  menu->setShowOpenInFinder(true);
  // The menu pops up once the worker has listed the folder, after the event
  // that filled it (not inside the main thread's call queue).
  menu->fillThen([this, menu] {
    NSPerformAfterDelay(
        [this, menu] {
          PopUpMenu(menu, [this] { FinishBrowsingAsMenu(); });
          menu->release();
          Release();
        },
        0);
  });
}

void TFolderItem::FinishBrowsingAsMenu() {
  SetMousePressed(false);
  SetNeedsDisplay();
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsAutoHiding())
    TTimer::InvokeMethod(kBrowseDelay, TMethod(&TFolderItem::TestDockMouseTracking), this);
}

void TFolderItem::TestDockMouseTracking() {
  if (TDockProtocol *dock = GetDock()) dock->InvokeMethod(ShortString("TestMouseTracking"));
}

// ---- Long press ----

void TFolderItem::BrowseLater() {
  // The menu is taken when the stored flag is set or the preference is 2, and the popover
  // otherwise. The timer is kept in browseTimer_, so a release or drag within 0.5 seconds can stop
  // it.
  const bool asMenu = browseAsMenu_ || Prefs()->GetIntegerValue("openingFilesAction") == 2;
  TTimer::InvokeOnce(browseTimer_, kBrowseDelay,
                     asMenu ? TMethod(&TFolderItem::BrowseFolderAsMenu) : TMethod(&TFolderItem::BrowseFolderAsPopup),
                     this);
}

void TFolderItem::CancelBrowse() { TTimer::Invalidate(browseTimer_); }

void TFolderItem::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  // Copied before the base handles the press, since closing the desktop's popover clears
  // desktopShown_ and the click must still know that it showed.
  shownAtPress_ = desktopShown_;
  if (IsOnIcon(point)) BrowseLater();
  if (ioResult != kSpriteEventHandled) inherited::HandleMouseDown(point, clickCount, ioResult);
  // A long press on a folder browses instead of showing the contextual menu.
  InvalidateContextualMenuDelay();
}

void TFolderItem::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  // Stopped first, so that a short click does not also browse when the delay ends.
  CancelBrowse();
  inherited::HandleMouseUp(point, ioResult);
  // Cleared after the base has run, so an open it triggers can still read the flag.
  shownAtPress_ = false;
}

void TFolderItem::HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) {
  CancelBrowse();
  inherited::HandleMouseDragged(point, secondPoint, ioResult);
}

// ---- The desktop's popover ----

void TFolderItem::HandlePopoverWillClose(TNotification *) {
  // The notification itself is not looked at: desktopShown_ alone tells whether a closing popover
  // matters here.
  if (!desktopShown_) return;
  // The desktop's thumbnail, which the item shows, may have changed: the
  // dock's image, which holds the item at its small size, is made again.
  Reload();
  SetNeedsDisplay();
  UpdateDockImage();
  desktopShown_ = false;
  TDockProtocol *dock = GetDock();
  if (dock && dock->IsAutoHiding()) TTimer::InvokeMethod(0, TMethod(&TFolderItem::TestDockMouseTracking), this);
  if (TSpriteCanvas *canvas = TSpriteCanvas::SharedCanvas())
    TTimer::InvokeMethod(0, TMethod(&TSpriteCanvas::SimulateMouseHover), canvas);
}

// In desktop style, with the preview preference on, the desktop document's own image at 128
// replaces the folder icon. Each missing piece, such as no document yet or no image for it, falls
// through to the ordinary reload.
void TFolderItem::Reload() {
  if (Globals::DesktopsAvailable && mode_ == kModeDesktop && !uuid_.empty() &&
      Prefs()->GetBooleanValue("usePreviewIconForDesktop") && FolderExists()) {
    NSString *document = Vururere::GetDesktopFile(uuid_);
    if (document && NSStringFileObjectUtilities::isFound(document)) {
      if (NSImage *image = NSStringFileObjectUtilities::fileImage(document, 128)) {
        SetFileImage(image);
        // The folder's own icon comes back with the next ordinary reload.
        ForgetLoadedIcon();
        return;
      }
    }
  }
  inherited::Reload();
}

// ---- Drops ----

bool TFolderItem::HandleAcceptDrag(NSPasteboard *pasteboard) {
  return FolderExists() && AcceptsDropIntoFolder(pasteboard, GetPath());
}

// Null or a stack ends it at once, one of four types must fit, and each file name is tested
// against the folder. With a.txt and b.txt dropped and b.txt already there, the whole drop is
// refused, not just b.txt.
bool TFolderItem::AcceptsDropIntoFolder(NSPasteboard *pasteboard, NSString *folder) {
  if (!pasteboard) return false;
  // A stack does not go into a folder (a program without stacks has none).
  if (TObjectUnit::ClassRegistered(ShortString("TStackItem")) &&
      NSPasteboardUtilities::containsTypeOfClassString(
          pasteboard, ShortString(UDockItem::DragFlavorDockItem()->UTF8String()), ShortString("TStackItem")))
    return false;
  bool accept = false;
  for (CFStringRef type : {kUTTypeFileURL, kUTTypeURL, kUTTypeText, kUTTypeRTF})
    accept = accept || NSPasteboardCommonTypes::conformsTo(pasteboard, NSString::fromCF(type));
  // Nothing is ever moved over a file of the same name.
  for (NSObject *object : *pasteboard->pasteboardItems()) {
    NSString *path = NSPasteboardItemCommonTypes::filePathType(static_cast<NSPasteboardItem *>(object));
    if (path && NameTaken(folder, path->lastPathComponent())) return false;
  }
  return accept;
}

// The files move on (the sound plays once they have arrived); dropped
// content and promised files become files there. Into a folder a dock keeps
// in its data folder (a desktop or a folder from the palette), out of the
// user's sight: the item says what went there once it is there.
bool TFolderItem::HandleReceiveDrag(NSPasteboard *pasteboard) {
  if (!FolderExists()) return false;
  std::function<void(int32_t)> moved;
  std::function<void(NSString *)> made;
  if (TDock::IsKeptContent(GetPath())) {
    // The transfer may end after the item has gone, so the item is held weakly and looked up when
    // the notice is due. Its dock has to be a TDock with a layer, or nothing is shown.
    auto tell = [weak = TWeak<TFolderItem>(this)](NSString *format) {
      TFolderItem *item = weak.Get();
      auto *dock = item ? dynamic_cast<TDock *>(item->GetDock()) : nullptr;
      if (!dock || !dock->GetLayer()) return;
      // The format is translated before the name goes in: for an item called Photos, Moved into
      // “%s” gives Moved into “Photos”, or its translation.
      format = CocoaUtilities::NSLocalizedString(format);
      dock->ShowNoticeAtItem(
          NSString::stringWithFormat(format->UTF8String(), item->GetDisplayName()->UTF8String())->UTF8String(), item);
    };
    moved = [tell](int32_t count) {
      if (count > 0) tell(NSSTR("Moved into “%s”"));
    };
    made = [tell](NSString *) { tell(NSSTR("Saved in “%s”")); };
  }
  return CopyDragToFolder(GetDock(), pasteboard, GetPath(), moved, made, this);
}

bool TFolderItem::HandleFileDrag(NSString *path) {
  return path && TDropTransfer::MoveIntoFolder({path->fileSystemRepresentation()}, GetPath());
}

// ---- Contextual menu ----

NSMenu *TFolderItem::AllocateContextualMenu() { return new TContextualFolderMenu(this); }

TContextualFolderMenu::TContextualFolderMenu(TFolderItem *item) : TContextualFileMenu(item) {
  // The base filled the menu with its own entries only.
  removeAllItems();
  // From here the override is in force; calls made during the base constructor could not reach it.
  addItems();
}

TFolderItem *TContextualFolderMenu::folderItem() const { return dynamic_cast<TFolderItem *>(dockItem()); }

void TContextualFolderMenu::addItems() {
  TFolderItem *item = folderItem();
  // A missing folder gets neither sort order nor style, just the base's entries.
  const bool exists = item && item->GetPath() && NSStringFileObjectUtilities::isDirectory(item->GetPath());
  auto section = [this](const char *title) {
    NSMenuItem *header = addItemWithTitle(NSString::stringWithUTF8String(title), SEL(), NSString::string());
    header->setEnabled(false);
  };
  auto entry = [this](const char *title, NSInteger tag, NSInteger current,
                      void (TContextualFolderMenu::*action)(NSObject *), const char *name) {
    NSMenuItem *menuItem =
        addItemWithTitle(NSString::stringWithUTF8String(title), SEL(action, name), NSString::string());
    // The tag carries the value to store: the action reads it back, and the entry whose tag equals
    // the current value gets the check mark.
    menuItem->setTag(tag);
    menuItem->setTarget(this);
    menuItem->setIndentationLevel(2);
    menuItem->setState(tag == current ? NSOnState : NSOffState);
  };
  if (exists && item->GetMode() != TFolderItem::kModeDesktop) {
    section("SORT BY");
    // The tags are the sorting methods kept in the archive, not positions: Size is 4 although it
    // stands after Date Added, which is 5. Rows may be reordered, but new tags would change the
    // meaning of saved values.
    const struct {
      const char *title;
      NSInteger tag;
    } sorts[] = {{"Name", 0}, {"Kind", 1}, {"Date Created", 2}, {"Date Modified", 3}, {"Date Added", 5}, {"Size", 4}};
    for (const auto &sort : sorts)
      entry(sort.title, sort.tag, item->GetSortingMethod(), &TContextualFolderMenu::sortByChanged, "sortByChanged:");
  }
  if (exists) {
    section("STYLE");
    entry("Folder", TFolderItem::kModeFolder, item->GetMode(), &TContextualFolderMenu::modeChanged, "modeChanged:");
    entry("Menu", TFolderItem::kModeMenu, item->GetMode(), &TContextualFolderMenu::modeChanged, "modeChanged:");
    if (Globals::DesktopsAvailable)
      entry("Desktop", TFolderItem::kModeDesktop, item->GetMode(), &TContextualFolderMenu::modeChanged, "modeChanged:");
  }
  TContextualFileMenu::addItems();
  // Taken out after the base has added its entries; before that call there would be nothing to
  // find.
  if (NSMenuItem *login = itemWithTitle(NSSTR("Open at Login"))) removeItem(login);
}

void TContextualFolderMenu::sortByChanged(NSObject *sender) {
  auto *menuItem = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *item = dynamic_cast<TFolderItem *>(fileToActOn());
  if (!menuItem || !item) return;
  item->SetSortingMethod(int32_t(menuItem->tag()));
  item->Reload();
  item->SetNeedsDisplay();
  Globals::DockModified();
}

void TContextualFolderMenu::modeChanged(NSObject *sender) {
  auto *menuItem = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *item = dynamic_cast<TFolderItem *>(fileToActOn());
  if (!menuItem || !item) return;
  // Goes through SetMode, not a plain store, so the desktop document's name is made or given up
  // with the style.
  item->SetMode(int32_t(menuItem->tag()));
  item->Reload();
  item->SetNeedsDisplay();
  Globals::DockModified();
}

// ---- Archive ----

void TFolderItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetIntegerValue("iconSize", iconSize_);
  archiver->SetIntegerValue("viewMode", viewMode_);
  archiver->SetIntegerValue("sortingMethod", sortingMethod_);
  archiver->SetBooleanValue("browseAsMenu", browseAsMenu_);
  archiver->SetIntegerValue("mode", mode_);
  archiver->SetStringValue("uuid", uuid_);
}

void TFolderItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  iconSize_ = archiver->GetIntegerValue("iconSize");
  viewMode_ = archiver->GetIntegerValue("viewMode");
  sortingMethod_ = archiver->GetIntegerValue("sortingMethod");
  browseAsMenu_ = archiver->GetBooleanValue("browseAsMenu");
  // Set directly, as the saved name is read only on the next line: SetMode would act on whatever
  // uuid_ held before, making a name or cleaning up a document.
  mode_ = archiver->GetIntegerValue("mode");
  uuid_ = archiver->GetStringValue("uuid");
}

// ---- The browser ----

TFolderItemBrowser::TFolderItemBrowser(TFolderItem *folder) : folder_(folder) {}

TFolderItemBrowser::~TFolderItemBrowser() {
  // The settings the user changed in the browser are saved with the dock.
  Globals::DockModified();
  if (folder_) {
    folder_->SetMousePressed(false);
    folder_->SetNeedsDisplay();
    // A newer browser may have registered with the item meanwhile; its entry must not be wiped.
    if (folder_->GetBrowser() == this) folder_->SetBrowser(nullptr);
  }
}

void TFolderItemBrowser::awakeFromNib() {
  TPopoverFolderViewerController::awakeFromNib();
  TPreferenceHandler *prefs = Prefs();
  const int32_t appearance = prefs->GetIntegerValue("popoverAppearance");
  setAppearance(appearance);
  setAnimates(!prefs->GetBooleanValue("disableDockAnimations"));
  fileGridView->setDelegate(this);
  fileGridView->setStyleForAppearance(appearance);
  if (!folder_) return;
  setIconSizeValue(folder_->GetIconSize(), 16, 128);
  setViewMode(folder_->GetViewMode());
  setSortingMethod(folder_->GetSortingMethod());
  folder_->SetBrowser(this);
}

CGSize TFolderItemBrowser::iconSize() const {
  if (!folder_) return TPopoverFolderViewerController::iconSize();
  const CGFloat side = folder_->GetIconSize();
  return CGSizeMake(side, side);
}

void TFolderItemBrowser::updateViewMode(int32_t mode) {
  TPopoverFolderViewerController::updateViewMode(mode);
  // The base runs first because the new mode may bring another icon size, which is then stored in
  // the item.
  if (folder_ && linearIconSize() != folder_->GetIconSize()) folder_->SetIconSize(linearIconSize());
}

void TFolderItemBrowser::settingsChanged() {
  TPopoverFolderViewerController::settingsChanged();
  if (!folder_) return;
  folder_->SetViewMode(viewMode());
  folder_->SetIconSize(linearIconSize());
  folder_->SetSortingMethod(sortingMethod());
}

void TFolderItemBrowser::paste(NSObject *) {
  NSString *folder = currentDirectory();
  if (!folder) return;
  // Listed again once the files have arrived (the sound plays then).
  retain();
  // The extra reference belongs to the completion, which reloads if files arrived and then
  // releases. This holds only if the completion runs exactly once after a true result and not at
  // all after a false one, as the release below covers that case.
  const bool started = CopyDragToFolder(folder_ ? folder_->GetDock() : nullptr, NSPasteboard::generalPasteboard(),
                                        folder, [this](int32_t moved) {
                                          if (moved > 0) reloadCurrentDirectory();
                                          release();
                                        });
  if (!started) release();
}

std::optional<int32_t> TFolderItemBrowser::gridViewOpenFile(TGridView *, NSString *path) {
  if (!path) return -1;
  return int32_t(Globals::OpenDocument(NSStringFileObjectUtilities::fsRef(path)));
}

bool TFolderItemBrowser::gridViewBeginPreviewPanelControl(TGridView *, NSObject *) {
  // The preview panel takes the keyboard: the popover must stay meanwhile.
  setBehavior(NSPopoverBehaviorApplicationDefined);
  return true;
}

bool TFolderItemBrowser::gridViewEndPreviewPanelControl(TGridView *, NSObject *) {
  setBehavior(NSPopoverBehaviorTransient);
  return true;
}

bool TFolderItemBrowser::gridViewDraggingSessionEndedOperation(TGridView *gridView, NSDragOperation operation) {
  if (operation != NSDragOperationDelete || !gridView) return true;
  std::vector<std::string> paths;
  TObjectArray *selection = gridView->selection();
  for (CFIndex i = 0; selection && i < selection->Count(); ++i) {
    auto *cell = dynamic_cast<TFileGridCell *>(selection->GetObjectValue(i));
    // The paths are copied as strings, so the transfer does not depend on the cells staying alive.
    if (cell && cell->GetPath()) paths.push_back(cell->GetPath()->fileSystemRepresentation());
  }
  // On the transfers' workers, as a drop on the Trash goes (the sound, and
  // an alert naming what did not go, come when it is done).
  if (!paths.empty()) TDropTransfer::MoveToTrash(paths);
  return true;
}
