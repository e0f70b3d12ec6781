// The file manager as an application item: fixed to the desktop's file
// manager, with a menu of only its scripts and the dock's own entries.
#pragma once

#include "Items/UApplicationItem.h"

class TFinderItem : public TApplicationItem {
  TOBJECT_CLASS(TFinderItem, TApplicationItem)
 public:
  // The desktop's file manager (the application that opens folders); the
  // system's own path where none is known.
  static NSString *FinderPath();
  // The file manager's item bound to its running process (autoreleased); nil
  // as for TApplicationItem::RunningApplication.
  static TFinderItem *RunningApplication(NSRunningApplication *application);
  void Initialize() override;
  NSMenu *AllocateContextualMenu() override;
};

class TContextualFinderMenu : public TContextualApplicationMenu {
 public:
  explicit TContextualFinderMenu(TFinderItem *item);
  void addItems() override;

 protected:
  ~TContextualFinderMenu() override = default;
};
