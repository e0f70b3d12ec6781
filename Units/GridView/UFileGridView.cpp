/*
 * Shows files as a grid of icons and names, and opens, reveals, copies and previews them from
 * clicks, keys and a context menu. A cell that is drawn or scrolled into view asks for its facts;
 * a worker reads them, the main thread takes them over, and only then can a thumbnail be asked
 * for, on a second queue. What the workers need is fixed on the main thread before the work is
 * queued, and the finished thumbnail, which both sides touch, is guarded by thumbnailLock. Menu
 * commands find their file through the menu item's represented object, not through the selection.
 * The preview panel is fed from the grid's previewCells, with one pointer shared by the grids
 * naming the one that last asked for a preview.
 */
#include "UFileGridView.h"

#include <AppKit/NSAlert.h>
#include <Carbon/Folders.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSError.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>
#include <QuickLook/QLThumbnailImage.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "NSContextualLabelView.h"
#include "NSObjectWrapper.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "TDictionaryUnit.h"
#include "TOpenWithApplicationMenu.h"
#include "TResponderUnit.h"
#include "TTaskUnit.h"

using namespace CGUtilities;
namespace FileObject = NSStringFileObjectUtilities;

namespace {

// The one queue that makes the grids' thumbnails, made on first use.
constexpr const char *kPreviewTaskName = "TFileGridView.GeneratePreview";
// The one queue that reads the cells' file facts and icons, made on first
// use: apart from the thumbnails, so that a slow thumbnail never holds up
// the icons of a screenful.
constexpr const char *kFactsTaskName = "TFileGridView.ReadFacts";

// Thumbnails the worker began (TFileGridCell::PreviewsBegun).
std::atomic<uint64_t> gPreviewsBegun{0};

// The reader put in place of TFileGridCell::ReadFacts, if any.
std::atomic<TFileGridCell::Facts (*)(NSString *path, CGSize iconSize)> gFactsReader{nullptr};

// The status is ignored: on failure the icon stays null, so callers test it before use. On success
// the caller owns one reference.
IconRef SystemIcon(OSType type) {
  IconRef icon = nullptr;
  GetIconRef(kOnSystemDisk, kSystemIconsCreator, type, &icon);
  return icon;
}

// The static is set up once, even when the facts worker and the main thread get here together, and
// is kept for the life of the process. Callers only borrow it: one that stores it must acquire a
// reference first, as HandleReadFactsDone does.
IconRef GenericDocumentIcon() {
  static IconRef icon = SystemIcon(kGenericDocumentIcon);
  return icon;
}

// Kept and borrowed in the same way as the generic document icon.
IconRef MissingFileIcon() {
  static IconRef icon = SystemIcon(kUnknownFSObjectIcon);
  return icon;
}

// Gives null when the sender is no menu item or its represented object is no string, so the
// commands below do nothing in those cases.
NSString *RepresentedPath(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  NSObject *object = item ? item->representedObject() : nullptr;
  return object ? object->as<NSString>() : nullptr;
}

// The target is set explicitly so that the command goes to the given grid and is not looked up
// along the responder chain. The item comes back autoreleased; a menu it is added to keeps it.
NSMenuItem *MenuItem(const char *title, const SEL &action, NSObject *target, NSObject *represented) {
  auto *item = new NSMenuItem(NSString::stringWithUTF8String(title), action, NSString::string());
  item->setTarget(target);
  item->setRepresentedObject(represented);
  return static_cast<NSMenuItem *>(item->autorelease());
}

}  // namespace

// ---- TFileGridView -----------------------------------------------------------------

namespace {

// The grid that last asked the preview panel for its cells, while it lives.
TFileGridView *gPreviewingGrid = nullptr;

// What the preview panel shows of a file cell.
class TFileGridCellPreviewItem : public NSObject, public QLPreviewItem {
 public:
  // Takes the URL and title once and holds its own references to them, so the item needs nothing
  // from the cell afterwards. Both may be null, for a cell without a path.
  explicit TFileGridCellPreviewItem(TFileGridCell *cell) : url_(cell->GetFileURL()), title_(cell->GetDisplayName()) {
    if (url_) url_->retain();
    if (title_) title_->retain();
  }
  NSURL *previewItemURL() override { return url_; }
  NSString *previewItemTitle() override { return title_; }

 protected:
  ~TFileGridCellPreviewItem() override {
    if (url_) url_->release();
    if (title_) title_->release();
  }

 private:
  NSURL *url_;
  NSString *title_;
};

}  // namespace

// The shared pointer and the panel's data source may both still name this grid, so each is cleared
// before the grid goes.
TFileGridView::~TFileGridView() {
  if (gPreviewingGrid == this) gPreviewingGrid = nullptr;
  // Asking first whether the panel exists matters: sharedPreviewPanel would otherwise create one
  // just to be told that a grid is gone.
  if (QLPreviewPanel::sharedPreviewPanelExists() && QLPreviewPanel::sharedPreviewPanel()->dataSource() == this)
    QLPreviewPanel::sharedPreviewPanel()->setDataSource(nullptr);
  cancelPreviewTasks();
  TObjectUnit::ReleaseObject(previewCells);
}

// The cell is the icon plus 48 across and 20 down for the name: a 64 by 64 icon gives a cell of
// 112 by 84.
void TFileGridView::setIconAndCellSize(CGSize size) {
  setIconSize(size);
  setCellSize(CGSizeMake(size.width + 48, size.height + 20));
}

// Runs on leaving a superview as well, when there is nothing to set up. On entering one, the icon
// size is set before the font, whose size is worked out from it. Sizes, alignment and font set
// before the grid was placed are replaced here.
void TFileGridView::viewDidMoveToSuperview() {
  TCategoryGridView::viewDidMoveToSuperview();
  if (!superview()) return;
  setIconAndCellSize(CGSizeMake(64, 64));
  setTextAlignment(0);
  setTextFont(NSFont::systemFontOfSize(fontSizeForIconSize()));
}

