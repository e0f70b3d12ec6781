// For tests and benches alone, no part of the program: the cards a desktop
// list holds, and how they draw their titles.
#pragma once

#include <vector>

#include "TDesktopBrowserController.h"

class TDesktopTableViewTestAccess {
 public:
  // Every card the table holds, shown or put aside.
  static std::vector<TDesktopCellView *> AllCards(const TDesktopTableView *table) {
    std::vector<TDesktopCellView *> cards(table->aside_);
    for (const auto &entry : table->shown_) cards.push_back(entry.second.cell);
    return cards;
  }
};

// Whether titles are drawn through kept pictures (true unless set; tests
// compare them with titles drawn directly).
void TDesktopCellViewSetKeepsTitlePictures(bool flag);
