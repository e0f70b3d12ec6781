// A dock of the running applications: one application item per application
// that shows windows of its own (not a background process), the file
// manager first, rebuilt whenever applications launch or end (once, on the
// next turn of the run loop, for all those told meanwhile), and with
// "sortProcessDockByName" in name order. Its items draw no running
// indicator: every one of them runs.
#pragma once

#include "Docks/UStaticDock.h"

#include <sys/types.h>

#include <string>

class NSString;
class TTimer;

class TProcessDock : public TStaticDock {
  TOBJECT_CLASS(TProcessDock, TStaticDock)
 public:
  void Initialize() override;
  void Deallocate() override;
  void Reload();
  void HandleWillAddItem(TDockItemProtocol *item) override;

 private:
  void HandleApplicationsChanged();
  void ReloadTimerFired();
  static std::string IdentityOf(const char *kind, NSString *path, pid_t pid);
  static std::string ItemIdentity(TObject *item);

  TTimer *reloadTimer_ = nullptr;  // a reload asked for, on the next turn
};