// Thumbnails still queued were asked for by the cells about to be replaced, so they are called off
// before the change.
void TFileGridView::cellsWillChange() {
  TCategoryGridView::cellsWillChange();
  cancelPreviewTasks();
}

static TGridSectionCell *MakeFileGridSection(NSString *title) {
  return TGridSectionCell::CreateTitled<TFileGridSectionCell>(title);
}

TSectionCellClass TFileGridView::sectionCellClass() const { return MakeFileGridSection; }

// FindTask only looks the queue up, so cancelling before a thumbnail was ever asked for does not
// start it. The queue goes by name and is shared by the file grids.
void TFileGridView::cancelPreviewTasks() {
  if (TTask *task = TTask::FindTask(kPreviewTaskName)) task->CancelQueue(false);
}

// Measures headers by their title and files by icon, gap and name, and gives 0 when there are no
// cells. Widths are cut to whole points: a 64 point icon, a gap of 4 and a name 80.6 wide make
// 148.6, counted as 148.
CGFloat TFileGridView::widestCell() {
  if (!cells) return 0;
  CGFloat widest = 0;
  for (void *value : *cells) {
    auto *cell = static_cast<TGridCell *>(value);
    CGFloat width = 0;
    if (auto *section = dynamic_cast<TGridSectionCell *>(cell)) {
      // The header's font size comes from its grid's text font, so the grid has to be set before
      // GetFont is asked; without it the size would come from the default of 12.
      section->SetGridView(this);
      if (NSString *title = section->GetTitle()) width = NSStringUtilities::sizeWithFont(title, section->GetFont()).width;
    } else if (auto *file = dynamic_cast<TFileGridCell *>(cell)) {
      width = file->GetMaximumWidth(this);
    }
    widest = std::max(widest, std::trunc(width));
  }
  return widest;
}

// Returns 0 when the file was opened, -1 without a path, and otherwise the status of whoever
// tried. The delegate is asked first; an answer from it, success or failure, replaces the normal
// opening and its error alert, while no answer leaves the work to Launch Services.
int32_t TFileGridView::openFile(NSString *path) {
  if (!path) return -1;
  // The delegate or the modal alert may run code that lets go of this grid, so it holds itself
  // until the end.
  retain();
  int32_t status = 0;
  std::optional<int32_t> answer = delegate_ ? delegate_->gridViewOpenFile(this, path) : std::nullopt;
  if (answer) {
    status = *answer;
  } else {
    const FSRef ref = FileObject::fsRef(path);
    status = LSOpenFSRef(&ref, nullptr);
    if (status != 0) {
      NSError *error = NSError::errorWithDomainCodeUserInfo(NSOSStatusErrorDomain, status, nullptr);
      if (NSAlert *alert = NSAlert::alertWithError(error)) alert->runModal();
    }
  }
  // A delegate that answers 0 counts as having opened the file, so the notification goes out for
  // it too.
  if (status == 0) {
    const void *keys[] = {CFSTR("path")};
    const void *values[] = {path->cf()};
    CFDictionaryRef info =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    TTypeDictionary *dictionary = TTypeDictionary::Create(info);
    CFRelease(info);
    TResponder::PostNotification(CFSTR("TFileGridView.OpenedFile"), dictionary);
    dictionary->Release();
  }
  release();
  return status;
}

void TFileGridView::openMenuItem(NSObject *sender) {
  if (NSString *path = RepresentedPath(sender)) openFile(path);
}

void TFileGridView::getInfo(NSObject *sender) {
  // The file manager's properties window, asked over its own interface.
  if (NSString *path = RepresentedPath(sender)) {
    const FSRef ref = FileObject::fsRef(path);
    LSShowItemProperties(&ref, 1);
  }
}

// This command's item represents the cell itself, in a wrapper, where the others represent a path,
// because the preview is given cells. The array can be released at once since showPreviewForCells
// takes its own reference.
void TFileGridView::quickLook(NSObject *sender) {
  auto *item = sender ? sender->as<NSMenuItem>() : nullptr;
  auto *wrapper = item && item->representedObject() ? item->representedObject()->as<NSObjectWrapper>() : nullptr;
  TObject *cell = wrapper ? wrapper->wrappedObject() : nullptr;
  if (!cell) return;
  TObjectArray *array = TObjectArray::Create();
  array->AppendValue(cell);
  showPreviewForCells(array);
  array->Release();
}

void TFileGridView::reveal(NSObject *sender) {
  if (NSString *path = RepresentedPath(sender)) {
    const FSRef ref = FileObject::fsRef(path);
    LSRevealItems(&ref, 1);
  }
}

// An alias whose target cannot be resolved or is no longer there does nothing.
void TFileGridView::showOriginal(NSObject *sender) {
  NSString *path = RepresentedPath(sender);
  NSString *original = path ? FileObject::pathWithResolvedAlias(path) : nullptr;
  if (original && FileObject::isFound(original)) {
    const FSRef ref = FileObject::fsRef(original);
    LSRevealItems(&ref, 1);
  }
}

// Opens the Contents folder inside the package: opening the package itself would launch it or hand
// it to an application.
void TFileGridView::showPackageContents(NSObject *sender) {
  if (NSString *path = RepresentedPath(sender)) {
    const FSRef ref = FileObject::fsRef(path->stringByAppendingPathComponent(NSString::stringWithUTF8String("Contents")));
    LSOpenFSRef(&ref, nullptr);
  }
}

