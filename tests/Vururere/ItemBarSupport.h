#pragma once

// A bar of plain items on the virtual clock, with a data source and delegate
// that record every message, and synthetic drags over the bar.

#include <AppKit/NSDragging.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunLoopSteps.h"
#include "UItemBar.h"

namespace bartest {

inline void Pass() { testsupport::ServeRunLoop(); }
inline void Advance(CFTimeInterval seconds) { testsupport::AdvanceInFrames(seconds); }

// Answers items of the given widths; records what the bar tells it.
class Recorder : public NSItemBarDataSource, public NSItemBarDelegate {
 public:
  std::vector<CGFloat> widths;
  std::vector<std::string> log;
  bool acceptInserts = false;  // itemBarInsertObjectForPasteboardItem
  NSBarItem *itemToAdd = nullptr;  // itemBarAddItemForPasteboardItem

  NSInteger itemBarItemCount(NSItemBar *) override { return NSInteger(widths.size()); }
  NSBarItem *itemBarCreatetem(NSItemBar *, NSInteger index) override {
    if (widths[size_t(index)] <= 0) return nullptr;
    return static_cast<NSBarItem *>((new NSBarItem(widths[size_t(index)]))->autorelease());
  }
  bool itemBarInsertObjectForPasteboardItem(NSItemBar *, NSPasteboardItem *, NSInteger index) override {
    log.push_back("insert-object " + std::to_string(index));
    if (acceptInserts) widths.insert(widths.begin() + index, 30);
    return acceptInserts;
  }
  NSBarItem *itemBarAddItemForPasteboardItem(NSItemBar *, NSPasteboardItem *) override {
    log.push_back("add-item");
    return itemToAdd;
  }
  void itemBarItemsChanged(NSItemBar *) override { log.push_back("changed"); }
  void itemBarItemsArranged(NSItemBar *) override { log.push_back("arranged"); }
  void itemBarWillAddItemToBar(NSItemBar *, NSBarItem *) override { log.push_back("will-add"); }
  void itemBarDidAddItemToBar(NSItemBar *, NSBarItem *) override { log.push_back("did-add"); }
  void itemBarWillMoveItem(NSItemBar *, NSBarItem *, NSInteger index) override {
    log.push_back("will-move " + std::to_string(index));
  }
  int count(const std::string &entry) const { return int(std::count(log.begin(), log.end(), entry)); }
};

// A bar at the origin, height 24, of items of the widths, laid out without
// animation.
class BarFixture : public ::testing::Test {
 protected:
  void SetUp() override { CFClockSetVirtual(true); }
  void TearDown() override {
    // Moves and fades run to their end on this test's clock: a timer left
    // running would wait for a time the next test's clock never reaches.
    Advance(0.5);
    bar->setDelegate(nullptr);
    bar->setDataSource(nullptr);
    bar->release();
    Pass();
    CFClockSetVirtual(false);
  }
  void fill(std::vector<CGFloat> widths, CGFloat duration = 0) {
    recorder.widths = std::move(widths);
    bar->setDataSource(&recorder);
    bar->setDelegate(&recorder);
    bar->setAnimationDuration(duration);
    bar->reloadData();
    recorder.log.clear();
  }
  std::vector<CGFloat> xs() const {
    std::vector<CGFloat> result;
    for (NSInteger i = 0; i < bar->numberOfItems(); ++i) result.push_back(bar->itemAtIndex(i)->frame().origin.x);
    return result;
  }
  // A drag at the bar's x, carrying the board.
  NSDraggingInfo *dragAt(CGFloat x, NSPasteboard *board) {
    auto *info = new NSDraggingInfo(nullptr, NSMakePoint(x, 10), board, NSDragOperationEvery, nullptr);
    return static_cast<NSDraggingInfo *>(info->autorelease());
  }

  NSAutoreleasePool pool;
  NSItemBar *bar = new NSItemBar(NSMakeRect(0, 0, 300, 24));
  Recorder recorder;
};

// A board of this process with one item holding the data under the type.
inline NSPasteboard *BoardWith(NSData *data, NSString *type, bool foreign = false) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::item();
  item->setDataForType(data, type);
  if (foreign) item->markForeign();
  board->writeObjects(NSArray::arrayWithObject(item));
  return board;
}

// A mouse event at a point of the view, in the base coordinates of the view's
// top ancestor (there is no window).
inline NSEvent *Mouse(NSEventType type, NSView *view, NSPoint point, NSEventModifierFlags flags = 0) {
  const NSPoint base = view->convertPointToView(point, nullptr);
  return NSEvent::mouseEventWithType(type, base, flags, 0, 0, nullptr, 0, 1, 1);
}

inline NSPasteboard *TextBoard(const char *text) {
  NSPasteboard *board = NSPasteboard::pasteboardWithUniqueName();
  board->clearContents();
  NSPasteboardItem *item = NSPasteboardItem::item();
  item->setStringForType(NSString::stringWithUTF8String(text), NSPasteboardTypeString);
  board->writeObjects(NSArray::arrayWithObject(item));
  return board;
}

}  // namespace bartest
