/*
 * Builds the settings popover of one dock, fills its controls from that dock and writes changes
 * straight back to it, then moves dock and popover to fit. A retain taken when the popover shows
 * keeps the controller alive until popoverDidClose gives it back. Shown controllers stand in a
 * shared list, through which the popover of a removed dock is found and closed. The dock can go
 * while the popover shows, so methods ask dock_ for it anew, and again after a modal panel or
 * question. The palette drags new items out as a class name with an optional parameter.
 */
#include "Popovers/TDockInfoController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSColorList.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "Application.h"
#include "CarbonUtilities.h"
#include "CocoaImageUtilities.h"
#include "CocoaScreenUtilities.h"
#include "CocoaViewUtilities.h"
#include "App/Globals.h"
#include "NSFileManagerUtilities.h"
#include "NSFormRows.h"
#include "NSStringFileObjectUtilities.h"
#include "SandboxUtilities.h"
#include "App/TAppController.h"
#include "TPreferencesUnit.h"
#include "TUserNotificationUnit.h"
#include "Docks/UDock.h"
#include "Items/UFinderItem.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UWorkspace.h"

namespace {

// Slider position p stands for the entry at p - 1, so position 3 is size 32. The number of entries
// has to agree with the 7 in the two lookups below and with the slider's range and tick marks in
// buildView.
constexpr int32_t kItemSizes[] = {16, 24, 32, 48, 64, 92, 128};
// The order is that of the dock's orientation numbers: the pop-up's index goes to MoveToEdge as it
// is, and GetOrientation selects an entry by it. Reordering the titles would move docks to the
// wrong edge.
const char *const kEdgeTitles[] = {"Left", "Right", "Top", "Bottom"};

// Every controller whose popover shows, the last shown at the back.
std::vector<TDockInfoController *> &ShownControllers() {
  static std::vector<TDockInfoController *> controllers;
  return controllers;
}

// The registration of the settings popover shown last (the unit's
// GlobalDockInfoController).
TDockInfoController *gSharedController = nullptr;

IDockVisibility *DockVisibility() { return NSApp ? dynamic_cast<IDockVisibility *>(NSApp->delegate()) : nullptr; }

// Takes over the caller's reference, so the result needs no release; nullptr passes through.
NSImage *Autoreleased(NSImage *owned) { return owned ? static_cast<NSImage *>(owned->autorelease()) : nullptr; }

NSImage *SystemIcon(const char *type) {
  return Autoreleased(NSImageUtilities::imageWithSystemIcon(CarbonUtilities::FCC(type)));
}

// Whether the program makes items of the class (asked without the
// warning that a lookup of a missing class writes).
bool IsClassRegistered(const char *name) { return TObjectUnit::ClassRegistered(ShortString(name)); }

// The file manager's icon, or an application's where it has none.
NSImage *FinderImage(CGFloat size) {
  NSImage *image = NSStringFileObjectUtilities::fileImage(TFinderItem::FinderPath(), size);
  return image ? image : SystemIcon("APPL");
}

// The popover's layout, in points (y up).
constexpr double kWidth = 420, kMargin = 14, kRow = 30;

}  // namespace

// ---- The palette ------------------------------------------------------------------------------------

TDockItemView::~TDockItemView() {
  if (parameters_) parameters_->release();
}

void TDockItemView::setParameters(NSString *parameters) {
  // The new string is retained before the old one is released, so that setting the same string
  // again cannot free it in between.
  if (parameters) parameters->retain();
  if (parameters_) parameters_->release();
  parameters_ = parameters;
}

void TDockItemView::writeToPasteboard(NSPasteboard *pasteboard) const {
  pasteboard->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::item();
  item->setStringForType(NSString::stringWithUTF8String(itemClass_.str().c_str()), UDock::DragFlavorItemClass());
  // Written only when set. The folder and desktop entries have the same item class, TFolderItem,
  // and differ in the dropped data by this parameter alone.
  if (parameters_) item->setStringForType(parameters_, UDock::DragFlavorParameter());
  pasteboard->writeObjects(NSArray::arrayWithObject(item));
}

void TDockItemView::mouseDragged(NSEvent *) {
  // Entries that a full dock refuses are disabled in awakeFromNib, and this is where that keeps
  // them from being dragged.
  if (!enabled_ || !image()) return;
  // The image at 32 x 32 points and half its opacity.
  NSImage *faded = NSTransparentImageHelper::imageWithOpacity(
      NSImageUtilities::imageByScalingToSize(image(), NSMakeSize(32, 32)), 0.5);
  CGImageRef picture = faded ? faded->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr;
  NSPasteboard *pasteboard = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
  writeToPasteboard(pasteboard);
  const NSRect bounds = this->bounds();
  // Centres the 32-point picture on the view: in a 40 x 40 view the middle is 20, so the picture
  // starts at 4, 4.
  const NSPoint at = NSMakePoint(NSMidX(bounds) - 16, NSMidY(bounds) - 16);
  // The drop can change docks and close the popover this view belongs to. The extra reference
  // keeps the view alive until the drag has returned.
  retain();
  {
    // Docks that grow at the dock's edge meanwhile (the drop itself) make
    // way around it: the palette stays under the pointer.
    std::optional<TDock::HoldStill> still;
    // Without a dock nothing is held. The hold ends with the inner braces, before the view gives
    // up its own reference.
    if (TDock *dock = dock_.Get()) still.emplace(dock);
    NSDragging::dragImage(this, picture, at, pasteboard, this, true);
  }
  release();
}

NSDragOperation TDockItemView::draggingSourceOperationMaskForLocal(bool local) {
  // Items can be dropped on this program's own docks only; other programs are offered no
  // operation.
  return local ? NSDragOperationCopy : NSDragOperationNone;
}

