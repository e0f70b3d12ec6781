#include "Items/UFileItem.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/FileStamp.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/LSOpen.h>
#include <LaunchServices/UTType.h>
#include <QuickLook/QuickLook.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Application.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "CGUtilities.h"
#include "CarbonUtilities.h"
#include "CocoaUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "App/Globals.h"
#include "NSFileManagerUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "TTimerUnit.h"
#include "Docks/UDropTransfer.h"
#include "Docks/UDock.h"
#include "Items/UStackItem.h"
#include "UGridView.h"

TOBJECT_IMPLEMENT(TFileItem)
TOBJECT_REGISTER(TFileItem);

namespace {

// A request for a thumbnail. `wanted` holds the generation its item still
// wants (0 once the item has gone): a request superseded or orphaned before a
// worker takes it up is dropped unmade.
struct PreviewJob {
  std::shared_ptr<std::atomic<uint64_t>> wanted;
  // The shown flag of the cell the item was drawn into (nil: wanted
  // wherever the item shows): false, the request is given up unmade.
  std::shared_ptr<const std::atomic<bool>> shown;
  uint64_t generation = 0;
  TWeak<TFileItem> weak;
  std::string path;
  CGSize pixels{};
};

// A few workers serve every item: a stack of thousands asks for thousands of
// thumbnails, which must not become thousands of threads. The newest request
// goes first (the one just shown or resized), the oldest may wait. Never
// destroyed: a worker may still run while the process runs its exit-time
// destructors; idle ones only wait on its condition.
struct PreviewWorkers {
  static constexpr int kThreads = 3;
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable ended;
  std::deque<PreviewJob> queue;
  int threads = 0;
  int busy = 0;
  bool held = false;     // tests: requests wait until let go
  uint64_t started = 0;  // thumbnails begun, for tests
};
PreviewWorkers &Workers() {
  static PreviewWorkers *workers = new PreviewWorkers;
  return *workers;
}

CGImageRef MakeThumbnail(const std::string &path, CGSize pixels) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                         CFIndex(path.size()), false);
  const void *keys[] = {kQLThumbnailOptionIconModeKey};
  const void *values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CGImageRef image = url ? QLThumbnailImageCreate(nullptr, url, pixels, options) : nullptr;
  CFRelease(options);
  if (url) CFRelease(url);
  return image;
}

void ServePreviews() {
  PreviewWorkers &workers = Workers();
  std::unique_lock<std::mutex> lock(workers.mutex);
  for (;;) {
    workers.work.wait(lock, [&] { return !workers.held && !workers.queue.empty(); });
    PreviewJob job = std::move(workers.queue.back());
    workers.queue.pop_back();
    if (job.wanted->load() != job.generation) {
      if (workers.queue.empty() && workers.busy == 0) workers.ended.notify_all();
      continue;
    }
    if (job.shown && !job.shown->load()) {
      // Told before the workers count as done, so that a wait for them
      // finds the item ready to ask again.
      NSPerformOnMainThread(
          [weak = std::move(job.weak), generation = job.generation] {
            if (TFileItem *item = weak.Get()) item->HandlePreviewGivenUp(generation);
          },
          false);
      if (workers.queue.empty() && workers.busy == 0) workers.ended.notify_all();
      continue;
    }
    ++workers.busy;
    ++workers.started;
    lock.unlock();
    CGImageRef image = MakeThumbnail(job.path, job.pixels);
    NSPerformOnMainThread(
        [weak = std::move(job.weak), generation = job.generation, image] {
          if (TFileItem *item = weak.Get()) {
            item->HandlePreviewLoaded(generation, image);
          } else {
            CGImageRelease(image);
          }
        },
        false);
    job = PreviewJob{};
    lock.lock();
    if (--workers.busy == 0 && workers.queue.empty()) workers.ended.notify_all();
  }
}

// Requests of the main thread's current turn, handed to the workers at its
// end: an item made and then stacked (or dropped) in the same turn has
// superseded its request by then, so a worker never begins it.
std::vector<PreviewJob> &Unsent() {
  static auto *unsent = new std::vector<PreviewJob>;
  return *unsent;
}

void SendPreviews() {
  std::vector<PreviewJob> jobs;
  jobs.swap(Unsent());
  PreviewWorkers &workers = Workers();
  std::lock_guard<std::mutex> lock(workers.mutex);
  for (PreviewJob &job : jobs) {
    TFileItem *item = job.weak.Get();
    if (!item || !item->GetPath() || job.wanted->load() != job.generation) continue;
    job.path = item->GetPath()->fileSystemRepresentation();
    workers.queue.push_back(std::move(job));
  }
  while (workers.threads < PreviewWorkers::kThreads && workers.threads < int(workers.queue.size())) {
    ++workers.threads;
    std::thread(ServePreviews).detach();
  }
  workers.work.notify_all();
}

// The items holding a thumbnail made for a viewer's cell, the one drawn
// last at the back (main thread). Scrolling through a stack of thousands
// draws thousands of cells: only so many of their thumbnails are kept
// beyond those that show, as many as a grid keeps cells made.
std::list<TFileItem *> &CellThumbnails() {
  static auto *items = new std::list<TFileItem *>;
  return *items;
}
constexpr size_t kCellThumbnailsKept = 384;

