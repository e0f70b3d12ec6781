// The popovers of a smart folder item. The result popover runs the item's
// search command, turns each path it prints into a cell under a category
// ("Documents", "Images", ...) and shows the grid while results arrive,
// first behind a spinner. The criteria popover edits the item's name,
// words, place, kind, extensions, date condition and results per category.
//
// Threads: one query thread per result popover reads the command's paths
// (each ends in a NUL byte), skips paths that are gone, finds each one's
// category, queues it and wakes the main thread, one wake-up pending at a
// time; the main thread makes the cells from the queue and reloads the grid
// now and then, with a timer only while a reload is due later. Nothing runs
// while the search is silent. Only the main thread touches the grid. The
// query thread also waits for the command to end, so the main thread never
// does; closing the popover ends the command first, so the thread's wait is
// short.
#pragma once

#include <AppKit/NSPopover.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSViewController.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NSPopoverController.h"
#include "UFileGridView.h"
#include "UNIXUtilities.h"

class NSPopUpButton;
class NSProgressIndicator;
class NSScrollView;
class NSSearchField;
class NSSegmentedControl;
class NSSlider;
class NSTextField;
class NSTimer;
class NSTokenField;
class TSmartFolderItem;
// Reach the popovers' controls and the result popover's query state for
// their tests (defined with them).
class TSmartFolderViewerControllerTestAccess;
class TSmartFolderInfoControllerTestAccess;

// A result: a file cell named by the file's display name in the metadata.
class TSmartFileGridCell : public TFileGridCell {
  TOBJECT_CLASS(TSmartFileGridCell, TFileGridCell)
 public:
  static TSmartFileGridCell *Create(NSString *path) { return CreateForPath<TSmartFileGridCell>(path); }
  NSString *GetDisplayName() override;
  // A drag out of the results leaves the popover open.
  void WillDrag() override;
};

// What shows until the first results: a spinner over the words "Searching…"
// and the place searched, as the criteria name it.
class TLoadingProgressViewController : public NSViewController {
 public:
  explicit TLoadingProgressViewController(NSString *place);
  NSProgressIndicator *progressIndicator() { view(); return progressIndicator_; }
  NSTextField *titleField() { view(); return titleField_; }
  NSTextField *placeField() { view(); return placeField_; }

 protected:
  ~TLoadingProgressViewController() override;
  void loadView() override;
  void viewDidLoad() override;

 private:
  NSString *place_;  // retained
  NSProgressIndicator *progressIndicator_ = nullptr;
  NSTextField *titleField_ = nullptr;
  NSTextField *placeField_ = nullptr;
};

class TSmartFolderViewerController : public NSViewController, public NSPopoverDelegate, public TGridViewDelegate {
 public:
  // initWithSmartFolder: the item is not retained; the viewer tells it when
  // it shows and when it goes.
  explicit TSmartFolderViewerController(TSmartFolderItem *smartFolder);
  // The item leaves while the popover shows.
  void forgetSmartFolder() { smartFolder_ = nullptr; }

  // Shows the popover and starts the search (once).
  void run();
  // The category name of a content type; nil for a type not listed.
  static NSString *stringForCategory(NSString *type);
  // The content types results are sorted into, in their order.
  static const std::vector<std::string> &categoryTypes();
  bool isListBrowser() const;
  void updateStyle();
  void reload();
  void importQueryResults();

  void iconSizeChanged(NSObject *sender);
  void iconStyleChanged(NSObject *sender);
  bool gridViewBeginPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  bool gridViewEndPreviewPanelControl(TGridView *gridView, NSObject *panel) override;
  void popoverWillClose(NSNotification *notification) override;
  void popoverDidClose(NSNotification *notification) override;

  // A per-category limit of an older form becomes its count (the criteria
  // show it so too).
  static int32_t convertedShowMatches(int32_t value);

 protected:
  ~TSmartFolderViewerController() override;
  void loadView() override;
  void viewDidLoad() override { awakeFromNib(); }

 private:
  friend class TSmartFolderViewerControllerTestAccess;

  static constexpr int kMaximumResults = 10000;
  // Imports the path as the query thread would, on the calling thread.
  void importFile(NSString *path);