// ---- The controller ---------------------------------------------------------------------------------

int32_t TDockInfoController::ItemSizeForPosition(int position) {
  // Positions outside 1 to 7 give 0, which sizeChanged takes as a value to ignore.
  return position >= 1 && position <= 7 ? kItemSizes[position - 1] : 0;
}

int TDockInfoController::PositionForItemSize(int32_t size) {
  // Only exact sizes have a position: 48 gives 4, while 40 gives 0, and updateControlsForTheme
  // then leaves the knob where it is.
  for (int i = 0; i < 7; ++i)
    if (kItemSizes[i] == size) return i + 1;
  return 0;
}

TDockInfoController *TDockInfoController::sharedController() { return gSharedController; }

bool TDockInfoController::IsEditing(TDock *dock) {
  // A null dock is never being edited, even though a controller whose dock has gone holds a null
  // dock as well.
  for (TDockInfoController *controller : ShownControllers())
    if (dock && controller->dock() == dock) return true;
  return false;
}

void TDockInfoController::CloseForDock(const void *dock) {
  // Closing a popover takes its controller out of the shared list, so the loop runs over a copy.
  const std::vector<TDockInfoController *> shown = ShownControllers();
  for (TDockInfoController *controller : shown) {
    // Compared by address alone, which still finds the controller when dock_ no longer yields the
    // dock. The address is never followed. dock_ is cleared before the close so that
    // popoverDidClose does not collapse a dock on its way out.
    if (controller->dockIdentity_ != dock) continue;
    controller->dock_ = nullptr;
    if (controller->popover_) controller->popover_->close();
  }
}

TDockInfoController::TDockInfoController(TDock *dock) : dock_(dock), dockIdentity_(dock) {
  // Folder and desktop docks show their folder's path.
  NSString *nib = dock ? dock->GetInfoNibName() : NSSTR("DockInfo");
  hasPath_ = !nib->isEqualToString(NSSTR("DockInfo"));
}

TDockInfoController::~TDockInfoController() {
  if (gSharedController == this) gSharedController = nullptr;
  auto &shown = ShownControllers();
  shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // The image view and the title field name this controller as their delegate; both are cleared so
  // that neither reports to an object that is gone.
  if (tabImageView_) tabImageView_->setDelegate(nullptr);
  if (titleField_) titleField_->setDelegate(nullptr);
  if (defaultImagesMenuItem_) defaultImagesMenuItem_->release();
  if (popover_) {
    popover_->setDelegate(nullptr);
    popover_->release();
  }
}

void TDockInfoController::loadView() {
  // The controls have to exist before awakeFromNib, which fills them from the dock without
  // checking most of them for null.
  buildView();
  awakeFromNib();
}