void QueuePreview(PreviewJob job) {
  if (Unsent().empty()) NSPerformOnMainThread(SendPreviews, false);
  Unsent().push_back(std::move(job));
}

// The image an NSImage draws (not retained), nil for none.
CGImageRef ImageOf(NSImage *image) { return image ? image->CGImageForProposedRect(nullptr, nullptr, nullptr) : nullptr; }

// Dock items for paths: the kind of file item the dock names, when that
// class is registered and is a file item; a plain file item otherwise. A
// kind this program lacks is no warning, only a plain item.
TDockItemProtocol *MakeFileItem(const char *kind, NSString *path, bool temporarySource) {
  const bool known = kind && TObjectUnit::ClassRegistered(ShortString(kind));
  const TObjectClass *cls = known ? TObjectUnit::FindClass(ShortString(kind)) : nullptr;
  TFileItem *item = nullptr;
  if (cls && cls->InheritsFrom(TFileItem::StaticClass()))
    item = dynamic_cast<TFileItem *>(cls->Allocate());
  if (!item) item = TFileItem::Allocate();
  item->SetPath(path);
  item->SetTemporarySource(temporarySource);
  item->Initialize();
  return item;
}

const bool kMakerInstalled = (TDock::SetFileItemMaker(&MakeFileItem), true);

// The side of the image a file item loads for its icon, in pixels.
constexpr int kFileImageSize = 128;

// What decides the icon a reload shows: the path, the file's identity and
// times (its change time moves with its content and with its attributes,
// the label among them), and the image file its icon comes from, with that
// file's own. Empty while the file is missing.
std::string IconStamp(NSString *path, const std::string &imageFile) {
  const FileStamp file = path ? FileStamp::Of(path->fileSystemRepresentation(), FileStamp::kModifiedAndChanged)
                              : FileStamp();
  if (!file.exists) return {};
  std::string stamp = path->fileSystemRepresentation();
  stamp += ',' + file.Text();
  if (!imageFile.empty()) {
    stamp += '\0';
    stamp += imageFile;
    if (const FileStamp image = FileStamp::Of(imageFile, FileStamp::kModifiedAndChanged); image.exists)
      stamp += ',' + image.Text();
  }
  return stamp;
}

// Whether two thumbnails show the same pixels.
bool SamePixels(CGImageRef a, CGImageRef b) {
  if (a == b) return true;
  if (!a || !b || CGImageGetWidth(a) != CGImageGetWidth(b) || CGImageGetHeight(a) != CGImageGetHeight(b) ||
      CGImageGetBytesPerRow(a) != CGImageGetBytesPerRow(b) || CGImageGetBitmapInfo(a) != CGImageGetBitmapInfo(b))
    return false;
  CFDataRef da = CGDataProviderCopyData(CGImageGetDataProvider(a));
  CFDataRef db = CGDataProviderCopyData(CGImageGetDataProvider(b));
  const bool same = da && db && CFDataGetLength(da) == CFDataGetLength(db) &&
                    std::memcmp(CFDataGetBytePtr(da), CFDataGetBytePtr(db), size_t(CFDataGetLength(da))) == 0;
  if (da) CFRelease(da);
  if (db) CFRelease(db);
  return same;
}

// The modification date of the file (owned), nil when it cannot be read.
CFDateRef CopyModificationDate(NSString *path) {
  const FileStamp file = path ? FileStamp::Of(path->fileSystemRepresentation()) : FileStamp();
  if (!file.exists) return nullptr;
  const double seconds = double(file.modified.tv_sec) + file.modified.tv_nsec / 1e9;
  return CFDateCreate(nullptr, seconds - kCFAbsoluteTimeIntervalSince1970);
}

// The rectangle of an image of the size fitted inside the rect, centred.
CGRect FitRect(CGRect rect, size_t width, size_t height) {
  if (!width || !height) return rect;
  const CGFloat scale = std::min(rect.size.width / width, rect.size.height / height);
  const CGFloat w = width * scale, h = height * scale;
  return CGRectMake(rect.origin.x + (rect.size.width - w) / 2, rect.origin.y + (rect.size.height - h) / 2, w, h);
}

void ShowAlert(NSString *message, NSString *information) {
  NSAlert *alert = new NSAlert();
  alert->setMessageText(message);
  alert->setInformativeText(information);
  alert->runModal();
  alert->release();
}

}  // namespace

TFileItem *TFileItem::CreateWithPath(NSString *path) {
  TFileItem *item = Allocate();
  item->SetPath(path);
  item->Initialize();
  return item;
}

void TFileItem::Initialize() {
  inherited::Initialize();
  Reload();
  ObserveNotification(ShortString("TPreferences.previewSizeChanged"), TMethod(&TFileItem::HandlePreviewSizeChanged));
}