void TFileGridView::copyFile(NSObject *sender) {
  NSString *path = RepresentedPath(sender);
  if (!path) return;
  NSPasteboard *pasteboard = NSPasteboard::generalPasteboard();
  // A pasteboard has to be cleared before objects are written to it; that also drops what was
  // copied earlier.
  pasteboard->clearContents();
  pasteboard->writeObjects(
      NSArray::arrayWithObject(NSPasteboardItemCommonTypes::itemWithFileURL(NSURL::fileURLWithPath(path))));
}

// Replaces the cells to preview; null or an empty array just forgets the old ones and leaves the
// panel alone. The new array is retained before the old one is released, since both may be the
// same. The grid is noted before the panel comes forward, so that preparePreviewController can
// fall back on it.
void TFileGridView::showPreviewForCells(TObjectArray *array) {
  if (array) array->Retain();
  TObjectUnit::ReleaseObject(previewCells);
  previewCells = array;
  if (numberOfPreviewItems() == 0) return;
  gPreviewingGrid = this;
  QLPreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront(nullptr);
}

// Picks the grid that feeds the panel: the window's first responder if it is a file grid with
// something to preview, otherwise the grid that last asked. Returns false, leaving the panel
// untouched, when neither has items.
bool TFileGridView::preparePreviewController(QLPreviewPanel *panel, NSWindow *window) {
  auto *grid = window ? dynamic_cast<TFileGridView *>(window->firstResponder()) : nullptr;
  if (!grid || grid->numberOfPreviewItems() == 0) grid = gPreviewingGrid;
  if (!panel || !grid || grid->numberOfPreviewItems() == 0) return false;
  if (TGridViewDelegate *delegate = grid->delegate()) delegate->gridViewBeginPreviewPanelControl(grid, panel);
  // One level above the grid's own window keeps the panel in front of it, even when that window
  // floats above normal ones.
  if (NSWindow *own = grid->window()) panel->setLevel(own->level() + 1);
  panel->setDataSource(grid);
  panel->reloadData();
  return true;
}

// Goes by the panel's data source, so the grid that was really being shown is the one told and
// cleared. Letting go of previewCells also ends their protection in keepsCell.
void TFileGridView::resignPreviewController(QLPreviewPanel *panel) {
  auto *grid = panel ? dynamic_cast<TFileGridView *>(panel->dataSource()) : nullptr;
  if (!grid) return;
  if (TGridViewDelegate *delegate = grid->delegate()) delegate->gridViewEndPreviewPanelControl(grid, panel);
  TObjectUnit::ReleaseObject(grid->previewCells);
  grid->previewCells = nullptr;
}

NSInteger TFileGridView::numberOfPreviewItemsInPreviewPanel(QLPreviewPanel *) { return numberOfPreviewItems(); }

// The index is checked here because previewItemAtIndex passes it straight on to the array. Each
// call makes a new autoreleased item from the cell's present URL and name; a cell that is no file
// cell gives null.
QLPreviewItem *TFileGridView::previewPanelPreviewItemAtIndex(QLPreviewPanel *, NSInteger index) {
  auto *cell = dynamic_cast<TFileGridCell *>(index >= 0 && index < numberOfPreviewItems() ? previewItemAtIndex(index)
                                                                                         : nullptr);
  if (!cell) return nullptr;
  auto *item = new TFileGridCellPreviewItem(cell);
  item->autorelease();
  return item;
}

// Cells in the preview count as kept even when the categories no longer hold them, as the panel
// may still ask for them by index.
bool TFileGridView::keepsCell(TGridCell *cell) const {
  return TCategoryGridView::keepsCell(cell) || (previewCells && previewCells->ContainsValue(cell));
}

// Does not check the index; the caller must.
TGridCell *TFileGridView::previewItemAtIndex(CFIndex index) const {
  return previewCells ? static_cast<TGridCell *>(previewCells->GetValue(index)) : nullptr;
}

// ---- TFileGridCell -----------------------------------------------------------------

TOBJECT_IMPLEMENT(TFileGridCell);

void TFileGridCell::Initialize() {
  inherited::Initialize();
  // Whether a thumbnail is made is known once the facts have come; a folder
  // or package then stops waiting for it.
  needsInitialRedraw = path != nullptr;
}

// Each pointer is cleared as it is released. iconRef holds a reference of its own whether it is
// the file's icon or one of the shared system icons, so it is released in either case.
void TFileGridCell::Deallocate() {
  SetPath(nullptr);
  if (labelText) labelText->release();
  labelText = nullptr;
  if (labelColor) labelColor->release();
  labelColor = nullptr;
  if (labelView) {
    labelView->removeFromSuperview();
    labelView->release();
    labelView = nullptr;
  }
  if (iconRef) ReleaseIconRef(iconRef);
  iconRef = nullptr;
  // Facts read for a cell whose completion never ran.
  if (readFacts.icon) ReleaseIconRef(readFacts.icon);
  readFacts.icon = nullptr;
  DropThumbnail();
  inherited::Deallocate();
}

// The new path is retained before the old one is released, as both may be the same string. Null
// clears path and name together. Facts, icon and thumbnail already loaded are not touched.
void TFileGridCell::SetPath(NSString *value) {
  if (value) value->retain();
  if (path) path->release();
  path = value;
  // Sorting asks for the name again and again: it is made once.
  NSString *name = value ? value->lastPathComponent()->copy() : nullptr;
  if (actualName) actualName->release();
  actualName = name;
}

FSRef TFileGridCell::GetFSRef() const { return FileObject::fsRef(path); }

// Without a grid the size is the 64 by 64 that a grid sets when it enters its superview.
CGSize TFileGridCell::GetIconSize() const {
  TFileGridView *grid = GetFileGridView();
  return grid ? grid->iconSize() : CGSizeMake(64, 64);
}

