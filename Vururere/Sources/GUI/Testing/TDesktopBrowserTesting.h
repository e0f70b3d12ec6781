// For tests and benches alone, no part of the program: the cards a desktop
// list holds.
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