void TFileItem::Deallocate() {
  // Its thumbnail, still queued, is not made.
  if (previewWanted_) previewWanted_->store(0);
  ForgetCellThumbnail();
  previewShown_.reset();
  TTimer::Invalidate(referenceTimer_);
  TTimer::Invalidate(contextualMenuTimer_);
  CGImageRelease(thumbnail_);
  thumbnail_ = nullptr;
  CGImageRelease(replacedThumbnail_);
  replacedThumbnail_ = nullptr;
  if (icon_) ReleaseIconRef(icon_);
  icon_ = nullptr;
  if (fileImage_) fileImage_->release();
  fileImage_ = nullptr;
  if (path_) path_->release();
  path_ = nullptr;
  if (modificationDate_) CFRelease(modificationDate_);
  modificationDate_ = nullptr;
  if (previewDataSource_) {
    // The panel does not retain its data source: it must not keep a freed one.
    if (QLPreviewPanel::sharedPreviewPanelExists() &&
        QLPreviewPanel::sharedPreviewPanel()->dataSource() == previewDataSource_)
      QLPreviewPanel::sharedPreviewPanel()->setDataSource(nullptr);
    previewDataSource_->release();
    previewDataSource_ = nullptr;
  }
  inherited::Deallocate();
}

void TFileItem::SetPath(NSString *path) {
  NSString *expanded = path ? path->stringByExpandingTildeInPath()->copy() : nullptr;
  if (path_) path_->release();
  path_ = expanded;
}

bool TFileItem::IsFound() { return path_ && NSStringFileObjectUtilities::isFound(path_); }

NSString *TFileItem::GetDisplayName() {
  return path_ ? NSStringPathUtilities::lastPathComponentWithoutExtension(path_) : NSString::string();
}

std::string TFileItem::GetTagString() { return GetDisplayName()->UTF8String(); }

void TFileItem::SetIcon(IconRef icon) {
  if (icon) AcquireIconRef(icon);
  if (icon_) ReleaseIconRef(icon_);
  icon_ = icon;
}

void TFileItem::SetFileImage(NSImage *image) {
  if (image) image->retain();
  if (fileImage_) fileImage_->release();
  fileImage_ = image;
}

NSString *TFileItem::GetPersistentAccessPath() { return temporarySource_ ? nullptr : path_; }

bool TFileItem::MoveToTrash() {
  NSError *error = nullptr;
  if (path_ && NSFileManager::defaultManager()->trashItemAtURLResultingItemURLError(NSURL::fileURLWithPath(path_),
                                                                                    nullptr, &error))
    return true;
  NSLog("%s", error ? error->localizedDescription()->UTF8String() : "cannot move to the trash");
  return false;
}

CGSize TFileItem::GetPreviewSize() {
  const double side = std::round(TApplication::Prefs() ? TApplication::Prefs()->GetFloatValue("documentPreviewSize")
                                                       : 0);
  return CGSizeMake(side, side);
}

bool TFileItem::ShowsPreview() {
  return TApplication::Prefs() && TApplication::Prefs()->GetBooleanValue("showDocumentPreviews");
}

// While a new thumbnail is on its way (another size, a changed file) the one
// it replaces still shows: the dock's image, made meanwhile, keeps the
// picture, and a new one of the same pixels then changes nothing.
CGImageRef TFileItem::ShownThumbnail() {
  if (!ShowsPreview()) return nullptr;
  return thumbnail_ ? thumbnail_ : replacedThumbnail_;
}

// ---- Loading ----

void TFileItem::Reload() {
  // The icon is looked up once: its image file goes into the stamp and,
  // when the stamp changed, into the image.
  const bool found = IsFound();
  // What the pointer's visits compare with: the file as loaded now.
  found_ = found;
  if (modificationDate_) CFRelease(modificationDate_);
  modificationDate_ = found ? CopyModificationDate(path_) : nullptr;
  const FSRef ref = found ? NSStringFileObjectUtilities::fsRef(path_) : FSRef{};
  IconRef icon = found ? FSUtilities::FSCopyIcon(ref) : nullptr;
  std::string imageFile;
  if (icon && !IconRefCopyImagePath(icon, kFileImageSize, imageFile)) imageFile.clear();
  // The first look at a file after the item was made finds it and reloads
  // what was just loaded; so does every look that sees nothing changed.
  std::string stamp = IconStamp(found ? path_ : nullptr, imageFile);
  reloadChanged_ = stamp.empty() || stamp != iconStamp_ || (!icon_ && !fileImage_);
  // An unchanged file keeps the preview asked for already: the first look
  // (the pointer's first visit) would start a worker for the same pixels.
  if (reloadChanged_ || generation_ == 0) ReloadPreview();
  if (!reloadChanged_) {
    if (icon) ReleaseIconRef(icon);
    return;
  }
  iconStamp_ = std::move(stamp);
  SetIcon(nullptr);
  SetFileImage(nullptr);
  label_ = 0;
  if (found) {
    icon_ = icon;
    icon = nullptr;
    if (!imageFile.empty())
      SetFileImage(NSStringFileObjectUtilities::fittedImage(NSString::stringWithUTF8String(imageFile.c_str()),
                                                            kFileImageSize));
    // Read once here, not at every drawing.
    label_ = FSUtilities::FSGetLabel(ref);
    if (label_) NSLog("%s: label %d", path_->UTF8String(), int(label_));
  }
  if (icon) ReleaseIconRef(icon);
}