// The 4 is the gap UpdateGeometry leaves between icon and name. The grid is passed in, so its font
// and icon size are used whatever grid the cell itself points to.
CGFloat TFileGridCell::GetMaximumWidth(TFileGridView *grid) {
  NSString *name = GetLabelName();
  NSFont *font = grid->textFont() ? grid->textFont() : NSFont::systemFontOfSize(12);
  return grid->iconSize().width + 4 + (name ? NSStringUtilities::sizeWithFont(name, font).width : 0);
}

// With the extension hidden, "Report.pdf" shows as "Report". The name can therefore change when
// the facts arrive, which is why HandleReadFactsDone drops the shortened label then.
NSString *TFileGridCell::GetDisplayName() {
  NSString *name = GetActualName();
  // Known with the facts; until then the whole name shows.
  if (name && extensionHidden) return name->stringByDeletingPathExtension();
  return name;
}

NSString *TFileGridCell::GetActualName() { return actualName; }

// A name may hold line ends and other control characters; the label shows
// them as marks on its one line, while the name itself stays as it is.
NSString *TFileGridCell::GetLabelName() {
  return NSStringUtilities::stringByMarkingControlCharacters(GetDisplayName());
}

NSURL *TFileGridCell::GetFileURL() { return path ? NSURL::fileURLWithPath(path) : nullptr; }

bool TFileGridCell::ShowContextualLabel() { return gridView && gridView->tableColumns() > 1; }

bool TFileGridCell::ShouldGeneratePreview() { return path && finderPropertiesLoaded && thumbnailed; }

// Looks at the disk at the time of the drag, since the file may have gone after the cell was made.
bool TFileGridCell::AllowDragging() { return path && FileObject::isFound(path); }

// Only the icon and the name take hits; the empty rest of the cell does not. Both frames come from
// UpdateGeometry, called by Draw, so the answer matches the last drawing.
bool TFileGridCell::ContainsPoint(CGPoint point) {
  return CGRectContainsPoint(ConvertRectToView(iconFrame), point) ||
         CGRectContainsPoint(ConvertRectToView(labelFrame), point);
}

// Compares full names, extension included, so the order does not shift when the facts arrive and
// hide extensions. A cell of another kind or without a name compares as equal.
int64_t TFileGridCell::CompareCells(TGridCell *other) {
  auto *file = dynamic_cast<TFileGridCell *>(other);
  if (!file) return 0;
  NSString *mine = GetActualName(), *theirs = file->GetActualName();
  if (!mine || !theirs) return 0;
  return mine->compare(theirs);
}

// A file that has gone is passed over silently; handed to openFile it could bring up an error
// alert.
void TFileGridCell::Clicked() {
  if (path && FileObject::isFound(path)) OpenFile();
}

void TFileGridCell::OpenFile() {
  if (TFileGridView *grid = GetFileGridView()) grid->openFile(path);
}

void TFileGridCell::ShowPreview() {
  TFileGridView *grid = GetFileGridView();
  if (!grid) return;
  TObjectArray *array = TObjectArray::Create();
  array->AppendValue(this);
  grid->showPreviewForCells(array);
  array->Release();
}

// The thumbnail if there is one, else the file's image at the icon's width. The inner block ends
// the lock before fileImage is called, so the thumbnail worker is not held up by it.
NSImage *TFileGridCell::GetPreviewImage() {
  const CGSize size = GetIconSize();
  {
    std::lock_guard<std::mutex> lock(thumbnailLock);
    if (thumbnail) return static_cast<NSImage *>((new NSImage(thumbnail, size))->autorelease());
  }
  return path ? FileObject::fileImage(path, size.width) : nullptr;
}

bool TFileGridCell::HasThumbnail() {
  std::lock_guard<std::mutex> lock(thumbnailLock);
  return thumbnail != nullptr;
}

// Clearing the pointer makes HasThumbnail false, which lets UpdatePreview ask for a new one.
void TFileGridCell::DropThumbnail() {
  std::lock_guard<std::mutex> lock(thumbnailLock);
  if (thumbnail) CGImageRelease(thumbnail);
  thumbnail = nullptr;
}

// Asks for the facts without waiting for a draw. Draw asks as well, and the flags in
// UpdateFinderProperties let only one of the two through.
void TFileGridCell::ScrolledVisible() {
  UpdateFinderProperties();
  inherited::ScrolledVisible();
}

// The shortened name and the thumbnail were both made for the old size. With labelText null, the
// next Draw shortens the name again.
void TFileGridCell::ChangedSized() {
  inherited::ChangedSized();
  if (labelText) labelText->release();
  labelText = nullptr;
  DropThumbnail();
  // The icon stays: it is the file's at any size.
  UpdatePreview();
}

void TFileGridCell::WillRemoveFromView() {
  inherited::WillRemoveFromView();
  // If the worker has not reached this cell yet, it now skips the reading.
  factsWanted = false;
  if (labelView) {
    labelView->removeFromSuperview();
    labelView->release();
    labelView = nullptr;
  }
}

// ---- Icons, label colours and thumbnails ----------------------------------------

TFileGridCell::Facts TFileGridCell::ReadFacts(NSString *path, CGSize iconSize) {
  Facts facts;
  facts.found = path && FileObject::isFound(path);
  // The copied icon carries a reference, which travels through readFacts.icon to iconRef and is
  // released by whichever holds it last.
  if (facts.found) facts.icon = FileObject::copyFileIcon(path);
  // Decoded now at the size drawn, into the process's icon images, so that
  // drawing finds them ready: the icon shown and the one that holds its place.
  for (IconRef shown : {facts.found ? facts.icon : MissingFileIcon(), GenericDocumentIcon()})
    if (shown && iconSize.width > 0)
      if (CGImageRef image = CGImageCreateWithIcon(shown, iconSize, true)) CGImageRelease(image);
  // Nothing there or no path: the other facts keep their defaults, but the missing file icon has
  // been decoded above and is ready to draw.
  if (!facts.found) return facts;
  facts.label = FSUtilities::FSGetLabel(FileObject::fsRef(path));
  facts.extensionHidden = FileObject::isExtensionHidden(path);
  facts.folderOrPackage = FileObject::isDirectory(path) || FileObject::isPackage(path);
  return facts;
}

