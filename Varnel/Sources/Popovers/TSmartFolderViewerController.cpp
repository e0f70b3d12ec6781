/*
 * Runs a smart folder's search as a child process and shows what it finds in a popover, and holds
 * the popover that edits the folder's search criteria. A worker thread reads paths from the
 * command, sorts them into categories and queues them under a lock. It then wakes the main thread,
 * which alone turns the queue into grid cells and reloads the view at a limited rate. The popover
 * opens with a spinner and changes to the results at the first reload, or closes with a notice
 * when nothing was found. Whatever ends a search has to stop the command before joining the
 * thread. The criteria controller fills its controls from the folder and writes nearly all of them
 * back when its popover closes.
 */
#include "Popovers/TSmartFolderViewerController.h"

#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTokenField.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSCharacterSet.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/UTType.h>
#include <CoreFoundation/CFClock.h>
#include <Metadata/MDItem.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

#include "CGUtilities.h"
#include "CocoaUtilities.h"
#include "DockSupport/UScreen.h"
#include "Docks/UDock.h"
#include "App/Globals.h"
#include "NSFormRows.h"
#include "NSPopoverScroller.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "Items/USmartFolderItem.h"

namespace tsmartfolderviewer {

// There may be no preferences; the appearance is then 0.
TPreferenceHandler *Prefs() { return TScreen::Preferences(); }
int32_t PopoverAppearance() { return Prefs() ? Prefs()->GetIntegerValue("popoverAppearance") : 0; }

// Ticks of 1/60 s on the one clock.
int64_t TickCount() { return int64_t(CFClockGetMonotonicTime() * 60); }

// The bottom strip of the result popover holds its controls.
constexpr CGFloat kControlStrip = 32;

// Takes the pointer by reference and clears it, so releasing the same member twice does nothing
// the second time.
template <class T>
void ReleaseView(T *&view) {
  if (view) view->release();
  view = nullptr;
}

}  // namespace tsmartfolderviewer

using namespace tsmartfolderviewer;

TOBJECT_IMPLEMENT(TSmartFileGridCell)

// ---- Result cells -------------------------------------------------------------------------------------------

NSString *TSmartFileGridCell::GetDisplayName() {
  // The name the metadata gives comes first. Without a path, or when the value is missing, not a
  // string or empty, the inherited name is used.
  NSObject *name = GetPath() ? NSStringPathUtilities::metaData(GetPath(), NSSTR("kMDItemDisplayName")) : nullptr;
  NSString *text = name ? name->as<NSString>() : nullptr;
  return text && text->length() > 0 ? text : inherited::GetDisplayName();
}

void TSmartFileGridCell::WillDrag() {
  diagnostics::Output("will drag - must we manually close??");
  inherited::WillDrag();
}

// ---- While searching ----------------------------------------------------------------------------------------

namespace tsmartfolderviewer {

// Seen from the bottom, the place name stands at 12, the title at 32 and the spinner at 104 - 14 -
// 28 = 62.
constexpr CGFloat kLoadingWidth = 220, kLoadingHeight = 104, kSpinnerSide = 28;

// A line of text in the system font of the size, centred across the view
// with its bottom at y.
NSTextField *CentredLabel(NSView *root, NSString *text, CGFloat size, CGFloat y) {
  NSTextField *label = NSFormRows::Label("");
  label->setStringValue(text ? text : NSString::string());
  NSFont *font = NSFont::systemFontOfSize(size);
  label->setFont(font);
  label->sizeToFit();
  // Text wider than 204 is held to that width, which leaves 8 at either side. A label 100 wide
  // starts at (220 - 100) / 2 = 60.
  const CGFloat width = std::min(label->frame().size.width, kLoadingWidth - 16);
  const CGFloat height = std::ceil(font->ascender() - font->descender()) + 4;
  label->setFrame(NSMakeRect(std::floor((kLoadingWidth - width) / 2), y, width, height));
  root->addSubview(label);
  return label;
}

}  // namespace tsmartfolderviewer

// The place name may be null: the label then stays empty and the destructor has nothing to
// release.
TLoadingProgressViewController::TLoadingProgressViewController(NSString *place)
    : place_(place ? static_cast<NSString *>(place->retain()) : nullptr) {}

TLoadingProgressViewController::~TLoadingProgressViewController() {
  // Stopped before it goes: a spinner is the one thing here that ticks.
  if (progressIndicator_) progressIndicator_->stopAnimation(nullptr);
  ReleaseView(progressIndicator_);
  ReleaseView(titleField_);
  ReleaseView(placeField_);
  if (place_) place_->release();
}

void TLoadingProgressViewController::loadView() {
  NSView *root = new NSView(NSMakeRect(0, 0, kLoadingWidth, kLoadingHeight));
  progressIndicator_ = new NSProgressIndicator(
      NSMakeRect((kLoadingWidth - kSpinnerSide) / 2, kLoadingHeight - 14 - kSpinnerSide, kSpinnerSide, kSpinnerSide));
  progressIndicator_->setStyle(NSProgressIndicatorStyleSpinning);
  progressIndicator_->setIndeterminate(true);
  root->addSubview(progressIndicator_);
  titleField_ = CentredLabel(root, CocoaUtilities::NSLocalizedString(NSSTR("Searching…")), 13, 32);
  placeField_ = CentredLabel(root, place_, 11, 12);
  setView(root);
  // The controller holds the view from here on; this gives up the reference from its creation.
  root->release();
}

void TLoadingProgressViewController::viewDidLoad() { progressIndicator_->startAnimation(nullptr); }