void TFileItem::ReloadPreview() {
  if (!HandleShouldGeneratePreview() || !IsFound()) return;
  if (NSStringFileObjectUtilities::isDirectory(path_) || NSStringFileObjectUtilities::isAlias(path_)) return;
  // Kept aside until the new one arrives: the same pixels again redraw
  // nothing. One already kept aside (a reload still under way) stays.
  if (thumbnail_) {
    CGImageRelease(replacedThumbnail_);
    replacedThumbnail_ = thumbnail_;
    thumbnail_ = nullptr;
  }
  Supersede();
  // A stacked item shows only when the stack's picture or viewer draws it:
  // its thumbnail is asked for then, not for every item at load.
  if (GetLatentStack() && !GetDock()) {
    previewOnDraw_ = true;
    return;
  }
  RequestPreview();
}

void TFileItem::Supersede() {
  if (!previewWanted_) previewWanted_ = std::make_shared<std::atomic<uint64_t>>(0);
  previewWanted_->store(++generation_);
  previewOnDraw_ = false;
  previewPending_ = false;
  previewPinned_ = false;
}

void TFileItem::RequestPreview() {
  const CGSize size = GetDock() ? GetSize() : CGSizeMake(64, 64);
  const double width = std::round(size.width), height = std::round(size.height);
  // Too small to be worth a thumbnail: the icon shows.
  if (width * 2 < 32 || height * 2 < 32) {
    CGImageRelease(replacedThumbnail_);
    replacedThumbnail_ = nullptr;
    return;
  }
  previewPending_ = true;
  // The path is taken when the request is sent, if it is still wanted.
  const bool anywhere = GetDock() || previewPinned_ || !previewShown_;
  QueuePreview(PreviewJob{previewWanted_, anywhere ? nullptr : previewShown_, generation_, TWeak<TFileItem>(this),
                          std::string(), Globals::CGSizeForBackingScaleFactor(width * 2, height * 2)});
}

void TFileItem::HandlePreviewGivenUp(uint64_t generation) {
  if (generation != generation_ || !previewPending_) return;
  previewPending_ = false;
  // Shown again meanwhile (drawn before this came), or pinned by a drawing
  // outside the viewer: asked again now; else at the next drawing.
  if (previewPinned_ || (previewShown_ && previewShown_->load())) RequestPreview();
  else previewOnDraw_ = true;
}

void TFileItem::KeepCellThumbnail() {
  std::list<TFileItem *> &kept = CellThumbnails();
  if (inCellThumbnails_) kept.splice(kept.end(), kept, cellThumbnail_);
  else cellThumbnail_ = kept.insert(kept.end(), this);
  inCellThumbnails_ = true;
}

void TFileItem::ForgetCellThumbnail() {
  if (!inCellThumbnails_) return;
  CellThumbnails().erase(cellThumbnail_);
  inCellThumbnails_ = false;
}

void TFileItem::TrimCellThumbnails() {
  std::list<TFileItem *> &kept = CellThumbnails();
  for (auto at = kept.begin(); kept.size() > kCellThumbnailsKept && at != kept.end();) {
    TFileItem *item = *at++;
    if (item->previewShown_ && item->previewShown_->load()) continue;
    item->ForgetCellThumbnail();
    // One on its way (a reload's) stays asked for.
    if (item->previewPending_ || !item->thumbnail_) continue;
    CGImageRelease(item->thumbnail_);
    item->thumbnail_ = nullptr;
    item->previewOnDraw_ = true;
  }
}

void TFileItem::HandleDidAddToStack(TDockItem *stack) {
  inherited::HandleDidAddToStack(stack);
  // A thumbnail asked for before the item was stacked waits for its first
  // drawing instead, like those of the items stacked with it.
  if (previewPending_ && !GetDock()) {
    Supersede();
    previewOnDraw_ = true;
  }
}

void TFileItem::DrawStackImage(CGContextRef context, CGRect rect) {
  // Into a viewer's cell, the thumbnail is wanted while that cell shows;
  // anywhere else (the stack's picture), whatever the viewer shows.
  if (TGridCell *cell = TGridView::drawingCell()) {
    previewShown_ = cell->GetShownFlag();
    if (inCellThumbnails_) KeepCellThumbnail();
  } else {
    previewPinned_ = true;
    ForgetCellThumbnail();
  }
  if (previewOnDraw_) {
    previewOnDraw_ = false;
    RequestPreview();
  }
  HandleDrawIcon(context, rect);
}

bool TFileItem::WaitForPreviews(double seconds) {
  SendPreviews();
  PreviewWorkers &workers = Workers();
  std::unique_lock<std::mutex> lock(workers.mutex);
  return workers.ended.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return workers.busy == 0 && (workers.queue.empty() || workers.held); });
}

void TFileItem::HoldPreviews(bool held) {
  PreviewWorkers &workers = Workers();
  std::lock_guard<std::mutex> lock(workers.mutex);
  workers.held = held;
  workers.work.notify_all();
}

uint64_t TFileItem::PreviewsStarted() {
  std::lock_guard<std::mutex> lock(Workers().mutex);
  return Workers().started;
}