// Swaps atomically because the worker loads the pointer on its own thread. The former reader is
// returned so that a caller can put it back; null brings back ReadFacts.
TFileGridCell::FactsReader TFileGridCell::SetFactsReader(FactsReader reader) {
  return gFactsReader.exchange(reader);
}

void TFileGridCell::UpdateIcon() { UpdateFinderProperties(); }

// Safe to call on each draw: finderPropertiesLoaded says the facts are in, factsRequested that
// they are on their way, and either one ends the call. A cell without a path has nothing to read
// and counts as loaded at once.
void TFileGridCell::UpdateFinderProperties() {
  if (finderPropertiesLoaded || factsRequested) return;
  if (!path) {
    finderPropertiesLoaded = true;
    return;
  }
  // The worker reads only the path and this size, fixed here.
  factsIconSize = GetIconSize();
  factsWanted = true;
  // Null without a grid, which the worker takes as shown.
  factsShown = gridView ? GetShownFlag() : nullptr;
  // Cleared again by HandleReadFactsDone. Until then repeated draws do not queue the cell a second
  // time.
  factsRequested = true;
  TTaskInvocationMethod *item =
      TTaskInvocationMethod::InvokeMethod(TMethod(&TFileGridCell::HandleReadFacts), this);
  // The work item keeps its cell, whatever the tasks' ownership setting.
  item->SetTarget(this, true);
  TTask *task = TTask::StartedGlobalTask(kFactsTaskName);
  task->AppendQueue(item);
  task->ProcessQueue();
}

// Runs on the facts worker. It fills readFacts but leaves the fields used for drawing alone;
// HandleReadFactsDone moves the results over on the main thread.
void TFileGridCell::HandleReadFacts(TTaskInvocationMethod *invocation) {
  if (invocation && invocation->IsCanceling()) return;
  // A cell that left its grid or was scrolled by meanwhile is skipped; it
  // asks again when it shows.
  const bool shown = !factsShown || factsShown->load();
  if (factsWanted && shown) {
    // Objects autoreleased while reading are freed after each cell and do not pile up on the
    // worker.
    NSAutoreleasePool pool;
    const auto reader = gFactsReader.load();
    readFacts = reader ? reader(path, factsIconSize) : ReadFacts(path, factsIconSize);
    // Tells the main thread that readFacts is filled; still false, it means the cell was skipped.
    factsRead = true;
  }
  // The worker goes on to the next cell without waiting for the main thread:
  // waiting, it would read one cell per turn of the main thread (a turn that
  // often draws), and the facts of a screen would trickle in one by one.
  Retain();
  // The reference taken just before is given back at the end of the block, so a cell that leaves
  // its grid meanwhile lives until the handover is done.
  NSPerformOnMainThread(
      [this] {
        HandleReadFactsDone();
        Release();
      },
      false);
}

// Main thread half of the reading: either nothing was read and the request may be made anew, or
// the facts become the cell's icon, label colour, name and thumbnail choice. factsRequested is
// cleared first, since UpdateFinderProperties would refuse a new request while it is set.
void TFileGridCell::HandleReadFactsDone() {
  factsRequested = false;
  if (!factsRead) {
    // Skipped: shown again since, it asks again now (drawn meanwhile, it
    // would not ask by itself).
    if (factsWanted && factsShown && factsShown->load()) UpdateFinderProperties();
    return;
  }
  factsRead = false;
  finderPropertiesLoaded = true;
  // The file's icon passes to the cell with its reference, so readFacts.icon is cleared without a
  // release.
  IconRef icon = readFacts.found ? readFacts.icon : nullptr;
  if (!readFacts.found && readFacts.icon) ReleaseIconRef(readFacts.icon);
  readFacts.icon = nullptr;
  // A file without an icon gets the generic one, a missing file the missing one. Both are shared,
  // so a reference is acquired to balance the release iconRef gets later.
  if (!icon) {
    icon = readFacts.found ? GenericDocumentIcon() : MissingFileIcon();
    if (icon) AcquireIconRef(icon);
  }
  if (iconRef) ReleaseIconRef(iconRef);
  iconRef = icon;
  if (labelColor) labelColor->release();
  labelColor = nullptr;
  // Label 0 means no label. The number is used directly as an index and checked against the count:
  // with 8 colours, label 7 takes the last and label 8 none.
  NSArray *colors = readFacts.label > 0 ? NSWorkspace::sharedWorkspace()->fileLabelColors() : nullptr;
  if (colors && NSUInteger(readFacts.label) < colors->count()) {
    if (auto *color = colors->objectAtIndex(NSUInteger(readFacts.label))->as<NSColor>()) {
      color->retain();
      labelColor = color;
    }
  }
  // Draw sets labelTruncated but does not clear it, so it is reset along with the text; otherwise
  // a name that now fits would still bring up the hover label.
  if (readFacts.extensionHidden != extensionHidden || labelColor) {
    // The name shortened again: without its extension, or inside the label's plate.
    extensionHidden = readFacts.extensionHidden;
    if (labelText) labelText->release();
    labelText = nullptr;
    labelTruncated = false;
  }
  // A file there that is no folder or package.
  thumbnailed = readFacts.found && !readFacts.folderOrPackage;
  if (!thumbnailed) needsInitialRedraw = false;
  SetNeedsDisplayWhenAble();
  // UpdatePreview was called before the facts were in and put itself off. It goes on now, or stops
  // there if the facts say no thumbnail is wanted.
  if (previewWaitsForFacts) {
    previewWaitsForFacts = false;
    UpdatePreview();
  }
}

