#pragma once

// The stand-alone mode's desktop list, with a main window that shows
// nothing: what the program keeps only when it runs with its own window, so
// that the controls that serve the list are offered.

#include "DesktopList.h"
#include "UDesktop.h"

namespace desktoptest {

class StandAloneList {
 public:
  StandAloneList() : list_(new TDesktopList(&window_)) {}
  ~StandAloneList() {
    list_->unload();
    list_->release();
  }
  StandAloneList(const StandAloneList &) = delete;
  StandAloneList &operator=(const StandAloneList &) = delete;
  TDesktopList *list() const { return list_; }

 private:
  struct Window : TDesktopListWindow {
    TDesktopUIDelegate *desktopUIDelegate() override { return nullptr; }
    void reloadBrowser() override {}
    void updateDocument() override {}
    void setDesktop(TDesktop *) override {}
    bool isWelcomeScreenVisible() override { return false; }
    void unload() override {}
  };
  Window window_;
  TDesktopList *list_;
};

}  // namespace desktoptest