void TFileItem::HandlePreviewLoaded(uint64_t generation, CGImageRef image) {
  if (generation != generation_) {
    CGImageRelease(image);  // an earlier reload's
    return;
  }
  previewPending_ = false;
  // No thumbnail before and none now (a kind of file without previews), or
  // the same pixels as before: the dock's image stays as it is, rather than
  // being composited all over again each time the pointer first comes over
  // the item.
  CGImageRef before = thumbnail_ ? thumbnail_ : replacedThumbnail_;
  const bool changed = !SamePixels(image, before);
  CGImageRelease(thumbnail_);
  thumbnail_ = image;
  CGImageRelease(replacedThumbnail_);
  replacedThumbnail_ = nullptr;
  if (thumbnail_ && !GetDock() && !previewPinned_ && previewShown_) {
    KeepCellThumbnail();
    TrimCellThumbnails();
  }
  if (!changed) return;
  if (TDockProtocol *dock = GetDock(); dock && dock->IsExpanded()) UpdateDockImage();
  if (auto *stack = dynamic_cast<TStackItem *>(GetLatentStack())) stack->HandleStackedItemChanged();
}

void TFileItem::HandlePreviewSizeChanged(TNotification *) {
  if (HasPreview()) ReloadPreview();
}

void TFileItem::HandleAddedToDock() {
  inherited::HandleAddedToDock();
  ReloadPreview();
}

void TFileItem::HandleSizeChanged() {
  inherited::HandleSizeChanged();
  ReloadPreview();
}

// A visit of the pointer looks at the file again: one that went, came back or
// changed since it was loaded is loaded again (its icon and its preview); an
// unchanged one costs two looks at the disk, not an icon look-up.
void TFileItem::TestReference() {
  referenceTimer_ = nullptr;
  const bool found = IsFound();
  CFDateRef date = found ? CopyModificationDate(path_) : nullptr;
  const bool changed =
      found != found_ ||
      (date && (!modificationDate_ || CFDateCompare(date, modificationDate_, nullptr) != kCFCompareEqualTo));
  if (date) CFRelease(date);
  if (!changed) return;
  // Reloading takes the new state and asks for the preview again.
  Reload();
  if (reloadChanged_) SetNeedsDisplay();
}

// ---- Opening and commands ----

bool TFileItem::HandleOpen() {
  if (!IsFound()) {
    Globals::Beep();
    TellFileGone();
    return false;
  }
  // A failure is told to the user (the alerts of a document that cannot be
  // opened), never passed over in silence.
  return Globals::OpenDocument(NSStringFileObjectUtilities::fsRef(path_)) == noErr;
}

void TFileItem::TellFileGone() {
  if (!path_) return;
  diagnostics::WarningFormat("the file of the item \"%s\" is not at %s: it was moved, renamed or deleted.",
                             GetDisplayName()->UTF8String(), path_->UTF8String());
  Reload();
  SetNeedsDisplay();
  // Told from a menu, the pointer away, the dock shows its image: the
  // missing item's look goes into it too.
  UpdateDockImage();
  auto *dock = dynamic_cast<TDock *>(GetDock());
  if (!dock || !dock->GetLayer()) return;
  NSString *format = CocoaUtilities::NSLocalizedString(NSSTR("“%s” is gone: moved, renamed or deleted"));
  NSString *text = NSString::stringWithFormat(format->UTF8String(), path_->lastPathComponent()->UTF8String());
  dock->ShowNotice(text->UTF8String(), GetCanvasFrame());
}

void TFileItem::Rename() {
  TSpriteCanvas *canvas = dynamic_cast<TSpriteCanvas *>(GetCanvas());
  if (!canvas || !canvas->GetView()) return;
  TRenameViewController *controller = new TRenameViewController(this);
  const int edge = Globals::CGRectEdgeForOrientation(GetDock() ? GetDock()->GetOrientation() : 3);
  const int appearance = TApplication::Prefs() ? TApplication::Prefs()->GetIntegerValue("popoverAppearance") : 0;
  // At a folded dock the field points at its tab, not beyond the edge.
  CGRect at = ConvertRectToCanvas(GetBoundingFrame());
  if (auto *dock = dynamic_cast<TDock *>(GetDock())) at = dock->ShownAt(at);
  NSPopoverControllerViewHelpers::showRelativeToRect(controller, at, canvas->GetView(), NSRectEdge(edge), appearance);
  controller->release();
}

void TFileItem::Preview() {
  // The panel would show an empty page under the name.
  if (!IsFound()) {
    Globals::Beep();
    TellFileGone();
    return;
  }
  MakeKey();
  QLPreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront(nullptr);
}

TFilePreviewDataSource *TFileItem::GetPreviewDataSource() {
  if (!previewDataSource_) previewDataSource_ = new TFilePreviewDataSource(this);
  return previewDataSource_;
}

NSURL *TFileItem::GetURL() { return path_ ? NSURL::fileURLWithPath(path_) : nullptr; }

TFilePreviewItem::TFilePreviewItem(TFileItem *item) : item_(item) { item_->Retain(); }

TFilePreviewItem::~TFilePreviewItem() { item_->Release(); }

TFilePreviewItem *TFilePreviewDataSource::GetPreviewItemAtIndex(NSInteger index) {
  (void)index;
  return static_cast<TFilePreviewItem *>((new TFilePreviewItem(item_))->autorelease());
}

NSMenu *TFileItem::AllocateContextualMenu() { return new TContextualFileMenu(this); }