void TDockInfoController::buildView() {
  // The sum of the rows placed below: 344 points with five rows, 374 when the folder row makes
  // six. A row added to the layout has to be added here too, or the last buttons fall below the
  // view.
  const double height = 2 * kMargin + 24 + (hasPath_ ? 6 : 5) * kRow + 30 + 34 + 44 + 34;
  auto *content = new NSView(NSMakeRect(0, 0, kWidth, height));
  setView(content);
  content->release();
  // With a width of 420 and margins of 14, inner is 392, each half is 191 and the right half
  // starts at 201, which leaves a gap of 10.
  const double inner = kWidth - 2 * kMargin, half = (inner - 10) / 2, right = half + 10;
  // Rows of a label and its control, across the width or in one half.
  NSFormRows rows(content, height - kMargin,
                  {.left = kMargin, .width = inner, .labelWidth = 56, .labelGap = 4, .rowHeight = 24,
                   .spacing = kRow - 24});
  using Self = TDockInfoController;

  titleField_ = rows.row("Title:", new NSTextField());
  titleField_->setDelegate(this);
  if (hasPath_) {
    pathField_ = rows.cell("Folder:", new NSTextField(), 0, inner - 96);
    // The path is shown abbreviated and changes only through choosePath, so it cannot be typed
    // into.
    pathField_->setEditable(false);
    rows.add(NSFormRows::Button("Choose...", SEL(&Self::choosePath, "choosePath:"), this), rows.frame(inner - 90, 90));
    rows.next();
  }
  edgePopup_ = rows.cell("Edge:", new NSPopUpButton(), 0, half);
  for (const char *title : kEdgeTitles) edgePopup_->addItemWithTitle(NSString::stringWithUTF8String(title));
  edgePopup_->setTarget(this);
  edgePopup_->setAction(SEL(&Self::edgeChanged, "edgeChanged:"));
  themePopup_ = rows.cell("Theme:", new NSPopUpButton(), right, half);
  rows.next();
  colorButton_ = rows.cell("Colour:", new NSPopUpButton(), 0, half);
  sizeSlider_ =
      rows.cell("Size:", NSFormRows::Slider(1, 7, SEL(&Self::sizeChanged, "sizeChanged:"), this), right, half);
  // Seven marks over the range 1 to 7 put one on each whole number, and the knob stops only there:
  // these are the positions ItemSizeForPosition knows.
  sizeSlider_->setNumberOfTickMarks(7);
  sizeSlider_->setAllowsTickMarkValuesOnly(true);
  rows.next();

  autoHideButton_ =
      rows.add(NSFormRows::CheckBox("Hide automatically", SEL(&Self::toggleAutoHiding, "toggleAutoHiding:"), this),
               rows.frame(0, half));
  showAsTabButton_ = rows.add(
      NSFormRows::CheckBox("Show its tab when hidden", SEL(&Self::showAsTabChanged, "showAsTabChanged:"), this),
      rows.frame(right, half));
  rows.next();
  draggingOutSharesButton_ = rows.wide(NSFormRows::CheckBox(
      "Items dragged out stay in the dock", SEL(&Self::draggingOutSharesChanged, "draggingOutSharesChanged:"), this));

  // The badge: its well, and the ways to choose, clear or pick one.
  double y = NSMinY(rows.frame(0));
  rows.add(NSFormRows::Label("Badge:"), NSMakeRect(kMargin, y - 14, 52, 24));
  tabImageView_ = rows.add(new NSEditableImageView(), NSMakeRect(kMargin + 56, y - 22, 48, 48));
  // The buttons start at 126 and share what is left up to the right margin, less two gaps of 4:
  // (420 - 14 - 126 - 8) / 3, about 90.7 points each.
  const double buttonsX = kMargin + 112, buttonWidth = (kWidth - kMargin - buttonsX - 8) / 3;
  rows.add(NSFormRows::Button("Choose...", SEL(&Self::chooseBadgeImage, "chooseBadgeImage:"), this),
           NSMakeRect(buttonsX, y, buttonWidth, 24));
  rows.add(NSFormRows::Button("Clear", SEL(&Self::clearBadgeImage, "clearBadgeImage:"), this),
           NSMakeRect(buttonsX + buttonWidth + 4, y, buttonWidth, 24));
  rows.add(NSFormRows::Button("Images", SEL(&Self::showDefaultImages, "showDefaultImages:"), this),
           NSMakeRect(buttonsX + 2 * (buttonWidth + 4), y, buttonWidth, 24));
  y -= kRow;
  showImageOnlyButton_ = rows.add(
      NSFormRows::CheckBox("Show the badge only", SEL(&Self::showImageOnlyChanged, "showImageOnlyChanged:"), this),
      NSMakeRect(buttonsX, y, kWidth - kMargin - buttonsX, 24));
  y -= kRow + 4;

  rows.add(NSFormRows::Label("Drag a new item onto a dock:"), NSMakeRect(kMargin, y, inner, 22));
  y -= 44;
  // Eight views of 40 points, 44 apart, end at 362, inside the right margin at 406. setUpPalette
  // later closes the gaps that hidden ones leave.
  for (int i = 0; i < kPaletteCount; ++i)
    palette_[i] = rows.add(new TDockItemView(), NSMakeRect(kMargin + i * 44, y, 40, 40));
  y -= kRow + 4;

  // Four buttons with three gaps of 4 fill the inner width: (392 - 12) / 4 is 95, so the last one
  // runs from 311 to 406.
  const double quarter = (inner - 12) / 4;
  auto button = [&](int column, const char *title, const SEL &action) {
    return rows.add(NSFormRows::Button(title, action, this),
                    NSMakeRect(kMargin + column * (quarter + 4), y, quarter, 26));
  };
  addItemsButton_ = button(0, "Add Items...", SEL(&Self::addItems, "addItems:"));
  ungroupButton_ = button(1, "Ungroup", SEL(&Self::ungroup, "ungroup:"));
  statusMenuButton_ = button(2, "Menu", SEL(&Self::showStatusMenu, "showStatusMenu:"));
  deleteButton_ = button(3, "Delete Dock...", SEL(&Self::deleteDock, "deleteDock:"));
}

// The menu belongs to the caller, which has to release it. It joins the bundle's picture folders
// and the two system icon tables, each group closed by a separator.
NSMenu *TDockInfoController::makeDefaultImagesMenu() {
  auto *menu = new NSMenu();
  const SEL action(&TDockInfoController::selectedDefaultImage, "selectedDefaultImage:");
  auto addItem = [&](NSString *title, NSImage *image) {
    // Whatever has no picture gets no entry, so a file that does not load as an image just drops
    // out of the menu.
    if (!image) return;
    NSImage *small = NSImageUtilities::imageByScalingToSize(image, NSMakeSize(16, 16));
    NSMenuItem *item = menu->addItemWithTitle(title, action, NSSTR(""));
    item->setTarget(this);
    item->setImage(small ? small : image);
  };
  auto separate = [&] {
    // A separator follows an entry only, so an empty group leaves neither a leading nor a doubled
    // line.
    if (menu->numberOfItems() > 0 && !menu->itemAtIndex(menu->numberOfItems() - 1)->isSeparatorItem())
      menu->addItem(NSMenuItem::separatorItem());
  };
  for (const char *folder : {"Dock Icons (Yosemite)", "Dock Icons (Glyph)"}) {
    NSArray *files = NSFileManagerUtilities::resourceDirectoryContents(NSFileManager::defaultManager(),
                                                                       NSString::stringWithUTF8String(folder));
    // A folder the bundle lacks may give no array at all; an empty one stands in and the loop does
    // nothing.
    for (NSObject *object : files ? *files : *NSArray::array()) {
      auto *path = static_cast<NSString *>(object);
      if (path->lastPathComponent()->hasPrefix(NSSTR("."))) continue;
      NSImage *image = Autoreleased(NSImage::createWithContentsOfFile(path));
      if (image) image->setTemplate(true);
      addItem(path->lastPathComponent()->stringByDeletingPathExtension(), image);
    }
    separate();
  }
  for (NSDictionary *table : {Globals::DefaultSystemFolderIcons(), Globals::DefaultSystemIcons()}) {
    // A dictionary gives its keys in no fixed order, so they are sorted to keep the menu the same
    // each time.
    NSArray *keys = table->allKeys()->sortedArrayUsingComparator([](NSObject *a, NSObject *b) {
      return static_cast<NSString *>(a)->compare(static_cast<NSString *>(b));
    });
    for (NSObject *key : *keys) addItem(static_cast<NSString *>(key), static_cast<NSImage *>(table->objectForKey(key)));
    separate();
  }
  if (menu->numberOfItems() > 0 && menu->itemAtIndex(menu->numberOfItems() - 1)->isSeparatorItem())
    menu->removeItemAtIndex(menu->numberOfItems() - 1);
  return menu;
}