// ---- The result popover -------------------------------------------------------------------------------------

TSmartFolderViewerController::TSmartFolderViewerController(TSmartFolderItem *smartFolder)
    : smartFolder_(smartFolder) {}

// The timer and the worker thread both use this object through a plain pointer, so both are ended
// before any member is released.
TSmartFolderViewerController::~TSmartFolderViewerController() {
  cancelReload();
  stopQuery();
  // A block already posted to the main thread may still run after this. It holds the Wake and not
  // the viewer, and finds null here.
  wake_->viewer = nullptr;
  // The folder may have been given another viewer meanwhile, and that one must stay registered.
  if (smartFolder_ && smartFolder_->GetViewer() == this) smartFolder_->SetViewer(nullptr);
  if (popover_) {
    popover_->setDelegate(nullptr);
    popover_->release();
  }
  if (loading_) loading_->release();
  ReleaseView(fileGridView_);
  ReleaseView(scrollView_);
  ReleaseView(iconSizeSlider_);
  ReleaseView(iconStyleControl_);
}

// The types a result is tested against, in order of precedence: importFile() takes the first one
// the file conforms to. The general item type has to stay last, as the fallback at index 15. A
// queued result carries its index into this list, so the order may not change while the program
// runs. Both the worker and the main thread read the list; the static is built once, at the first
// call.
const std::vector<std::string> &TSmartFolderViewerController::categoryTypes() {
  auto type = [](CFStringRef t) { return std::string(NSString::fromCF(t)->UTF8String()); };
  // Films conform to the movie type, not to the video type: both are
  // "Videos".
  static const std::vector<std::string> kTypes = {
      type(kUTTypeApplication), type(kUTTypeText),   type(kUTTypeRTFD),   type(kUTTypePDF),     type(kUTTypeFolder),
      type(kUTTypeWebArchive),  type(kUTTypeURL),    type(kUTTypeImage),  type(kUTTypeVideo),   type(kUTTypeMovie),
      type(kUTTypeAudio),       type(kUTTypeMessage), type(kUTTypeContact), type(kUTTypeVCard), type(kUTTypeVolume),
      type(kUTTypeItem)};
  return kTypes;
}

// Several types share a title, so the sixteen types give twelve categories. No type at all counts
// as "Other", while a type outside the list gives null, which awakeFromNib() skips.
NSString *TSmartFolderViewerController::stringForCategory(NSString *type) {
  auto is = [type](CFStringRef t) { return type && type->isEqualToString(NSString::fromCF(t)); };
  if (!type || is(kUTTypeItem)) return NSSTR("Other");
  if (is(kUTTypeMessage)) return NSSTR("Messages");
  if (is(kUTTypeContact) || is(kUTTypeVCard)) return NSSTR("Contacts");
  if (is(kUTTypeText) || is(kUTTypeRTFD)) return NSSTR("Documents");
  if (is(kUTTypePDF)) return NSSTR("PDF's");
  if (is(kUTTypeImage)) return NSSTR("Images");
  if (is(kUTTypeVideo) || is(kUTTypeMovie)) return NSSTR("Videos");
  if (is(kUTTypeAudio)) return NSSTR("Music");
  if (is(kUTTypeFolder)) return NSSTR("Folders");
  if (is(kUTTypeApplication)) return NSSTR("Applications");
  if (is(kUTTypeWebArchive) || is(kUTTypeURL)) return NSSTR("Web Pages");
  if (is(kUTTypeVolume)) return NSSTR("Disks");
  return nullptr;
}

// Turns a menu position of the older form into a count, such as 6 into 25. None of the counts it
// returns for a position is itself converted again, so a value that has been through here once
// passes unchanged the next time: 25 stays 25. Values without a case, such as 0 or 20, pass
// through as well.
int32_t TSmartFolderViewerController::convertedShowMatches(int32_t value) {
  // 5 is a count of the present form as well as an old value: it stays.
  switch (value) {
    case 2: return 5;
    case 3: return 10;
    case 4: return 15;
    case 6: return 25;
    case 7: return 50;
    case 8: return 100;
    default: return value;
  }
}

void TSmartFolderViewerController::loadView() {
  NSView *root = new NSView(NSMakeRect(0, 0, 400, 300));
  scrollView_ = new NSScrollView();
  fileGridView_ = new TFileGridView();
  scrollView_->setDocumentView(fileGridView_);
  scrollView_->setHasVerticalScroller(true);
  iconSizeSlider_ = new NSSlider();
  iconSizeSlider_->setMinValue(16);
  iconSizeSlider_->setMaxValue(128);
  iconSizeSlider_->setTarget(this);
  iconSizeSlider_->setAction(SEL(&TSmartFolderViewerController::iconSizeChanged, "iconSizeChanged:"));
  iconStyleControl_ = new NSSegmentedControl();
  iconStyleControl_->setSegmentCount(2);
  iconStyleControl_->setLabelForSegment(NSSTR("Grid"), 0);
  // The tag holds the style's own value. run() and iconStyleChanged() go by the tag, so the
  // segments may be reordered without touching them.
  iconStyleControl_->setTagForSegment(TSmartFolderItem::kStyleGrid, 0);
  iconStyleControl_->setLabelForSegment(NSSTR("List"), 1);
  iconStyleControl_->setTagForSegment(TSmartFolderItem::kStyleList, 1);
  iconStyleControl_->setTarget(this);
  iconStyleControl_->setAction(SEL(&TSmartFolderViewerController::iconStyleChanged, "iconStyleChanged:"));
  for (NSView *control : {static_cast<NSView *>(scrollView_), static_cast<NSView *>(iconSizeSlider_),
                          static_cast<NSView *>(iconStyleControl_)})
    root->addSubview(control);
  // The view is set before the layout, because layoutForSize() does nothing until a view is
  // loaded.
  setView(root);
  root->release();
  layoutForSize(root->frame().size);
}