// Asks for a thumbnail unless one exists or is being made. Without facts it asks for those first
// and is called again by HandleReadFactsDone; with them, folders, packages and missing files end
// here.
void TFileGridCell::UpdatePreview() {
  if (HasThumbnail() || previewRequested) return;
  if (!finderPropertiesLoaded && path) {
    // Decided once the facts have come.
    previewWaitsForFacts = true;
    UpdateFinderProperties();
    return;
  }
  if (!ShouldGeneratePreview()) return;
  // The worker reads only these sizes and the path, fixed here on the main
  // thread.
  const CGSize icon = GetIconSize();
  const CGFloat scale = GetBackingScaleFactor();
  // Thumbnails are made in pixels, not points: a 64 point icon on a display of scale 2 needs 128
  // by 128.
  previewPixelSize = CGSizeMake(icon.width * scale, icon.height * scale);
  previewShown = GetShownFlag();
  // The first method makes the image on the worker; the second follows it and has the cell
  // redrawn.
  TTaskInvocationMethod *item = TTaskInvocationMethod::InvokeMethod(
      TMethod(&TFileGridCell::HandleLoadPreview), TMethod(&TFileGridCell::HandleLoadedPreview), this);
  // The work item keeps its cell, whatever the tasks' ownership setting.
  item->SetTarget(this, true);
  TTask *task = TTask::StartedGlobalTask(kPreviewTaskName);
  task->AppendQueue(item);
  task->ProcessQueue();
  previewRequested = true;
}

// Runs on the thumbnail worker. The early returns leave thumbnail as it was, so the cell goes on
// drawing its icon.
void TFileGridCell::HandleLoadPreview(TTaskInvocationMethod *invocation) {
  if (invocation && invocation->IsCanceling()) return;
  // Small icons get no thumbnail: 16 points at scale 2 make 32 pixels and stop here, while 24
  // points make 48 and go on.
  if (previewPixelSize.width <= 32 || !path) return;
  if (FileObject::isFolder(path) || FileObject::isAlias(path)) return;
  // Scrolled by before its turn came: nobody would see it.
  if (previewShown && !previewShown->load()) {
    // Sets this apart from the other early returns, so that HandleLoadedPreview knows to ask
    // again.
    previewGivenUp = true;
    return;
  }
  // Counted after the tests, so only thumbnails really begun are included.
  gPreviewsBegun.fetch_add(1);
  // Icon mode asks Quick Look for a thumbnail styled like a document icon, not a bare picture of
  // the page.
  const void *keys[] = {kQLThumbnailOptionIconModeKey};
  const void *values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  NSURL *url = NSURL::fileURLWithPath(path);
  CGImageRef image = nullptr;
  try {
    image = QLThumbnailImageCreate(nullptr, static_cast<CFURLRef>(url->cf()), previewPixelSize, options);
  } catch (const std::exception &) {
    if (image) CGImageRelease(image);
    image = nullptr;
    diagnostics::OutputFormat(" Quicklook exception trapped for %s", path->UTF8String());
  }
  CFRelease(options);
  // Taken only now that the image is made: held during Quick Look's work, the lock would stall
  // Draw on the main thread. A null image is stored too, and the cell then draws its icon.
  std::lock_guard<std::mutex> lock(thumbnailLock);
  if (thumbnail) CGImageRelease(thumbnail);
  thumbnail = image;
}

uint64_t TFileGridCell::PreviewsBegun() { return gPreviewsBegun.load(); }

// previewRequested is cleared first because UpdatePreview returns early while it is set. A
// given-up thumbnail is asked for again; otherwise the cell is redrawn with whatever came.
void TFileGridCell::HandleLoadedPreview(TTaskInvocationMethod *invocation) {
  (void)invocation;
  previewRequested = false;
  if (previewGivenUp) {
    // Asked again once it shows again (it may already).
    previewGivenUp = false;
    if (IsVisible()) UpdatePreview();
    else needsInitialRedraw = true;
    return;
  }
  SetNeedsDisplayWhenAble();
}

// ---- Hover label, keys and the context menu --------------------------------------

void TFileGridCell::MouseEntered(NSEvent *event) {
  inherited::MouseEntered(event);
  // The hover label is for names that Draw had to shorten, so a cell not drawn yet has none. It
  // also needs more than one column, and only one is made at a time.
  if (labelView || !labelTruncated || !ShowContextualLabel() || !IsAbleToRedraw()) return;
  TContextualLabelClass make = gridView->contextualLabelClass();
  if (!make) return;
  // Shows the whole name, placed over the shortened one. While labelView is set Draw leaves out
  // its own text, hence the redraw that follows.
  labelView = make(GetLabelName(), gridView->textFont(), ConvertRectToView(labelFrame), gridView);
  if (labelView) labelView->retain();
  SetNeedsDisplay();
}

void TFileGridCell::MouseExited(NSEvent *event) {
  inherited::MouseExited(event);
  RemoveLabel();
}

// Does nothing without a label, so callers need not test. The cell gives up its reference at once,
// even if the view is still fading, and redraws to show its own name again.
void TFileGridCell::RemoveLabel() {
  if (!labelView) return;
  if (auto *label = dynamic_cast<NSContextualLabelView *>(labelView))
    label->fadeFromSuperview();
  else
    labelView->removeFromSuperview();
  labelView->release();
  labelView = nullptr;
  SetNeedsDisplay();
}

// The hover label goes first so that it is not left behind the menu. For a file that is gone the
// menu is empty, not null, and the click still counts as handled.
bool TFileGridCell::ContextualClick(NSEvent *event) {
  RemoveLabel();
  NSMenu *menu = GetContextualMenu();
  if (!menu || !gridView) return false;
  NSMenu::popUpContextMenu(menu, event, gridView);
  return true;
}