void TDockInfoController::setUpPalette() {
  struct Entry {
    const char *itemClass;
    const char *parameters;
    const char *name;  // what the pointer resting on it tells
  };
  // The order matters beyond this table: images below runs parallel to it, index 7 is the desktop,
  // and awakeFromNib disables the first six entries when the dock is full. A new entry needs all
  // of these and kPaletteCount adjusted.
  const Entry entries[kPaletteCount] = {
      {"TFinderItem", nullptr, "File Manager"}, {"TTrashItem", nullptr, "Trash"},
      {"TSmartFolderItem", nullptr, "Smart Folder"}, {"TSeparatorItem", nullptr, "Separator"},
      {"TStackItem", nullptr, "Stack"}, {"TNoteItem", nullptr, "Note"},
      {"TFolderItem", nullptr, "New Folder"}, {"TFolderItem", "desktop", "New Desktop"}};
  const double scale = NSApplicationUtilities::backingScaleFactor();
  // The bundle's own picture where the system has none that looks the part.
  auto named = [](const char *name, const char *system) {
    NSImage *image = NSImage::imageNamed(NSString::stringWithUTF8String(name));
    return image ? image : SystemIcon(system);
  };
  NSImage *images[kPaletteCount] = {FinderImage(32 * scale), SystemIcon("trsh"),         SystemIcon("qery"),
                                    named("separator", "unfs"), named("stack", "fldr"), SystemIcon("clpt"),
                                    SystemIcon("fldr"),        named("desktops", "desk")};
  for (int i = 0; i < kPaletteCount; ++i) {
    TDockItemView *view = palette_[i];
    view->setItemClass(ShortString(entries[i].itemClass));
    // The view needs the dock only to hold it still while an item is dragged.
    view->setDock(dock_.Get());
    if (entries[i].parameters) view->setParameters(NSString::stringWithUTF8String(entries[i].parameters));
    view->setImage(images[i]);
    view->setToolTip(NSString::stringWithUTF8String(entries[i].name));
    // A kind this program cannot make is not offered.
    bool offered = IsClassRegistered(entries[i].itemClass) && images[i];
    // The class check cannot tell the desktop entry from the folder entry, as both are
    // TFolderItem, so this one has a condition of its own.
    if (i == 7) offered = offered && Globals::DesktopsAvailable;
    view->setHidden(!offered);
  }
  // The kinds shown stand side by side.
  NSRect frame = palette_[0]->frame();
  for (TDockItemView *view : palette_) {
    // Hidden entries take no place: with the Stack entry at index 4 hidden, the Note entry moves
    // from 234 to 190.
    if (view->isHidden()) continue;
    view->setFrame(frame);
    frame.origin.x += 44;
  }
}

void TDockInfoController::awakeFromNib() {
  TDock *dock = dock_.Get();
  // Without a dock the controls stay as built, and defaultImagesMenuItem_ stays null, which
  // showDefaultImages checks for.
  if (!dock) return;
  // 1.
  titleField_->setStringValue(NSString::fromCF(dock->GetTitle() ? dock->GetTitle() : CFSTR("")));
  // The path is reached by method name, so this code need not know the dock's class. A dock
  // without that method leaves the field empty.
  if (pathField_ && dock->IsMethodRegistered(ShortString("GetPath"))) {
    auto *path = static_cast<NSString *>(dock->InvokeMethod(ShortString("GetPath")));
    if (path) pathField_->setStringValue(path->stringByAbbreviatingWithTildeInPath());
  }
  // 2.
  TTheme *theme = dockTheme();
  if (theme && theme->IsColorAllowed()) {
    const bool basic = UDock::PreferenceBoolean("basicDockColorPalette", false);
    NSColorList *list = NSColorList::colorListNamed(NSSTR(basic ? "Apple" : "Crayons"));
    NSMenu *menu =
        Globals::DefaultColorMenu(list, true, SEL(&TDockInfoController::colorChanged, "colorChanged:"), this);
    colorButton_->setMenu(menu);
    const ATSURGBAlphaColor color = dock->GetColor();
    // Selects the entry that matches the dock's colour. Entries that carry no NSColor are passed
    // over, and when several match, the last one stays selected.
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      NSObject *object = menu->itemAtIndex(i)->representedObject();
      if (object && object->isKindOfClass<NSColor>() &&
          CGUtilities::CGRGBColorCompare(ColorUtilities::cgRGB(static_cast<NSColor *>(object)), color))
        colorButton_->selectItemAtIndex(i);
    }
  } else {
    colorButton_->setEnabled(false);
  }
  // 3. The badge images menu is made when it is first asked for: its many
  // icons would hold up the popover's opening.
  defaultImagesMenuItem_ = new NSMenuItem(NSSTR("Default Images"), SEL(), NSSTR(""));
  // 4.
  autoHideButton_->setState(dock->IsAutoHiding() ? NSOnState : NSOffState);
  showAsTabButton_->setState(dock->GetPrefersTab() ? NSOnState : NSOffState);
  showImageOnlyButton_->setState(dock->GetShowImageOnly() ? NSOnState : NSOffState);
  // Showing the badge alone makes sense only with a badge; imageViewChanged keeps this up to date
  // as badges come and go.
  showImageOnlyButton_->setEnabled(dock->GetBadgeImage() != nullptr);
  draggingOutSharesButton_->setState(dock->GetDraggingOutShares() ? NSOnState : NSOffState);
  // 5.
  setUpPalette();
  // 6.
  ungroupButton_->setHidden(!dock->IsGroup());
  tabImageView_->setImage(dock->GetBadgeImage());  // before the delegate: showing is no change
  tabImageView_->setDelegate(this);
  tabImageView_->setChoosesImage(false);
  tabImageView_->setEditable(true);
  // A group stays at its edge until it is ungrouped; the ungroup action switches the pop-up on
  // again.
  edgePopup_->setEnabled(!dock->IsGroup());
  // 7. A full dock offers only what it takes: folders and desktops make
  // docks of their own kind when dropped on the canvas.
  if (!dock->RequestAddItems(1)) {
    // Comes after setUpPalette, as it fades the images set there. Indexes 6 and 7, the folder and
    // the desktop, stay enabled.
    for (int i = 0; i < 6; ++i) {
      palette_[i]->setImage(NSTransparentImageHelper::imageWithOpacity(palette_[i]->image(), 0.5));
      palette_[i]->setEnabled(false);
    }
    addItemsButton_->setEnabled(false);
  }
  // The status menu for desktops without a tray.
  auto *app = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr;
  statusMenuButton_->setHidden(!app || !app->statusMenu());
  // 8.
  updateControlsForTheme();
  updateThemeMenu();
  updateEdgeMenu();
  // Reads the state of the automatic hiding check box, so that has to be set from the dock first,
  // as it is above.
  updateAutoHiding();
}