// Places the controls in the bottom strip and gives the rest to the results. At 400 by 300 the
// scroll view is 400 by 268 and the slider starts at 292. In a narrow popover the slider stops at
// 116, which is 8 beyond the end of the style control.
void TSmartFolderViewerController::layoutForSize(CGSize size) {
  if (!isViewLoaded()) return;
  view()->setFrameSize(size);
  scrollView_->setFrame(NSMakeRect(0, kControlStrip, size.width, std::max<CGFloat>(0, size.height - kControlStrip)));
  iconStyleControl_->setFrame(NSMakeRect(8, 4, 100, 24));
  iconSizeSlider_->setFrame(NSMakeRect(std::max<CGFloat>(116, size.width - 108), 5, 100, 22));
}

// Needs the view loaded, since it works on the grid that loadView() makes.
void TSmartFolderViewerController::awakeFromNib() {
  fileGridView_->setCellMargin(12);
  fileGridView_->setDelegate(this);
  if (smartFolder_) {
    const int32_t matches = convertedShowMatches(smartFolder_->GetShowMatches());
    // The converted count goes back into the folder, so the older form is gone after the first
    // showing.
    smartFolder_->SetShowMatches(matches);
    fileGridView_->setMaximumCellsPerCategory(matches);
  }
  // Adding the categories before any result fixes their order to that of the type list, whatever
  // order the files arrive in. Types that share a title add it once: contacts and vCards both give
  // "Contacts".
  for (const std::string &type : categoryTypes()) {
    NSString *name = stringForCategory(NSStringFromStdString(type));
    if (name && !fileGridView_->isCategoryDefined(name)) fileGridView_->addCategory(name);
  }
  fileGridView_->setStyleForAppearance(PopoverAppearance());
  fileGridView_->setTextFont(NSFont::systemFontOfSize(fileGridView_->fontSizeForIconSize()));
  NSPopoverScroller::install(scrollView_);
  scrollView_->setWantsLayer(true);
  if (smartFolder_) smartFolder_->SetViewer(this);
}

bool TSmartFolderViewerController::isListBrowser() const {
  return smartFolder_ && smartFolder_->GetStyle() == TSmartFolderItem::kStyleList;
}

// Shows the popover with the spinner and starts the search. It does nothing without a folder or a
// canvas, or while a popover of this controller exists.
void TSmartFolderViewerController::run() {
  NSView *canvasView = TSpriteCanvas::SharedView();
  if (!smartFolder_ || !canvasView || popover_) return;
  // Asking for the view loads it now; the slider and the style control are set further down, long
  // before the results are shown.
  view();
  loading_ = new TLoadingProgressViewController(smartFolder_->GetSearchPlaceName());
  loading_->view();
  popover_ = new NSPopover();
  popover_->setDelegate(this);
  popover_->setAnimates(!(Prefs() && Prefs()->GetBooleanValue("disableDockAnimations")));
  popover_->setAppearance(PopoverAppearance());
  popover_->setBehavior(NSPopoverBehaviorTransient);
  // The spinner's controller fills the popover first; reload() puts this controller in its place
  // once there is something to show.
  popover_->setContentViewController(loading_);
  TDockProtocol *dock = smartFolder_->GetDock();
  // An item without a dock is treated as one in a dock of orientation 3.
  const int edge = Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3);
  popover_->showRelativeToRect(smartFolder_->ConvertRectToCanvas(smartFolder_->GetTrackingFrame()), canvasView,
                               NSRectEdge(edge));
  iconSizeSlider_->setDoubleValue(smartFolder_->GetIconSize());
  for (NSInteger segment = 0; segment < iconStyleControl_->segmentCount(); ++segment)
    if (iconStyleControl_->tagForSegment(segment) == smartFolder_->GetStyle()) iconStyleControl_->setSelectedSegment(segment);
  if (queryStarted_) return;
  queryStarted_ = true;
  wake_->viewer = this;
  const std::vector<std::string> command = smartFolder_->GetSearchCommand();
  queryProcess_ = UNIXUtilities::ProcessOpenStream(command);
  queryPid_ = queryProcess_.pid;
  queryRunning_ = true;
  // The thread starts last because it reads the process, its id and the running flag from the
  // start.
  queryThread_ = std::thread([this] { processQuery(); });
  // Alive until the first reload, whatever happens to the popover meanwhile.
  retain();
  // Notes that the reference is still owed. The first reload and the closing of the popover both
  // give it back, and whichever comes first clears the flag, so it is released once.
  retainedForRun_ = true;
}

