// A dock of the running applications: one application item per application
// that shows windows of its own (not a background process), the file
// manager first, rebuilt whenever an application launches or ends, and with
// "sortProcessDockByName" in name order. Its items draw no running
// indicator: every one of them runs.
#pragma once

#include "Docks/UStaticDock.h"

#include <sys/types.h>

#include <string>

class NSString;

class TProcessDock : public TStaticDock {
  TOBJECT_CLASS(TProcessDock, TStaticDock)
 public:
  void Initialize() override;
  void Reload();
  void HandleWillAddItem(TDockItemProtocol *item) override;

 private:
  static std::string IdentityOf(const char *kind, NSString *path, pid_t pid);
  static std::string ItemIdentity(TObject *item);
};