TTheme *TDockInfoController::dockTheme() const {
  TDock *dock = dock_.Get();
  return dock ? dock->GetTheme() : nullptr;
}

void TDockInfoController::updateControlsForTheme() {
  TDock *dock = dock_.Get();
  TTheme *theme = dockTheme();
  if (!dock || !theme) return;
  colorButton_->setEnabled(theme->IsColorAllowed());
  // The assignment is the test: a size without a slider position gives 0 and leaves the knob
  // alone, so opening the popover never changes an unusual size.
  if (int position = PositionForItemSize(dock->GetItemSize())) sizeSlider_->setDoubleValue(position);
  sizeSlider_->setEnabled(!theme->HasFixedSize());
  // Pop-up index and orientation number are the same here, as in the titles' table.
  for (int32_t edge = 0; edge < 4; ++edge)
    edgePopup_->itemAtIndex(edge)->setEnabled(theme->IsOrientationSupported(edge));
}

void TDockInfoController::updateThemeMenu() {
  TDock *dock = dock_.Get();
  if (!dock) return;
  themePopup_->removeAllItems();
  NSMenu *menu = themePopup_->menu();
  TTheme *own = dockTheme();
  TObjectArray *themes = TTheme::Standard();
  for (CFIndex i = 0; themes && i < themes->Count(); ++i) {
    auto *theme = static_cast<TTheme *>(themes->GetObjectValue(i));
    NSString *name = NSString::stringWithUTF8String(theme->GetName().str().c_str());
    NSMenuItem *item =
        menu->addItemWithTitle(name, SEL(&TDockInfoController::themeChanged, "themeChanged:"), NSSTR(""));
    item->setTarget(this);
    // The name is what themeChanged looks the theme up by, so the entry holds no pointer to a
    // theme that might go.
    item->setRepresentedObject(name);
    // Themes that cannot stand at the dock's present edge are listed but switched off.
    item->setEnabled(theme->IsOrientationSupported(dock->GetOrientation()));
    if (theme == own) themePopup_->selectItem(item);
  }
  // The entries went into the menu directly, behind the pop-up button's back, so the button has to
  // be told to take them up.
  themePopup_->synchronizeTitlesAndSelectedItem();
}

void TDockInfoController::updateEdgeMenu() {
  if (TDock *dock = dock_.Get()) edgePopup_->selectItemAtIndex(dock->GetOrientation());
}

// The tab shows only for a hidden dock, so the choice is open only while automatic hiding is on.
// The check box is asked, not the dock, so its state has to be set before this runs.
void TDockInfoController::updateAutoHiding() { showAsTabButton_->setEnabled(autoHideButton_->state() == NSOnState); }

// ---- Showing and closing ----------------------------------------------------------------------------

void TDockInfoController::showRelativeToRect(NSRect rect, NSView *view, NSRectEdge preferredEdge) {
  // Registered before the popover opens, so that sharedController already answers with this one
  // while it is being shown.
  gSharedController = this;
  positioningView_ = view;
  popover_ = new NSPopover();
  popover_->setDelegate(this);
  popover_->setContentViewController(this);
  popover_->setAnimates(!UDock::PreferenceBoolean("disableDockAnimations", false));
  popover_->setAppearance(UDock::PreferenceInteger("popoverAppearance", 0));
  popover_->setBehavior(NSPopoverBehaviorTransient);
  popover_->setContentSize(this->view()->frame().size);
  // Kept until the popover has closed.
  retain();
  ShownControllers().push_back(this);
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      this,
      [this](NSNotification *) {
        // A dock taken out of the workspace is no longer edited here.
        TDock *dock = dock_.Get();
        TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace();
        TArray *docks = workspace ? workspace->GetDocks() : nullptr;
        // A dock counts as gone when dock_ is empty or the workspace no longer lists it; without a
        // workspace only the first test applies. The notice may be about some other dock, in which
        // case nothing closes. dockIdentity_ is passed because dock_ may already be empty.
        if (!dock || (docks && !docks->ContainsValue(dock))) CloseForDock(dockIdentity_);
      },
      NSSTR("TWorkspace.dockRemoved"), nullptr);
  popover_->showRelativeToRect(rect, view, preferredEdge);
  if (!popover_->isShown()) {
    // Nowhere to show it (no window): nothing waits for a close.
    ShownControllers().pop_back();
    // Undoes what was set up above: the list entry, the registration, the observer and the retain.
    // The popover itself is left to the destructor, which releases it.
    if (gSharedController == this) gSharedController = nullptr;
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    autorelease();
    return;
  }
  // One settings popover at a time: the one shown before (another dock's,
  // say the one whose menu added this dock) goes once this one has taken the
  // keyboard from it.
  for (TDockInfoController *other : std::vector<TDockInfoController *>(ShownControllers()))
    if (other != this && other->popover_) other->popover_->close();
}