CGImageRef TFileItem::GetDragImage() {
  const CGSize size = GetSize();
  if (IsMissing()) {
    CGImageRef missing = ImageOf(NSImage::imageNamed(NSSTR("not-found")));
    return missing ? CGImageRetain(missing) : nullptr;
  }
  if (CGImageRef thumbnail = ShownThumbnail()) return CGImageRetain(thumbnail);
  if (icon_) return CGUtilities::CGImageCreateWithIcon(icon_, size, false);
  if (ImageOf(fileImage_)) return CGImageRetain(ImageOf(fileImage_));
  return nullptr;
}

void TFileItem::HandleDragPasteboard(CFMutableDictionaryRef pasteboard) {
  inherited::HandleDragPasteboard(pasteboard);
  TDockProtocol *dock = GetDock();
  // Out of a dock that keeps what is dragged out to itself, the item offers
  // no file: dropped outside every dock it goes away instead.
  if (!path_ || (dock && dock->AllowDraggingOut() && !dock->GetDraggingOutShares())) return;
  NSString *url = NSURL::fileURLWithPath(path_)->absoluteString();
  CFDictionarySetValue(pasteboard, kUTTypeFileURL, url->cf());
}

void TFileItem::HandleWillRemoveFromStack(TDockItem *stack) {
  inherited::HandleWillRemoveFromStack(stack);
  TDockProtocol *dock = stack ? stack->GetDock() : nullptr;
  NSString *folder = dock ? dock->GetDataFolder() : nullptr;
  if (folder && path_ && NSStringPathUtilities::comparePaths(path_->stringByDeletingLastPathComponent(), folder)) {
    diagnostics::Output(std::string("move temporary file to trash: ") + path_->UTF8String());
    // Told at the stack, where the user took it out.
    if (MoveToTrash())
      if (auto *owner = dynamic_cast<TDock *>(dock))
        owner->ShowNoticeAtItem(UDock::MovedToTrashNotice(), stack);
  }
}

// ---- Mouse ----

void TFileItem::InvalidateContextualMenuDelay() { TTimer::Invalidate(contextualMenuTimer_); }

void TFileItem::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &ioResult) {
  if (IsOnIcon(point))
    TTimer::InvokeOnce(contextualMenuTimer_, kContextualMenuDelay, TMethod(&TFileItem::PopupContextualMenu), this);
  if (ioResult != kSpriteEventHandled) inherited::HandleMouseDown(point, clickCount, ioResult);
}

void TFileItem::HandleMouseUp(CGPoint point, int32_t &ioResult) {
  InvalidateContextualMenuDelay();
  inherited::HandleMouseUp(point, ioResult);
}

void TFileItem::HandleMouseDragged(CGPoint point, CGPoint secondPoint, int32_t &ioResult) {
  InvalidateContextualMenuDelay();
  inherited::HandleMouseDragged(point, secondPoint, ioResult);
}

void TFileItem::PopupContextualMenu() {
  contextualMenuTimer_ = nullptr;
  SetMousePressed(false);
  SetNeedsDisplay();
  NSMenu *menu = AllocateContextualMenu();
  PopUpMenu(menu);
  menu->release();
}

void TFileItem::HandleMouseEntered(CGPoint point) {
  inherited::HandleMouseEntered(point);
  TTimer::InvokeOnce(referenceTimer_, kReferenceDelay, TMethod(&TFileItem::TestReference), this);
}

// ---- Drawing ----

void TFileItem::HandleDraw(CGContextRef context) {
  inherited::HandleDraw(context);
  HandleDrawIcon(context, GetIconFrame());
}

void TFileItem::HandleDrawIcon(CGContextRef context, CGRect rect) {
  const bool pressed = IsDropTarget() || IsMousePressed();
  CGImageRef image = nullptr;
  // Without its file the item shows the "not-found" picture, whether
  // previews show or not: an empty frame would say nothing.
  if (IsMissing()) image = ImageOf(NSImage::imageNamed(NSSTR("not-found")));
  else if (ShownThumbnail()) image = ShownThumbnail();
  else if (fileImage_) image = ImageOf(fileImage_);
  if (image) {
    const CGRect fitted = FitRect(rect, CGImageGetWidth(image), CGImageGetHeight(image));
    SetHoverHiliteIfNeeded(context);
    SCGlobals::CanvasDrawImage(context, fitted, image);
    if (pressed) {
      CGContextSaveGState(context);
      CGContextSetBlendMode(context, kCGBlendModeDifference);
      CGContextSetAlpha(context, 0.5);
      SCGlobals::CanvasDrawImage(context, fitted, image);
      CGContextRestoreGState(context);
    }
  } else if (icon_) {
    CGUtilities::CGContextDrawIcon(context, rect, icon_, true, pressed ? 0x4000 : 0);
  } else {
    CGContextStrokeRect(context, rect);
  }
}

void TFileItem::DrawMagnification(CGContextRef context, CGRect rect) { HandleDrawIcon(context, rect); }

// ---- Archive ----

void TFileItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (path_) archiver->SetValue("path", path_->stringByAbbreviatingWithTildeInPath()->cf());
  if (modificationDate_) archiver->SetValue("modificationDate", modificationDate_);
  archiver->SetBooleanValue("temporarySource", temporarySource_);
}

void TFileItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  CFTypeRef path = archiver->GetValue("path");
  if (path && CFGetTypeID(path) == CFStringGetTypeID()) {
    NSString *expanded = Globals::ExpandArchivedPath(NSString::fromCF(CFStringRef(path)));
    SetPath(NSStringFileObjectUtilities::pathWithResolvedAlias(expanded));
  }
  CFTypeRef date = archiver->GetValue("modificationDate");
  if (date && CFGetTypeID(date) == CFDateGetTypeID()) {
    if (modificationDate_) CFRelease(modificationDate_);
    modificationDate_ = CFDateRef(CFRetain(date));
  }
  temporarySource_ = archiver->GetBooleanValue("temporarySource");
}

// ---- Moving a drop into a folder ----

bool CopyDragToFolder(TDockProtocol *dock, NSPasteboard *pasteboard, NSString *folder,
                      std::function<void(int32_t moved)> finished, std::function<void(NSString *made)> made,
                      TDockItemProtocol *at) {
  std::vector<std::string> paths;
  bool making = false;
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  for (NSObject *object : items ? *items : *NSArray::array()) {
    auto *item = static_cast<NSPasteboardItem *>(object);
    if (NSString *url = item->stringForType(NSString::fromCF(kUTTypeFileURL))) {
      NSURL *fileURL = NSURL::URLWithString(url);
      if (fileURL && fileURL->isFileURL()) paths.push_back(fileURL->path()->fileSystemRepresentation());
      continue;
    }
    if (!dock) continue;
    // A file another program promised is written into the folder itself.
    if (dock->ReceivePromisedFile(item, folder, at, [made](NSString *path) {
          if (path && made) made(path);
        })) {
      making = true;
      continue;
    }
    // A dock item dragged within this process moves with its file.
    if (item->isWrittenByThisProcess() && item->dataForType(UDockItem::DragFlavorDockItem())) {
      if (auto *fileItem = dynamic_cast<TFileItem *>(dock->ItemFromPasteboard(item)))
        paths.push_back(fileItem->GetPath()->fileSystemRepresentation());
      continue;
    }
    // Dropped content becomes a file there.
    if (NSString *file = dock->NewFileFromContent(item, folder)) {
      making = true;
      if (made) made(file);
    }
  }
  const bool moving = !paths.empty() && TDropTransfer::MoveIntoFolder(paths, folder, std::move(finished));
  return moving || making;
}

// ---- The contextual menu ----

TContextualFileMenu::TContextualFileMenu(TFileItem *item) : TContextualItemMenu(item) {
  removeAllItems();
  addItems();
}

NSString *TContextualFileMenu::itemPath() const {
  auto *item = dynamic_cast<TFileItem *>(dockItem());
  return item ? item->GetPath() : nullptr;
}

void TContextualFileMenu::addItems() {
  auto *item = dynamic_cast<TFileItem *>(dockItem());
  NSString *path = itemPath();
  if (!item || !path || !item->IsFound()) {
    TContextualItemMenu::addItems();
    return;
  }
  const bool directory = NSStringFileObjectUtilities::isDirectory(path);
  const bool package = NSStringFileObjectUtilities::isPackage(path);
  auto add = [this](const char *title, void (TContextualFileMenu::*action)(NSObject *), const char *name) {
    NSMenuItem *menuItem =
        addItemWithTitle(NSString::stringWithUTF8String(title), SEL(action, name), NSString::string());
    menuItem->setTarget(this);
    return menuItem;
  };
  if (!directory && !NSStringFileObjectUtilities::isAlias(path)) {
    TOpenWithApplicationMenu *menu = nullptr;
    addItem(TOpenWithApplicationMenu::menuItemWithItemPaths(NSArray::arrayWithObject(path), nullptr, &menu));
    openWithMenu_ = menu;
  }
  if (!NSApplicationUtilities::isSandboxed()) {
    NSMenuItem *login = add("Open at Login", &TContextualFileMenu::toggleLoginState, "toggleLoginState:");
    const FSRef ref = NSStringFileObjectUtilities::fsRef(path);
    login->setState(FSUtilities::FSWillOpenAtLogin(ref) ? NSOnState : NSOffState);
  }
  if (numberOfItems() > 0) addItem(NSMenuItem::separatorItem());
  add("Show in File Manager", &TContextualFileMenu::showInFinder, "showInFinder:");
  add("Show Preview", &TContextualFileMenu::showPreview, "showPreview:");
  if (!package) add("Rename", &TContextualFileMenu::rename, "rename:");
  // No sharing services here: "Share" never shows.
  addItem(NSMenuItem::separatorItem());
  TContextualItemMenu::addItems();
}

TFileItem *TContextualFileMenu::fileToActOn() {
  auto *item = dynamic_cast<TFileItem *>(itemToActOn());
  if (!item || item->IsFound()) return item;
  Globals::Beep();
  item->TellFileGone();
  return nullptr;
}