// Space previews the last selected cell or, with no selection, the one under the pointer, which
// need not be this cell. Return opens this cell, and only when it is selected. Anything else goes
// to the base class.
bool TFileGridCell::KeyDown(NSEvent *event) {
  if (!gridView) return false;
  if (event->keyCode() == kSpaceKeyCode) {
    TGridCell *cell = static_cast<TGridCell *>(gridView->selection()->GetLastValue());
    if (!cell && gridView->window()) {
      // The pointer's place is given in window coordinates; converting from a null view means from
      // the window's.
      const NSPoint point =
          gridView->convertPointFromView(gridView->window()->mouseLocationOutsideOfEventStream(), nullptr);
      cell = gridView->findCellAtPoint(point);
    }
    if (auto *file = dynamic_cast<TFileGridCell *>(cell)) {
      file->ShowPreview();
      return true;
    }
  } else if (NSEventUtilities::isReturnKey(event) && IsSelected()) {
    Clicked();
    return true;
  }
  return inherited::KeyDown(event);
}

// Always returns a menu, left empty when there is no path, no file or no grid. The other commands
// carry the path, while Quick Look carries the cell's wrapper, as quickLook expects.
NSMenu *TFileGridCell::GetContextualMenu() {
  auto *menu = static_cast<NSMenu *>((new NSMenu(NSString::string()))->autorelease());
  if (!path || !FileObject::isFound(path) || !gridView) return menu;
  NSObject *grid = gridView;
  // Open With is left out for applications, which are launched themselves.
  if (!FileObject::conformsToUTIdentifier(path, NSString::fromCF(kUTTypeApplication))) {
    if (NSMenuItem *openWith = TOpenWithApplicationMenu::menuItemWithFile(path)) {
      menu->addItem(openWith);
      menu->addItem(NSMenuItem::separatorItem());
    }
  }
  // Get Info appears only when the main bundle's Info.plist holds this key with a true number.
  NSObject *entitlement = NSBundle::mainBundle()->objectForInfoDictionaryKey(
      NSString::stringWithUTF8String("NSAppleScriptEntitlement"));
  auto *allowed = entitlement ? entitlement->as<NSNumber>() : nullptr;
  if (allowed && allowed->boolValue())
    menu->addItem(MenuItem("Get Info", SEL(&TFileGridView::getInfo, "getInfo:"), grid, path));
  menu->addItem(MenuItem("Quick Look", SEL(&TFileGridView::quickLook, "quickLook:"), grid, GetCocoaObject()));
  menu->addItem(MenuItem("Show In File Manager", SEL(&TFileGridView::reveal, "reveal:"), grid, path));
  if (FileObject::isAlias(path))
    menu->addItem(MenuItem("Show Original", SEL(&TFileGridView::showOriginal, "showOriginal:"), grid, path));
  if (FileObject::isPackage(path))
    menu->addItem(
        MenuItem("Show Package Contents", SEL(&TFileGridView::showPackageContents, "showPackageContents:"), grid, path));
  menu->addItem(NSMenuItem::separatorItem());
  menu->addItem(MenuItem("Copy", SEL(&TFileGridView::copyFile, "copyFile:"), grid, path));
  return menu;
}

void TFileGridCell::DragPasteboard(NSPasteboard *pasteboard) {
  NSURL *url = GetFileURL();
  if (!url) return;
  // One item of our own, so that a pasteboard just cleared takes the string.
  NSPasteboardItem *item = NSPasteboardItem::item();
  item->setStringForType(url->absoluteString(), NSString::fromCF(kUTTypeFileURL));
  pasteboard->writeObjects(NSArray::arrayWithObject(item));
}

void TFileGridCell::Show() { diagnostics::Output(path ? path->UTF8String() : "(no path)"); }

// ---- Drawing ---------------------------------------------------------------------

void TFileGridCell::UpdateGeometry() {
  const CGRect bounds = GetBounds();
  const CGSize icon = GetIconSize();
  const int32_t alignment = GetFileGridView() ? GetFileGridView()->getTextAlignment() : 0;
  // The name goes under the icon. With bounds of 112 by 84 at the origin and a 64 point icon, the
  // icon lands at x 24, y 0 and the label at y 68, 112 wide and 20 high.
  if (alignment == 0) {
    iconFrame = CGRectTruncate(CGRectCenterX(CGRectMake(bounds.origin, icon), bounds));
    labelFrame = bounds;
    labelFrame.origin.y = CGRectGetMaxY(iconFrame) + 4;
    labelFrame.size.height = 20;
    labelFrame = CGRectTruncate(labelFrame);
  } else if (alignment == 1) {
    // The name goes beside the icon. With bounds of 200 by 20 at the origin and a 16 point icon,
    // the icon lands at x 0, y 2 and the label at x 20, y 2, 180 wide and 16 high. An alignment
    // other than 0 or 1 leaves both frames as they were.
    iconFrame = CGRectTruncate(CGRectCenterY(CGRectMake(bounds.origin, icon), bounds));
    labelFrame = bounds;
    labelFrame.origin.x = CGRectGetMaxX(iconFrame) + 4;
    labelFrame.size.width -= icon.width + 4;
    labelFrame.size.height = icon.height;
    labelFrame = CGRectTruncate(CGRectCenterY(labelFrame, bounds));
  }
}

void TFileGridCell::DrawIcon(CGContextRef context, CGRect rect) {
  // Until the facts come, a generic icon holds the place once the worker
  // has decoded it.
  if (!finderPropertiesLoaded) {
    if (IconRef generic = GenericDocumentIcon()) CGContextDrawIconIfDecoded(context, rect, generic, true);
    return;
  }
  // A cell without a path counts as loaded but was never given an icon, so it ends up with the
  // missing file icon.
  IconRef icon = iconRef ? iconRef : MissingFileIcon();
  if (icon) CGContextDrawIcon(context, rect, icon, true);
}