void TDockInfoController::reposition() {
  TDock *dock = dock_.Get();
  if (!dock || !popover_ || !popover_->isShown() || !positioningView_) return;
  // Hung at the dock, the popover points at what it was opened at (the edit
  // button, say); else at the dock.
  if (dock->RepositionPopover(popover_)) return;
  const int edge = Globals::CGRectEdgeForOrientation(dock->GetOrientation());
  popover_->showRelativeToRect(dock->GetTargetFrame(), positioningView_, NSRectEdge(edge));
}

void TDockInfoController::popoverWillClose(NSNotification *) {
  // Another popover shown since keeps its registration.
  if (gSharedController == this) gSharedController = nullptr;
  // The question goes with the settings it came from (their dock left the
  // screen): unanswered, it deletes nothing.
  if (question_) CFUserNotificationCancel(question_->GetNotification());
}

void TDockInfoController::popoverDidClose(NSNotification *) {
  auto &shown = ShownControllers();
  shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  // Hiding switched on here waited for the popover to go.
  TDock *dock = dock_.Get();
  // Only a dock that still hides automatically and is not collapsed yet is collapsed. CloseForDock
  // and deleteDock empty dock_ beforehand, so a dock being removed is left alone.
  if (dock && collapseAtClose_ && dock->IsAutoHiding() && !dock->IsCollapsed()) dock->SetCollapsed(true, false);
  // Called once, when the popover has gone, and whether or not anything was changed; none of the
  // actions here calls it.
  Globals::DockModified();
  if (popover_) {
    // The popover is in the middle of telling its delegate, so it is autoreleased and not freed
    // under its own call. The null pointer tells later code that nothing shows any more.
    popover_->setDelegate(nullptr);
    popover_->autorelease();
    popover_ = nullptr;
  }
  // Gives back the reference taken in showRelativeToRect. Autoreleased because the popover is
  // still calling this object, which may have no other owner.
  autorelease();
}

// ---- Actions ----------------------------------------------------------------------------------------

void TDockInfoController::sizeChanged(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  const double value = sizeSlider_->doubleValue();
  // Only whole positions count: 4.0 gives size 48, while 3.5 gives 0 and is ignored with a
  // warning.
  const int32_t size = value == static_cast<int>(value) ? ItemSizeForPosition(static_cast<int>(value)) : 0;
  if (size == 0) {
    diagnostics::Warning("an item size position outside 1 to 7 is ignored");
    return;
  }
  // Dragged, the knob stays under the pointer: the popover keeps its place
  // along the dock's edge while the dock changes under it, following it
  // only across the edge; let go, it goes to what it points at.
  const bool dragged = sizeSlider_->isTracking() && popover_ && popover_->isShown();
  // Taken before the size changes, since the reposition below moves the popover away from this
  // place.
  const NSRect before = dragged ? popover_->positioningRect() : NSZeroRect;
  dock->SetItemSize(size);
  // The dock settles in its new frame first: the popover is then aimed at it, and would otherwise
  // point at the old place.
  dock->Reposition();
  dock->RearrangePersistentTags();
  reposition();
  // The call above puts the popover where it belongs for the new size; this one takes back the
  // movement along the edge and keeps that across it. The popover may have closed meanwhile, hence
  // the second check.
  if (dragged && popover_->isShown()) keepAlongTheEdge(before);
}

void TDockInfoController::keepAlongTheEdge(NSRect before) {
  TDock *dock = dock_.Get();
  if (!dock || !positioningView_) return;
  // The new rectangle keeps its size and its distance from the edge, and only its middle along the
  // edge is put back. At a vertical dock, an old middle of 110 and a new height of 30 give a y of
  // 95.
  NSRect rect = popover_->positioningRect();
  if (dock->IsVertical())
    rect.origin.y = NSMidY(before) - rect.size.height / 2;
  else
    rect.origin.x = NSMidX(before) - rect.size.width / 2;
  const int edge = Globals::CGRectEdgeForOrientation(dock->GetOrientation());
  popover_->showRelativeToRect(rect, positioningView_, NSRectEdge(edge));
}

void TDockInfoController::edgeChanged(NSObject *) {
  TDock *dock = dock_.Get();
  const NSInteger edge = edgePopup_->indexOfSelectedItem();
  // The index is -1 when nothing is selected; values outside the four edges never reach the dock
  // or the preferences.
  if (!dock || edge < 0 || edge > 3) return;
  dock->MoveToEdge(static_cast<int32_t>(edge));
  dock->CenterTitle();
  dock->RearrangePersistentTags();
  // The edge chosen last is where new docks start.
  if (TPreferenceHandler *prefs = TApplication::Prefs()) prefs->SetIntegerValue("defaultDockEdge", int32_t(edge));
  reposition();
  // Shows the edge the dock reports after the move, so that the pop-up agrees with the dock and
  // not merely with the click.
  updateEdgeMenu();
}

void TDockInfoController::themeChanged(NSObject *sender) {
  TDock *dock = dock_.Get();
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  NSObject *name = item ? item->representedObject() : nullptr;
  if (!dock || !name || !name->isKindOfClass<NSString>()) return;
  // Looked up by the name the menu entry carries; a theme no longer known leaves the dock as it
  // is.
  TTheme *theme = TTheme::FindTheme(ShortString(static_cast<NSString *>(name)->UTF8String()));
  if (!theme) return;
  dock->UpdateTheme(theme);
  // The new theme may allow no colour, fix the item size or support other edges, so the controls
  // that depend on it are set again before the popover is moved.
  updateControlsForTheme();
  reposition();
}