void TContextualFileMenu::tellItemLeft(TDockItem *left) {
  TContextualItemMenu::tellItemLeft(left);
  auto *item = dynamic_cast<TFileItem *>(left);
  NSString *path = item ? item->GetPath() : nullptr;
  if (!path) return;
  const bool gone = !item->IsFound();
  if (gone)
    diagnostics::WarningFormat("the file of the item \"%s\" is not at %s: it was moved, renamed or deleted.",
                               item->GetDisplayName()->UTF8String(), path->UTF8String());
  NSString *gist = gone ? NSSTR("“%s” is gone: moved, renamed or deleted")
                        : NSSTR("“%s” changed while its menu was open: try again");
  NSString *format = CocoaUtilities::NSLocalizedString(gist);
  NSString *text = NSString::stringWithFormat(format->UTF8String(), path->lastPathComponent()->UTF8String());
  // Told where it stood, now perhaps another item's place: the text names it.
  auto *dock = dynamic_cast<TDock *>(dockItStoodIn());
  if (dock && dock->GetLayer() && !CGRectIsNull(whereItStood()))
    dock->ShowNotice(text->UTF8String(), whereItStood());
}

void TContextualFileMenu::toggleLoginState(NSObject *) {
  TFileItem *item = fileToActOn();
  if (!item) return;
  const FSRef ref = NSStringFileObjectUtilities::fsRef(item->GetPath());
  if (FSUtilities::FSWillOpenAtLogin(ref)) FSUtilities::FSRemoveFromLoginList(ref);
  else FSUtilities::FSOpenAtLogin(ref);
}

void TContextualFileMenu::showInFinder(NSObject *) {
  TFileItem *item = fileToActOn();
  if (!item) return;
  const FSRef ref = NSStringFileObjectUtilities::fsRef(item->GetPath());
  LSRevealItems(&ref, 1);
}

void TContextualFileMenu::showPreview(NSObject *) {
  if (TFileItem *item = fileToActOn()) item->Preview();
}

void TContextualFileMenu::rename(NSObject *) {
  if (TFileItem *item = fileToActOn()) item->Rename();
}

// ---- Renaming ----

TRenameViewController::TRenameViewController(TFileItem *item) : item_(item) { item_->Retain(); }

TRenameViewController::~TRenameViewController() {
  // Closing the popover renames with what was typed so far.
  if (!renameClosedWindow_ && textField_) {
    popover_ = nullptr;
    rename(nullptr);
  }
  if (textField_) textField_->release();
  item_->Release();
}

void TRenameViewController::loadView() {
  NSView *view = new NSView(NSMakeRect(0, 0, 240, 34));
  textField_ = new NSTextField(NSMakeRect(8, 6, 224, 22));
  textField_->setTarget(this);
  textField_->setAction(SEL(&TRenameViewController::rename, "rename:"));
  NSString *path = item_->GetPath();
  textField_->setStringValue(path ? NSStringPathUtilities::lastPathComponentWithoutExtension(path) : NSString::string());
  view->addSubview(textField_);
  setView(view);
  view->release();
}

bool TRenameViewController::IsValidName(NSString *name) {
  if (!name) return false;
  const std::string text = name->UTF8String();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         std::strlen(text.c_str()) == text.size();
}

void TRenameViewController::rename(NSObject *sender) {
  NSString *oldPath = item_->GetPath();
  NSString *typed = textField_ ? textField_->stringValue() : nullptr;
  NSString *oldName = oldPath ? NSStringPathUtilities::lastPathComponentWithoutExtension(oldPath) : nullptr;
  if (oldPath && typed && !item_->IsFound()) {
    // Gone while the field showed: said as a click says it, and nothing to
    // rename (the move would only fail, naming nothing).
    Globals::Beep();
    item_->TellFileGone();
  } else if (oldPath && typed) {
    if (!IsValidName(typed)) {
      // A separator would move the file elsewhere; refused, the name stays.
      ShowAlert(NSString::stringWithFormat("The name \"%s\" cannot be used.", typed->UTF8String()),
                NSSTR("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
      textField_->setStringValue(oldName);
    } else {
      // The extension stays: the field shows the name without it.
      NSString *extension = oldPath->pathExtension();
      const bool hasExtension = extension->length() > 0 && oldName->length() < oldPath->lastPathComponent()->length();
      NSString *name = hasExtension ? typed->stringByAppendingPathExtension(extension) : typed;
      NSString *newPath = oldPath->stringByDeletingLastPathComponent()->stringByAppendingPathComponent(name);
      diagnostics::TraceFormat("name %s", name->UTF8String());
      diagnostics::TraceFormat("rename %s", newPath->UTF8String());
      if (!NSStringPathUtilities::comparePaths(oldPath, newPath)) {
        NSError *error = nullptr;
        if (NSFileManager::defaultManager()->moveItemAtPathToPathError(oldPath, newPath, &error)) {
          item_->SetPath(newPath);
          item_->Reload();
        } else {
          // Which file, to what name, and why.
          ShowAlert(NSString::stringWithFormat("\u201c%s\u201d could not be renamed \u201c%s\u201d.",
                                               oldPath->lastPathComponent()->UTF8String(), name->UTF8String()),
                    error ? error->localizedDescription() : nullptr);
          textField_->setStringValue(oldName);
          popover_ = nullptr;
        }
      }
    }
  }
  if (sender && sender == textField_) {
    renameClosedWindow_ = true;
    if (popover_) popover_->close();
  }
}