// Draws the coloured plate behind the name; labelColor must be set, which Draw checks. The plate
// is the text plus 6 on each side: a name 50 wide and 14 high gets one of 62 by 14.
void TFileGridCell::DrawLabel(CGContextRef context, CGRect bounds, CGSize nameSize) {
  const bool list = GetFileGridView() && GetFileGridView()->getTextAlignment() == 1;
  CGRect plate = CGRectMake(labelFrame.origin.x, labelFrame.origin.y, nameSize.width + 12, nameSize.height);
  if (list) {
    plate = CGRectCenterY(plate, bounds);
    plate.origin.y += 1;
  } else {
    plate = CGRectCenterX(plate, bounds);
  }
  plate = CGRectTruncate(plate);
  // Low plates get smaller corners: 6 up to a height of 14, 8 above it.
  const CGFloat oval = plate.size.height <= 14 ? 6 : 8;
  const ATSURGBAlphaColor color = CGRGBColorMake(labelColor->redComponent(), labelColor->greenComponent(),
                                                 labelColor->blueComponent(), labelColor->alphaComponent());
  // The clip to the rounded shape must not outlast the gradient, or the name drawn next would be
  // cut by it too.
  CGContextSaveGState(context);
  CGContextAddRoundedRect(context, plate, oval, oval);
  CGContextClip(context);
  CGContextDrawRGBGradient(context, false, CGRGBColorAdjustValues(color, 0.2), CGRGBColorAdjustValues(color, -0.2),
                           plate);
  CGContextRestoreGState(context);
}

// Draws the thumbnail or else the icon, then the name. It also keeps the cell up to date: it asks
// for missing facts, sets the frames ContainsPoint uses, and shortens the name when labelText was
// dropped.
void TFileGridCell::Draw(CGContextRef context) {
  UpdateFinderProperties();
  UpdateGeometry();
  CGImageRef image = nullptr;
  {
    std::lock_guard<std::mutex> lock(thumbnailLock);
    // Retained under the lock and drawn outside it, so the worker may replace the thumbnail in the
    // middle of the drawing without freeing this image.
    if (thumbnail) image = CGImageRetain(thumbnail);
  }
  if (image) {
    CGContextDrawFlippedImage(context, iconFrame, image);
    CGImageRelease(image);
  } else {
    DrawIcon(context, iconFrame);
  }
  // The hover label already covers the name. A drag image has no such view over it, so it draws
  // the name regardless.
  if (labelView && !drawingDragImage) return;
  if (!gridView) return;
  CGRect rect = labelFrame;
  // Room for the plate's 6 points on each side: a label frame 112 wide leaves 100 for the text.
  if (labelColor) rect = CGRectInset(rect, 6, 0);
  rect = CGRectTruncate(rect);
  NSFont *font = gridView->textFont() ? gridView->textFont() : NSFont::systemFontOfSize(12);
  // Shortening means measuring text, so the result is kept until the size or the facts change.
  if (!labelText) {
    NSString *name = GetLabelName();
    if (!name) return;
    NSString *shortened = NSStringUtilities::stringByTruncatingWithFont(name, font, rect.size.width, 1);
    labelText = (shortened ? shortened : name)->copy();
    if (!labelText->isEqualToString(name)) labelTruncated = true;
  }
  const bool list = GetFileGridView() && GetFileGridView()->getTextAlignment() == 1;
  if (labelColor) DrawLabel(context, GetBounds(), NSStringUtilities::sizeWithFont(labelText, font));
  NSColor *color = labelColor || drawingDragImage ? gridView->selectedTextColor() : gridView->textColor();
  CGContextDrawText(context, rect, labelText->cf(), font, color,
                    list ? kCGTextOptionCenterVertically : kCGTextOptionCenterHorizontally);
}

// Draw expects the grid's flipped coordinates, so the context is turned over first. The flag holds
// just for this one drawing; left on, it would make later draws put the name under the hover
// label.
void TFileGridCell::DrawDragImage(CGContextRef context) {
  drawingDragImage = true;
  CGContextFlipVertically(context, GetBounds());
  Draw(context);
  drawingDragImage = false;
}

// ---- TFileGridSectionCell ----------------------------------------------------------

TOBJECT_IMPLEMENT(TFileGridSectionCell);

// Bold and 2 points larger than the cells' text, so 14 when no font is known.
NSFont *TFileGridSectionCell::GetFont() {
  NSFont *font = gridView ? gridView->textFont() : nullptr;
  return NSFont::boldSystemFontOfSize((font ? font->pointSize() : 12) + 2);
}

// Lists the category's whole set of cells, those left out of the grid included. Each item carries
// its file's path, so openMenuItem can open it without the cell being shown.
void TFileGridSectionCell::PopulateOverflowMenu(NSMenu *menu) {
  auto *grid = dynamic_cast<TFileGridView *>(gridView);
  TObjectArray *cells = grid ? grid->cellsForCategory(GetTitle()) : nullptr;
  if (!cells) return;
  // Each icon is a separate image made while the menu is being filled, so long lists go without:
  // 1999 cells still get them, 2000 do not.
  const bool icons = cells->Count() < 2000;
  for (void *value : *cells) {
    auto *cell = dynamic_cast<TFileGridCell *>(static_cast<TGridCell *>(value));
    if (!cell || !cell->GetPath()) continue;
    NSMenuItem *item = MenuItem("", SEL(&TFileGridView::openMenuItem, "openMenuItem:"), grid, cell->GetPath());
    // Set separately because MenuItem takes a C string; the label name also has control characters
    // marked, which keeps the item on one line.
    item->setTitle(cell->GetLabelName());
    if (icons) item->setImage(FileObject::fileImage(cell->GetPath(), 16));
    menu->addItem(item);
  }
}