// The body of the worker thread. It reads until the command's output ends, the search is cancelled
// or the limit is reached, then collects the exit status. It touches no view: results reach the
// main thread through the queue and postImport().
void TSmartFolderViewerController::processQuery() {
  NSAutoreleasePool pool;
  std::string path;
  // Records end with a zero byte, which a path cannot contain, so names with line breaks arrive
  // whole.
  while (!queryCancelled_ && importTotal_ < kMaximumResults &&
         UNIXUtilities::ProcessReadStreamRecord(queryProcess_, '\0', path)) {
    // A pool for each record: the outer one empties only when the thread ends, and a long search
    // would pile up its temporary strings until then.
    NSAutoreleasePool each;
    if (!path.empty()) importFile(NSFileSystemPathString(path));
  }
  // Beyond the results shown, the rest of the search is wasted work.
  if (importTotal_ >= kMaximumResults) endCommand();
  // The status is stored before the running flag falls, because the main thread reads it once it
  // sees the search ended.
  queryStatus_ = waitForCommand();
  queryRunning_ = false;
  // Posted even when nothing was found; without it the main thread would not learn of the end and
  // the spinner would keep turning.
  postImport();
}

// May be called from either thread and more than once. The lock and the reaped flag make sure that
// the id still belongs to the command; once reaped, the system may give it to another process.
void TSmartFolderViewerController::endCommand() {
  std::lock_guard guard(commandLock_);
  if (queryPid_ > 0 && !commandReaped_) kill(queryPid_, SIGTERM);
}