void TDockInfoController::colorChanged(NSObject *sender) {
  TDock *dock = dock_.Get();
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  NSObject *color = item ? item->representedObject() : nullptr;
  if (!dock) return;
  // Also catches a sender that is no menu item, since that leaves the colour null.
  if (!color || !color->isKindOfClass<NSColor>()) {
    diagnostics::Warning("a dock colour that is no colour is ignored");
    return;
  }
  dock->SetColor(ColorUtilities::cgRGB(static_cast<NSColor *>(color)));
  dock->CompositeImage();
  dock->SetNeedsDisplay();
}

void TDockInfoController::showAsTabChanged(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  // The dock's own value is turned round and the check box then set from it, so the two cannot
  // drift apart whatever state the click left.
  dock->SetPrefersTab(!dock->GetPrefersTab());
  showAsTabButton_->setState(dock->GetPrefersTab() ? NSOnState : NSOffState);
  dock->CompositeImage();
  dock->SetNeedsDisplay();
  reposition();
}

void TDockInfoController::toggleAutoHiding(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  dock->SetAutoHiding(!dock->IsAutoHiding());
  autoHideButton_->setState(dock->IsAutoHiding() ? NSOnState : NSOffState);
  updateAutoHiding();
  // While the popover shows its dock stays out; switched on, the dock
  // collapses when the popover closes.
  collapseAtClose_ = dock->IsAutoHiding();
  dock->SetCollapsed(dock->IsAutoHiding(), false);
  reposition();
}

void TDockInfoController::showImageOnlyChanged(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  dock->SetShowImageOnly(showImageOnlyButton_->state() == NSOnState);
  dock->Reposition();
}

void TDockInfoController::draggingOutSharesChanged(NSObject *) {
  if (TDock *dock = dock_.Get()) dock->SetDraggingOutShares(draggingOutSharesButton_->state() == NSOnState);
}

void TDockInfoController::controlTextDidChange(NSNotification *notification) {
  TDock *dock = dock_.Get();
  // Changes in other text fields are not titles and are passed over.
  if (!dock || !notification || notification->object() != titleField_) return;
  NSString *text = titleField_->stringValue();
  // Of 300 characters typed, the dock gets the first 256. The field is not rewritten, so typing in
  // it is not disturbed.
  if (text->length() > NSUInteger(kMaximumTitleLength)) {
    diagnostics::Warning("a dock title is cut to 256 characters");
    text = text->substringToIndex(kMaximumTitleLength);
  }
  dock->SetTitle(text->cf());
  dock->Reposition();
  // The menus that list docks show the new title.
  if (IDockVisibility *delegate = DockVisibility()) delegate->workspaceLoaded();
}

void TDockInfoController::chooseBadgeImage(NSObject *) { tabImageView_->chooseImage(nullptr); }

// Touches only the image view. The view reports the change to this controller as its delegate, and
// imageViewChanged takes the badge off the dock.
void TDockInfoController::clearBadgeImage(NSObject *) { tabImageView_->setImage(nullptr); }

void TDockInfoController::showDefaultImages(NSObject *sender) {
  auto *button = dynamic_cast<NSView *>(sender);
  if (!defaultImagesMenuItem_) return;
  // Built at the first click and kept as the submenu for later ones. The item holds the menu from
  // then on, so the reference from makeDefaultImagesMenu is released.
  if (!defaultImagesMenuItem_->submenu()) {
    NSMenu *images = makeDefaultImagesMenu();
    defaultImagesMenuItem_->setSubmenu(images);
    images->release();
  }
  NSMenu *menu = defaultImagesMenuItem_->submenu();
  menu->popUpMenuPositioningItem(nullptr, NSMakePoint(0, 0), button ? button : view());
}

void TDockInfoController::selectedDefaultImage(NSObject *sender) {
  auto *item = dynamic_cast<NSMenuItem *>(sender);
  if (!item || !item->image()) return;
  const CGSize size = Globals::CGSizeForBackingScaleFactor(16, 16);
  NSImage *image = NSImageUtilities::imageByScalingToSize(item->image(), NSMakeSize(size.width, size.height));
  // Goes the same way as a picture chosen from a file: into the image view, and through
  // imageViewChanged to the dock, where it gets the theme's badge size. If scaling fails, the
  // entry's own picture is used.
  tabImageView_->setImage(image ? image : item->image());
}

void TDockInfoController::imageViewChanged(NSEditableImageView *view) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  NSImage *image = view->image();
  if (image) {
    TTheme *theme = dockTheme();
    CGSize badge = theme ? theme->GetSizeProperty(ShortString("badgeSize")) : CGSizeZero;
    // No theme, or one that gives no usable badge size, means 32 x 32 points. That is multiplied
    // by the screen's scale, so at scale 2 the stored picture is 64 x 64.
    if (badge.width <= 0 || badge.height <= 0) badge = CGSizeMake(32, 32);
    const double scale = NSApplicationUtilities::backingScaleFactor();
    NSImage *scaled =
        NSImageUtilities::imageByScalingToSize(image, NSMakeSize(badge.width * scale, badge.height * scale));
    dock->SetBadgeImage(scaled ? scaled : image);
  } else {
    dock->SetBadgeImage(nullptr);
  }
  showImageOnlyButton_->setEnabled(dock->GetBadgeImage() != nullptr);
  // The view shows what the dock really holds, the scaled picture and not the one dropped in.
  view->setImage(dock->GetBadgeImage());
  dock->CompositeImage();
  dock->SetNeedsDisplay();
  dock->Reposition();
  reposition();
}