  struct Result {
    std::string path;
    size_t category;  // into categoryTypes()
  };
  // What the query thread and the wake-ups it posts share with the viewer;
  // the viewer is cleared once it stops listening.
  struct Wake {
    std::atomic<bool> pending{false};
    TSmartFolderViewerController *viewer = nullptr;  // main thread
  };
  void awakeFromNib();
  void processQuery();
  // Wakes the main thread to take in the queue (from any thread).
  void postImport();
  // Waits with a timer until the next reload is due.
  void armReload(int64_t dueTick);
  void cancelReload();
  // Makes the queued results' cells; answers how many.
  int makeQueuedCells();
  // Asks the command to end, unless it has already been reaped (its id
  // may then name another process).
  void endCommand();
  // On the query thread: waits for the command to end and reaps it; its
  // status as waitpid gives it, -1 when it never started.
  int32_t waitForCommand();
  // Whether the command that ended did not do its search.
  bool searchFailed() const;
  // Ends the command and the thread.
  void stopQuery();
  void finishQuery();
  void layoutForSize(CGSize size);

  TSmartFolderItem *smartFolder_;  // not retained
  TFileGridView *fileGridView_ = nullptr;
  NSScrollView *scrollView_ = nullptr;
  NSSlider *iconSizeSlider_ = nullptr;
  NSSegmentedControl *iconStyleControl_ = nullptr;
  NSPopover *popover_ = nullptr;                      // owned
  TLoadingProgressViewController *loading_ = nullptr;  // owned
  CGSize gridSize_{1, 1};
  UNIXUtilities::ProcessStream queryProcess_;  // the query thread's once it runs
  pid_t queryPid_ = 0;                         // the command's, kept once it is reaped
  std::mutex commandLock_;
  bool commandReaped_ = false;                 // under commandLock_
  int32_t queryStatus_ = 0;                    // the command's end; read once the thread ended
  std::thread queryThread_;
  std::atomic<bool> queryCancelled_{false};
  std::atomic<bool> queryRunning_{false};
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  NSTimer *reloadTimer_ = nullptr;  // retained
  bool queryStarted_ = false;
  bool queryFinished_ = false;
  bool retainedForRun_ = false;
  bool showingResults_ = false;
  std::mutex queueLock_;
  std::vector<Result> queue_;
  std::atomic<int> importTotal_{0};
  int importCount_ = 0;            // cells made since the last reload
  int64_t importTime_ = 0;         // ticks (1/60 s) of the last reload; 0 before the first import
  int64_t initialReloadDelay_ = 0;  // ticks of the first import; -1 once it fired
  int reloadCount_ = 0;
};

class TSmartFolderInfoController : public NSViewController,
                                   public NSPopoverDelegate,
                                   public NSPopoverControllerViewDelegate,
                                   public NSTextFieldDelegate {
 public:
  // initWithFolder: the item is not retained (a weak reference).
  explicit TSmartFolderInfoController(TSmartFolderItem *folder);

  // The popover showing the criteria; Return in a field closes it, which
  // stores them, as a form's default button would.
  void setPopoverController(NSPopoverController *controller) override { popoverController_ = controller; }
  bool controlDoCommandBySelector(NSTextField *field, const char *command) override;
  void popoverDidClose(NSNotification *notification) override;

  void update();
  void changedLocation(NSObject *sender);
  void changedKind(NSObject *sender);
  void modificationDateUnitChanged(NSObject *sender);
  void controlTextDidChange(NSObject *sender);
  void popoverWillClose(NSNotification *notification) override;

 protected:
  ~TSmartFolderInfoController() override;
  void loadView() override;
  void viewDidLoad() override { awakeFromNib(); }

 private:
  friend class TSmartFolderInfoControllerTestAccess;

  void awakeFromNib();
  TWeak<TSmartFolderItem> folder_;
  NSTextField *nameField_ = nullptr;
  NSTextField *searchField_ = nullptr;
  NSPopUpButton *whereButton_ = nullptr;
  NSPopUpButton *kindButton_ = nullptr;
  NSTokenField *extensionsTokenField_ = nullptr;
  NSPopUpButton *matchesButton_ = nullptr;
  NSPopUpButton *modifiedTimeButton_ = nullptr;
  NSTextField *modifiedIntervalsField_ = nullptr;
  NSPopoverController *popoverController_ = nullptr;  // not retained; while the popover shows
};