// Waits for the command and returns its status, or -1 when it never started, which searchFailed()
// counts as a failure.
int32_t TSmartFolderViewerController::waitForCommand() {
  if (queryPid_ <= 0) return -1;
  // Waited for without reaping, so that its id stays its own until the lock
  // is held.
  siginfo_t info{};
  // The lock is not held during this wait. Otherwise endCommand() would block on it, the command
  // would not be told to end, and stopQuery() would hang. A wait broken off by a signal is taken
  // up again.
  while (waitid(P_PID, queryPid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard guard(commandLock_);
  commandReaped_ = true;
  return UNIXUtilities::ProcessCloseStream(queryProcess_);
}

// Only a normal exit with code 0 is a success. A command ended by a signal counts as failed too,
// also when endCommand() sent it; reload() asks only when there are no results.
bool TSmartFolderViewerController::searchFailed() const {
  return queryStatus_ < 0 || !WIFEXITED(queryStatus_) || WEXITSTATUS(queryStatus_) != 0;
}

// Many results share one wake-up: while a block is waiting to run, further calls return at once,
// as that block will take the whole queue.
void TSmartFolderViewerController::postImport() {
  if (wake_->pending.exchange(true)) return;
  std::shared_ptr<Wake> wake = wake_;
  NSPerformOnMainThread(
      [wake] {
        // Cleared before the import. A result queued while the import runs then posts a new block
        // instead of being left behind.
        wake->pending = false;
        if (wake->viewer) wake->viewer->importQueryResults();
      },
      false);
}

// Runs on the worker thread. A path that no longer exists is dropped and does not count towards
// the limit.
void TSmartFolderViewerController::importFile(NSString *path) {
  if (!path || !NSStringFileObjectUtilities::isFound(path)) return;
  const std::string type = MDItemContentTypeOfPath(path->UTF8String());
  const std::vector<std::string> &types = categoryTypes();
  // A file whose type conforms to nothing in the list stays in the last category.
  size_t category = types.size() - 1;  // an item
  CFStringRef typeName = CFStringCreateWithCString(nullptr, type.c_str(), kCFStringEncodingUTF8);
  for (size_t i = 0; i < types.size(); ++i) {
    CFStringRef candidate = CFStringCreateWithCString(nullptr, types[i].c_str(), kCFStringEncodingUTF8);
    const bool conforms = UTTypeConformsTo(typeName, candidate);
    CFRelease(candidate);
    if (conforms) {
      category = i;
      break;
    }
  }
  CFRelease(typeName);
  // Finding the type may take a while, and the search may have been cancelled in the meantime.
  if (queryCancelled_) return;
  {
    // The lock covers no more than the push, so the main thread does not wait while a file's type
    // is looked up.
    std::lock_guard guard(queueLock_);
    queue_.push_back({path->fileSystemRepresentation(), category});
  }
  // Counts the whole search and is compared with the limit. importCount_ is another number: the
  // cells made since the last reload.
  ++importTotal_;
  postImport();
}

// Main thread only, as it adds cells to the grid. Returns how many it made; they are not arranged
// until reload() runs.
int TSmartFolderViewerController::makeQueuedCells() {
  std::vector<Result> results;
  {
    std::lock_guard guard(queueLock_);
    // Swapping empties the queue in one step, and the cells are made after the lock is let go, so
    // the worker can go on adding.
    results.swap(queue_);
  }
  const std::vector<std::string> &types = categoryTypes();
  for (const Result &result : results) {
    TSmartFileGridCell *cell =
        TSmartFileGridCell::Create(NSFileSystemPathString(result.path));
    fileGridView_->addCell(cell, stringForCategory(NSStringFromStdString(types[result.category])));
    cell->Release();
  }
  importCount_ += int(results.size());
  return int(results.size());
}

// Makes cells from the queue and decides whether to show them now or later. It is called by the
// worker's wake-ups and by the reload timer, and does nothing once the search is finished.
void TSmartFolderViewerController::importQueryResults() {
  if (queryFinished_) return;
  // Read first: once the thread has ended, the queue holds all it found.
  const bool ended = queryStarted_ && !queryRunning_;
  const int made = makeQueuedCells();
  const int64_t now = TickCount();
  if (made > 0 && importTime_ == 0) importTime_ = now;
  // This field has three states: 0 before any result, the tick of the first results while they
  // wait, and -1 once they have been shown.
  if (made > 0 && initialReloadDelay_ == 0) initialReloadDelay_ = now;
  // The first results show 8 ticks after they came, later ones at most
  // every 30 ticks.
  const int64_t dueTick = initialReloadDelay_ >= 0 ? initialReloadDelay_ + 9 : importTime_ + 31;
  const bool due = importCount_ > 0 && (ended || now >= dueTick);
  if (due) {
    // An armed timer would only repeat the reload that is done here.
    cancelReload();
    reload();
    importTime_ = now;
    // Reset after reload(), which rebuilds the grid only while this count is above 0.
    importCount_ = 0;
    initialReloadDelay_ = -1;
  } else if (importCount_ > 0) {
    armReload(dueTick);
  }
  // Also reached with no results at all, which is how an empty search comes to its notice.
  if (ended) finishQuery();
}

// Arms one timer for the due tick; one already armed keeps its time. For tick 640 at 10.6 s on the
// clock the delay is 640 / 60 - 10.6, about 0.067 s. A tick already past gives a delay of
// practically nothing.
void TSmartFolderViewerController::armReload(int64_t dueTick) {
  if (reloadTimer_) return;
  // A hair late rather than early: the tick must have come when it fires.
  const double delay = std::max(0.0, double(dueTick) / 60 - CFClockGetMonotonicTime()) + 1e-6;
  reloadTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(delay, false, [this](NSTimer *) {
    // The timer goes before the import, which may arm the next one.
    reloadTimer_->release();
    // Cleared first because armReload() refuses to arm while a timer is set.
    reloadTimer_ = nullptr;
    importQueryResults();
  });
  // A reference of its own, given back either by the block or by cancelReload().
  reloadTimer_->retain();
}

// The timer's block holds a plain pointer to this object, so a pending timer has to be invalidated
// before the viewer goes. Without a timer this does nothing.
void TSmartFolderViewerController::cancelReload() {
  if (!reloadTimer_) return;
  reloadTimer_->invalidate();
  reloadTimer_->release();
  reloadTimer_ = nullptr;
}

void TSmartFolderViewerController::finishQuery() {
  retain();  // the last reload may close the popover
  // Set before the reload, which takes an empty grid for "no results" only when the search is
  // finished.
  queryFinished_ = true;
  importTime_ = 0;
  reload();
  fileGridView_->redrawCells();
  stopQuery();
  cancelReload();
  wake_->viewer = nullptr;
  if (smartFolder_) smartFolder_->SetNeedsDisplay();
  release();
}

// Blocks until the worker has ended. It can be called again at any time: a thread already joined
// is skipped and a command already reaped gets no signal.
void TSmartFolderViewerController::stopQuery() {
  queryCancelled_ = true;
  // The command ends first: the thread waits for it.
  endCommand();
  if (queryThread_.joinable()) queryThread_.join();
  queryRunning_ = false;
}

// The first call decides what becomes of the spinner: results take its place, or an empty finished
// search closes the popover. Later calls only rebuild the grid, and only when cells were added
// since the last time.
void TSmartFolderViewerController::reload() {
  ++reloadCount_;
  if (!showingResults_) {
    TResponder::PostNotification(ShortString("TDock.hideAllMagnification"));
    if (queryFinished_ && fileGridView_->countOfCategories(false) == 0) {
      // A search that could not be done found nothing, but is not told so.
      const bool failed = searchFailed();
      if (failed)
        diagnostics::WarningFormat("the search command failed (status %d)", int(queryStatus_));
      else
        diagnostics::Output("no results found.");
      if (popover_) popover_->close();
      Globals::Beep();
      // Said at the item the user clicked, where the popover stood.
      NSString *notice = CocoaUtilities::NSLocalizedString(failed ? NSSTR("The search failed") : NSSTR("No results"));
      // Only a TDock can show the notice; with no dock, or one of another class, the beep is all
      // there is.
      if (auto *dock = smartFolder_ ? dynamic_cast<TDock *>(smartFolder_->GetDock()) : nullptr)
        dock->ShowNoticeAtItem(NSStringToStdString(notice), smartFolder_);
    } else {
      // Set before updateStyle(), which resizes the popover only when this flag is true.
      showingResults_ = true;
      if (popover_) popover_->setContentViewController(this);
      updateStyle();
    }
    if (retainedForRun_) {
      retainedForRun_ = false;
      // Not released at once: this may be the last reference, and the method and its callers still
      // use the object.
      autorelease();
    }
  }
  if (importCount_ > 0) {
    fileGridView_->reload();
    // At least one column, even when no grid has been computed yet.
    fileGridView_->arrangeCells(std::max<int32_t>(1, int32_t(gridSize_.width)));
  }
}

// Works out the cell size, the grid and the popover's size from the folder's style and icon size.
// It does not arrange the cells; the callers do so afterwards with the new gridSize_.
void TSmartFolderViewerController::updateStyle() {
  if (!smartFolder_) return;
  const CFIndex cells = fileGridView_->countOfCategories(true) + 1;
  const CGFloat icon = smartFolder_->GetIconSize();
  fileGridView_->setIconAndCellSize(CGSizeMake(icon, icon));
  // A list row is 270 wide and 4 taller than its icon, so icons of 48 give rows of 52.
  if (isListBrowser()) fileGridView_->setCellSize(CGSizeMake(270, icon + 4));
  // A style that is neither grid nor list keeps the grid it had.
  CGSize grid = gridSize_;
  if (smartFolder_->GetStyle() == TSmartFolderItem::kStyleGrid) {
    grid = TGridView::equalGridSizeForCells(cells, true);
    CGUtilities::CGShow(grid);  // the grid it chose, as one line of the program's output
    // At most 800 by 600, then at least three columns and one row, so that a single result does
    // not make a sliver of a popover.
    grid = fileGridView_->constrainGridForSize(grid, CGSizeMake(800, 600));
    grid.height = std::max<CGFloat>(1, grid.height);
    grid.width = std::max<CGFloat>(3, grid.width);
    fileGridView_->setTextAlignment(0);
  } else if (isListBrowser()) {
    // One column; no taller than the grid's greatest height.
    grid = fileGridView_->constrainGridForSize(CGSizeMake(1, std::max<CFIndex>(1, cells)), CGSizeMake(800, 600));
    grid.width = 1;
    grid.height = std::max<CGFloat>(1, grid.height);
    fileGridView_->setTextAlignment(1);
    fileGridView_->setCellMargin(2);
  }
  gridSize_ = grid;
  // From cells to points: a grid of 300 by 200 gives a popover of 360 by 232, the 32 being the
  // control strip.
  CGSize size = fileGridView_->sizeForGrid(grid);
  size.width += 60;
  size.height += kControlStrip;
  // At once: the popover takes its new size without an animation.
  layoutForSize(size);
  if (popover_ && showingResults_) popover_->setContentSize(size);
}

void TSmartFolderViewerController::iconSizeChanged(NSObject *) {
  if (!smartFolder_) return;
  // The slider moves in fractions and the folder keeps whole sizes: 47.9 becomes 47.
  smartFolder_->SetIconSize(int32_t(iconSizeSlider_->doubleValue()));
  updateStyle();
  fileGridView_->reload();
  fileGridView_->arrangeCells(std::max<int32_t>(1, int32_t(gridSize_.width)));
}

void TSmartFolderViewerController::iconStyleChanged(NSObject *) {
  if (!smartFolder_) return;
  const NSInteger segment = iconStyleControl_->selectedSegment();
  // With no segment selected the index is negative and the folder keeps its style.
  if (segment >= 0) smartFolder_->SetStyle(int32_t(iconStyleControl_->tagForSegment(segment)));
  updateStyle();
  fileGridView_->reload();
  fileGridView_->arrangeCells(std::max<int32_t>(1, int32_t(gridSize_.width)));
}

// A transient popover closes when the user clicks elsewhere, and the preview panel is elsewhere.
// While the panel is up the popover therefore closes only when told to; the matching end call
// makes it transient again.
bool TSmartFolderViewerController::gridViewBeginPreviewPanelControl(TGridView *, NSObject *) {
  if (popover_) popover_->setBehavior(NSPopoverBehaviorApplicationDefined);
  return true;
}

bool TSmartFolderViewerController::gridViewEndPreviewPanelControl(TGridView *, NSObject *) {
  if (popover_) popover_->setBehavior(NSPopoverBehaviorTransient);
  return true;
}

// Ends everything that could still reach the view: preview tasks, the reload timer, posted
// wake-ups and the worker. It also gives back the reference run() took if no reload has done so
// yet.
void TSmartFolderViewerController::popoverWillClose(NSNotification *) {
  queryCancelled_ = true;
  TFileGridView::cancelPreviewTasks();
  cancelReload();
  wake_->viewer = nullptr;
  stopQuery();
  if (retainedForRun_) {
    retainedForRun_ = false;
    autorelease();
  }
}

void TSmartFolderViewerController::popoverDidClose(NSNotification *) {
  if (!popover_) return;
  popover_->setDelegate(nullptr);
  // The popover is still in the middle of sending this message, so it is released later and not
  // here.
  popover_->autorelease();
  popover_ = nullptr;
}

// ---- The criteria popover -----------------------------------------------------------------------------------

namespace tsmartfolderviewer {

// Seven rows of 32 and two margins of 14 make the form 252 high.
constexpr CGFloat kInfoWidth = 340, kInfoMargin = 14, kInfoRow = 32, kInfoLabelWidth = 110, kInfoLabelGap = 6;

struct Tagged {
  const char *title;
  NSInteger tag;
};

// The entries go in through the menu, so the button has to be synchronized before it shows them.
// The list may be empty, as for the locations, which are added afterwards. The caller owns the
// button.
NSPopUpButton *TaggedPopUp(std::initializer_list<Tagged> items, NSObject *target, const SEL &action) {
  auto *button = new NSPopUpButton();
  for (const Tagged &item : items)
    button->menu()
        ->addItemWithTitle(NSString::stringWithUTF8String(item.title), SEL(), NSString::string())
        ->setTag(item.tag);
  button->synchronizeTitlesAndSelectedItem();
  button->setTarget(target);
  button->setAction(action);
  return button;
}

// No selection reads as 0, the same as the entry with tag 0.
NSInteger SelectedTag(NSPopUpButton *button) { return button->selectedItem() ? button->selectedItem()->tag() : 0; }

// Both must differ from every location number, which count up from 0 in the same menu. The first
// is a command and does not stay selected; the second marks the entry of the folder that was
// chosen.
constexpr NSInteger kChooseFolderTag = 9, kChosenFolderTag = 100;

}  // namespace tsmartfolderviewer

TSmartFolderInfoController::TSmartFolderInfoController(TSmartFolderItem *folder) : folder_(folder) {}

TSmartFolderInfoController::~TSmartFolderInfoController() {
  // The view may hold the fields longer than this controller lives, and they must not call it
  // after that.
  for (NSTextField *field : {nameField_, searchField_, modifiedIntervalsField_})
    if (field) field->setDelegate(nullptr);
  ReleaseView(nameField_);
  ReleaseView(searchField_);
  ReleaseView(whereButton_);
  ReleaseView(kindButton_);
  ReleaseView(extensionsTokenField_);
  ReleaseView(matchesButton_);
  ReleaseView(modifiedTimeButton_);
  ReleaseView(modifiedIntervalsField_);
}

void TSmartFolderInfoController::loadView() {
  const double height = 7 * kInfoRow + 2 * kInfoMargin;
  NSView *root = new NSView(NSMakeRect(0, 0, kInfoWidth, height));
  // The label column widens to the longest label at the labels' font.
  const CGFloat labelWidth =
      std::max(kInfoLabelWidth, NSFormRows::LabelColumn({"Name:", "Search for:", "Where:", "Kind:", "Extensions:",
                                                         "Changed in the last:", "Results per kind:"},
                                                        kInfoLabelGap));
  // A row of 24 and a spacing of 8 add up to the 32 the height was computed with.
  NSFormRows rows(root, height - kInfoMargin - 2,
                  {.left = kInfoMargin, .width = kInfoWidth - 2 * kInfoMargin, .labelWidth = labelWidth,
                   .labelGap = kInfoLabelGap, .rowHeight = 24, .spacing = kInfoRow - 24});
  // The controller keeps a reference of its own to each control.
  nameField_ = new NSTextField();
  nameField_->setDelegate(this);
  rows.row("Name:", NSFormRows::Kept(nameField_));
  searchField_ = new NSTextField();
  searchField_->setDelegate(this);
  searchField_->setPlaceholderString(NSSTR("Words in the name"));
  rows.row("Search for:", NSFormRows::Kept(searchField_));
  whereButton_ = TaggedPopUp({}, this, SEL(&TSmartFolderInfoController::changedLocation, "changedLocation:"));
  // Location numbers run from 0 without a gap; the first one without a name ends the menu.
  for (int32_t location = 0; NSString *name = TSmartFolderItem::GetLocationName(location); ++location)
    whereButton_->menu()->addItemWithTitle(name, SEL(), NSString::string())->setTag(location);
  whereButton_->menu()->addItemWithTitle(NSSTR("Choose Folder..."), SEL(), NSString::string())->setTag(kChooseFolderTag);
  whereButton_->synchronizeTitlesAndSelectedItem();
  rows.row("Where:", NSFormRows::Kept(whereButton_));
  kindButton_ = TaggedPopUp({{"Any Kind", 0}, {"Applications", 1}, {"Disks", 2}, {"Documents", 3}, {"Folders", 4},
                             {"Images", 5}, {"Music", 6}, {"PDF Documents", 7}, {"Movies", 8}},
                            this, SEL(&TSmartFolderInfoController::changedKind, "changedKind:"));
  rows.row("Kind:", NSFormRows::Kept(kindButton_));
  extensionsTokenField_ = new NSTokenField();
  // "txt png" is two extensions, as "txt, png" is.
  extensionsTokenField_->setTokenizingCharacterSet(NSCharacterSet::characterSetWithCharactersInString(NSSTR(", \t;")));
  // The token field reports through its action, where the plain fields use the delegate.
  extensionsTokenField_->setTarget(this);
  extensionsTokenField_->setAction(SEL(&TSmartFolderInfoController::controlTextDidChange, "controlTextDidChange:"));
  rows.row("Extensions:", NSFormRows::Kept(extensionsTokenField_));
  modifiedIntervalsField_ = new NSTextField();
  modifiedIntervalsField_->setDelegate(this);
  rows.cell("Changed in the last:", NSFormRows::Kept(modifiedIntervalsField_), 0, labelWidth + 50);
  modifiedTimeButton_ = TaggedPopUp({{"(any time)", 0}, {"Days", 1}, {"Weeks", 2}, {"Months", 3}, {"Years", 4}}, this,
                                    SEL(&TSmartFolderInfoController::modificationDateUnitChanged,
                                        "modificationDateUnitChanged:"));
  rows.add(NSFormRows::Kept(modifiedTimeButton_), rows.frame(labelWidth + 56));
  rows.next();
  // The tags are the counts themselves, with 0 for all. There is no action, as the choice is read
  // when the popover closes.
  matchesButton_ = TaggedPopUp({{"All", 0}, {"5", 5}, {"10", 10}, {"15", 15}, {"20", 20}, {"25", 25}, {"50", 50},
                                {"100", 100}},
                               nullptr, SEL());
  rows.row("Results per kind:", NSFormRows::Kept(matchesButton_), 90);
  setView(root);
  root->release();
}

// Fills the controls from the folder; with the folder gone they stay as they were made.
void TSmartFolderInfoController::awakeFromNib() {
  TSmartFolderItem *folder = folder_.Get();
  if (!folder) return;
  nameField_->setStringValue(folder->GetDisplayName());
  searchField_->setStringValue(folder->GetQuery() ? folder->GetQuery() : NSString::string());
  // A chosen folder has no entry in the menu yet. The update() at the end adds and selects it.
  whereButton_->selectItemWithTag(folder->GetLocation());
  kindButton_->selectItemWithTag(folder->GetKind());
  modifiedTimeButton_->selectItemWithTag(folder->GetModificationDateUnit());
  // A value of the older form (a new smart folder's 6) shows as the count it stands for.
  matchesButton_->selectItemWithTag(TSmartFolderViewerController::convertedShowMatches(folder->GetShowMatches()));
  // A value of 0 shows as an empty field, and an empty field reads back as 0 at closing.
  modifiedIntervalsField_->setStringValue(
      folder->GetModificationDateValue() != 0
          ? NSStringFromStdString(std::to_string(folder->GetModificationDateValue()))
          : NSString::string());
  extensionsTokenField_->setTokens(folder->GetExtensions());
  update();
}

// Brings the controls in line with each other after a change. A kind and a list of extensions
// exclude each other: extensions set the kind back to "Any Kind", and any other kind disables the
// extensions field.
void TSmartFolderInfoController::update() {
  TSmartFolderItem *folder = folder_.Get();
  if (!folder) return;
  NSArray *tokens = extensionsTokenField_->tokens();
  if (tokens && tokens->count() > 0) kindButton_->selectItemWithTag(0);
  extensionsTokenField_->setEnabled(SelectedTag(kindButton_) == 0);
  // The chosen folder is an entry of its own while there is one.
  NSMenu *menu = whereButton_->menu();
  const NSInteger chosen = menu->indexOfItemWithTag(kChosenFolderTag);
  if (folder->GetSearchDirectory()) {
    NSString *title = folder->GetSearchDirectory()->stringByAbbreviatingWithTildeInPath();
    if (chosen < 0)
      menu->addItemWithTitle(title, SEL(), NSString::string())->setTag(kChosenFolderTag);
    else
      menu->itemAtIndex(chosen)->setTitle(title);
    whereButton_->synchronizeTitlesAndSelectedItem();
    whereButton_->selectItemWithTag(kChosenFolderTag);
  } else if (chosen >= 0) {
    // Read before the entry is removed, as the selection may go with it. If the chosen folder was
    // selected, the first location takes its place; another selection is kept.
    const NSInteger selected = SelectedTag(whereButton_);
    menu->removeItemAtIndex(chosen);
    whereButton_->synchronizeTitlesAndSelectedItem();
    whereButton_->selectItemWithTag(selected == kChosenFolderTag ? 0 : selected);
  }
}

void TSmartFolderInfoController::changedLocation(NSObject *) {
  TSmartFolderItem *folder = folder_.Get();
  if (!folder) return;
  const NSInteger tag = SelectedTag(whereButton_);
  if (tag == kChosenFolderTag) return;  // the chosen folder again
  if (tag != kChooseFolderTag) {
    // An ordinary location drops the chosen folder. update() then removes its entry and keeps the
    // location just picked.
    folder->SetSearchDirectory(nullptr);
    update();
    return;
  }
  TSpriteCanvas *canvas = TSpriteCanvas::SharedCanvas();
  // The canvas takes no input while the panel runs, so the docks cannot be used behind it. Both
  // outcomes lead to the line that turns input on again.
  if (canvas) canvas->SetInputEnabled(false);
  NSOpenPanel *panel = NSOpenPanel::openPanel();
  panel->setTitle(NSSTR("Choose Folder"));
  panel->setCanChooseFiles(false);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  if (panel->runModal() == NSModalResponseOK && panel->URL()) {
    folder->SetSearchDirectory(panel->URL()->path());
  } else {
    // Cancelling also drops a folder chosen earlier. The selection moves to the first location,
    // since "Choose Folder..." would otherwise stay selected and its tag be stored as the
    // location.
    folder->SetSearchDirectory(nullptr);
    whereButton_->selectItemWithTag(0);
  }
  update();
  if (canvas) canvas->SetInputEnabled(true);
}

void TSmartFolderInfoController::changedKind(NSObject *) {
  // The extensions go before update() runs; while any are left it would set the kind straight back
  // to "Any Kind".
  if (SelectedTag(kindButton_) != 0) extensionsTokenField_->setTokens(NSArray::array());
  update();
}

void TSmartFolderInfoController::controlTextDidChange(NSObject *) {
  kindButton_->selectItemWithTag(0);
  update();
}

// Picking a unit starts the count at 1, whatever stood there; "(any time)" empties it.
void TSmartFolderInfoController::modificationDateUnitChanged(NSObject *) {
  modifiedIntervalsField_->setStringValue(SelectedTag(modifiedTimeButton_) != 0 ? NSSTR("1") : NSString::string());
}

// Return closes the popover, and closing is what stores the criteria. Any other command returns
// false and is left to the field.
bool TSmartFolderInfoController::controlDoCommandBySelector(NSTextField *, const char *command) {
  if (std::string(command) != "insertNewline:" || !popoverController_) return false;
  popoverController_->performClose(nullptr);
  return true;
}

void TSmartFolderInfoController::popoverDidClose(NSNotification *) { popoverController_ = nullptr; }

// Stores the criteria in the folder. The chosen search folder is not among them, as
// changedLocation() sets it at once. If the folder was deleted meanwhile nothing is written,
// though the docks are still marked as modified.
void TSmartFolderInfoController::popoverWillClose(NSNotification *) {
  Globals::DockModified();
  TSmartFolderItem *folder = folder_.Get();
  if (!folder) return;
  folder->SetQuery(searchField_->stringValue());
  folder->SetName(nameField_->stringValue());
  folder->SetLocation(int32_t(SelectedTag(whereButton_)));
  folder->SetKind(int32_t(SelectedTag(kindButton_)));
  folder->SetModificationDateUnit(int32_t(SelectedTag(modifiedTimeButton_)));
  folder->SetModificationDateValue(int32_t(modifiedIntervalsField_->integerValue()));
  folder->SetExtensions(extensionsTokenField_->tokens());
  folder->SetShowMatches(int32_t(SelectedTag(matchesButton_)));
}