void TDockInfoController::imageViewWillShow(NSEditableImageView *, NSOpenPanel *) {
  // A transient popover closes when the user turns to another window, and the open panel is one.
  // Until imageViewWillHide sets it back, only the program closes it.
  if (popover_) popover_->setBehavior(NSPopoverBehaviorApplicationDefined);
}

void TDockInfoController::imageViewWillHide(NSEditableImageView *, NSOpenPanel *) {
  if (popover_) popover_->setBehavior(NSPopoverBehaviorTransient);
}

void TDockInfoController::choosePath(NSObject *) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(false);
  if (popover_) popover_->setBehavior(NSPopoverBehaviorApplicationDefined);
  // The panel runs its own loop, during which the popover may close. That is why popover_ is
  // checked again afterwards and the dock is asked for only below.
  const bool chosen = panel->runModal() == NSModalResponseOK && panel->URL();
  if (popover_) popover_->setBehavior(NSPopoverBehaviorTransient);
  if (!chosen) return;
  NSString *path = panel->URL()->path();
  if (pathField_) pathField_->setStringValue(path->stringByAbbreviatingWithTildeInPath());
  // In a sandbox, access to the folder has to begin before the dock is given the path and may read
  // from it.
  if (NSApplicationUtilities::isSandboxed()) SandboxUtilities::StartAccessingBookmark(path);
  TDock *dock = dock_.Get();
  if (dock && dock->IsMethodRegistered(ShortString("SetPath"))) dock->InvokeMethod(ShortString("SetPath"), path);
}

void TDockInfoController::addItems(NSObject *) {
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(true);
  panel->setMessage(NSSTR("Choose files or files to be added to the dock."));
  panel->setPrompt(NSSTR("Choose"));
  if (popover_) popover_->setBehavior(NSPopoverBehaviorApplicationDefined);
  const bool chosen = panel->runModal() == NSModalResponseOK;
  if (popover_) popover_->setBehavior(NSPopoverBehaviorTransient);
  if (!chosen) return;
  NSMutableArray *paths = NSMutableArray::array();
  // The panel gives URLs, while the dock makes its items from paths.
  for (NSObject *url : *panel->URLs()) paths->addObject(static_cast<NSURL *>(url)->path());
  addItemsWithPaths(paths);
}

bool TDockInfoController::addItemsWithPaths(NSArray *paths) {
  TDock *dock = dock_.Get();
  if (!dock || !paths) return false;
  // The whole number is asked for at once: if the dock refuses it, none of the items is added.
  const bool accepted = dock->RequestAddItems(static_cast<int32_t>(paths->count()));
  if (accepted) {
    // A path that yields no item is skipped without notice, so true means that the dock agreed to
    // the number, not that every path became an item.
    for (NSObject *path : *paths)
      if (TDockItemProtocol *item = TDock::ItemWithPath(static_cast<NSString *>(path)->cf(), false))
        dock->AppendItem(item);
  }
  dock->Reposition();
  reposition();
  return accepted;
}

void TDockInfoController::ungroup(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock) return;
  dock->Ungroup();
  ungroupButton_->setHidden(true);
  edgePopup_->setEnabled(true);
}

bool TDockInfoController::confirmDeletion() {
  TDock *dock = dock_.Get();
  // A dock without a title gives an empty string, as the array retains its values and cannot hold
  // null.
  CFStringRef title = dock && dock->GetTitle() ? dock->GetTitle() : CFSTR("");
  CFArrayRef arguments = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&title), 1, &kCFTypeArrayCallBacks);
  // Kept in a member while the question is open, so that popoverWillClose can cancel it. A
  // cancelled question does not count as a yes.
  question_ = TUserNotification::CreateWithQuestion("Delete Dock", "DeleteDock", arguments);
  const bool yes = question_->GetQuestionResponse();
  question_ = nullptr;
  CFRelease(arguments);
  return yes;
}

void TDockInfoController::deleteDock(NSObject *) {
  TDock *dock = dock_.Get();
  if (!dock || !confirmDeletion()) return;
  // The question ran its own loop: the dock may have gone meanwhile.
  dock = dock_.Get();
  if (!dock) return;
  // Taking the dock out of the workspace can close this popover through the dockRemoved observer
  // and drop the last references. Both objects are used to the end of the method, so each is held
  // until then.
  retain();
  dock->Retain();
  {
    // The docks beside it take the room it leaves.
    TDock::PlacementBatch batch(dock->GetLayer());
    // The order counts: the dock hears of its deletion while it is still in the workspace, leaves
    // it, lets its group go, is removed, and only then hears that it is done. The batch ends after
    // that, with the braces.
    dock->HandleWillDelete();
    if (TWorkspaceProtocol *workspace = TWorkspaceProtocol::SharedWorkspace()) workspace->RemoveDock(dock);
    if (dock->IsGroup()) dock->Ungroup();
    dock->Remove();
    dock->HandleDidDelete();
  }
  // Emptied before the popover closes, so that popoverDidClose does not try to collapse the
  // deleted dock.
  dock_ = nullptr;
  dock->Release();
  // The observer may have closed the popover already, in which case popover_ is null here.
  if (popover_) popover_->close();
  release();
}

void TDockInfoController::showStatusMenu(NSObject *sender) {
  auto *app = NSApp ? dynamic_cast<TAppController *>(NSApp->delegate()) : nullptr;
  NSMenu *menu = app ? app->statusMenu() : nullptr;
  // The button is hidden when there is no status menu, but the menu is asked for afresh at each
  // click, so its absence is handled here too.
  if (!menu) return;
  auto *button = dynamic_cast<NSView *>(sender);
  menu->popUpMenuPositioningItem(nullptr, NSMakePoint(0, 0), button ? button : view());
}
