#pragma once

// The quick find window: finds files by name in one folder while the user
// types and opens the chosen one. One window at a time; it owns itself and
// ends when it closes. The searches run on a worker (TQuickFindSearch); each
// keystroke's query replaces the last one's rows as its batches arrive.

#include <AppKit/NSTableView.h>
#include <AppKit/NSTextField.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "NSManagedWindowController.h"
#include "TQuickFindSearch.h"

class NSNotification;
class NSString;
class NSTimer;
class TFindResultIcons;
class TQuickFindControllerTestAccess;

class TQuickFindController : public NSManagedWindowController,
                             public NSTableViewDataSource,
                             public NSTableViewDelegate,
                             public NSTextFieldDelegate {
 public:
  // Shows the one window on the folder, making it when there is none, with
  // its last query selected.
  static TQuickFindController *open(const NSString *folder);
  // The window now shown; nullptr when there is none.
  static TQuickFindController *sharedController();

  void setSpotlightSearch(bool flag);
  bool spotlightSearch() const { return spotlightSearch_; }
  // Another folder drops the listing; the next query searches the new one.
  void setSearchDirectory(const NSString *folder);
  const std::string &searchDirectory() const { return searchDirectory_; }
  void updateWindowTitle();
  // Starts the search for the query; an empty one empties the list.
  void findString(const NSString *query);
  // Opens the row's file through the program's document opening and closes
  // the window.
  void selectFileAtRow(NSInteger row);
  // The paths shown, in order.
  std::vector<std::string> results() const;
  // Whether the last query's rows are still coming.
  bool searching() const { return searching_; }

  NSTextField *searchField() const { return searchField_; }
  NSTableView *tableView() const { return tableView_; }

  void desktopLoaded(NSNotification *notification);
  void controlTextDidChange(NSNotification *notification) override;
  bool controlDoCommandBySelector(NSTextField *field, const char *command) override;
  NSInteger numberOfRowsInTableView(NSTableView *tableView) override;
  // The row's result dictionary (TFindResultCell): its name with the query's
  // occurrences in bold, its icon and its path. The rows a window shows first
  // come made (and drawn) by the search's worker; the others are made when
  // they show.
  NSObject *tableViewObjectValueForTableColumnRow(NSTableView *tableView, NSTableColumn *column,
                                                  NSInteger row) override;
  // A click on a row opens it.
  void tableViewSelectionDidChange(NSNotification *notification) override;
  void windowWillClose(NSNotification *notification) override;

 protected:
  explicit TQuickFindController(NSWindow *window);
  ~TQuickFindController() override;

 private:
  friend class TQuickFindControllerTestAccess;
  void awakeFromNib();
  void restartSearch();
  void receive(TQuickFindSearch::Batch &batch);
  // The rows a search makes on its worker, for the table as it is now.
  TQuickFindSearch::RowMaker rowMaker(const std::string &query, size_t &rows) const;
  void updateTable();
  // The rows shown so far dropped, freed by the search's worker.
  void discardRows();
  // A timer that calls the action once, while the controller lives (retained).
  NSTimer *scheduleOnce(double seconds, std::function<void()> action);
  static void stopTimer(NSTimer *&timer);
  // A keystroke's repaint waits for its first rows (or a deadline), so that
  // the typed text and the rows reach the screen in one repaint, and the
  // scroller's knob as the rest of a long list leaves it.
  void holdPaints();
  void releasePaints();
  void selectRow(NSInteger row);

  NSTextField *searchField_ = nullptr;
  NSTableView *tableView_ = nullptr;
  std::string searchDirectory_;
  bool spotlightSearch_ = false;
  std::unique_ptr<TQuickFindSearch> search_;
  uint64_t query_ = 0;         // the number of the query whose rows are shown
  std::string queryText_;      // and its text
  std::string shownText_;      // the text of the query whose rows the table has
  bool queryStarted_ = false;  // its first batch has replaced the old rows
  bool searching_ = false;
  bool replaceRows_ = false;  // the next table update shows a new query's rows
  // Return came before the query typed had shown its rows: its first row
  // opens as they come.
  bool openWhenFound_ = false;
  NSTimer *paintDeadline_ = nullptr;  // retained while the window's repaints are held
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what posted updates still reach
  QuickFind::Rows results_;
  QuickFind::MadeRows madeRows_;  // the result dictionaries of the first rows, as the worker made them
  std::shared_ptr<TFindResultIcons> icons_;  // shared with the worker
};
