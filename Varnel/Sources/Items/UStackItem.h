// The stack item: a named pile of file items drawn as one composed picture.
// A click opens the stacked files in a viewer popover (folders among them
// browse further inside it); a right click opens the stack's settings. Files
// and file items dropped on the stack join it, the last one on top; stacks
// never nest, and other kinds of dock items stay out.
//
// The unit also holds the cells of the viewer's grid: one per stacked item,
// which knows the item it shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Items/UDockItem.h"
#include "Items/UFileItem.h"
#include "UFolderViewer.h"

class NSDictionary;
class NSPasteboardItem;
class TStackViewerController;

// Reaches a stack's archive version and picture for its tests (defined with them).
class TStackItemTestAccess;

// The stacked items as they were when taken, in the stack's order (index 0
// on top), with their paths' bytes made once as each item joined. Whoever
// holds one (a viewer, its listing's worker) keeps it as it was: the stack
// changes a copy of one held elsewhere. So taking it costs the main thread
// nothing however large the stack, and the worker reads the paths as they
// are. Items and paths go on the main thread; the paths may go anywhere.
class TStackSnapshot {
 public:
  TStackSnapshot() : paths_(std::make_shared<std::vector<std::string>>()) {}
  TStackSnapshot(const TStackSnapshot &other);
  TStackSnapshot &operator=(const TStackSnapshot &) = delete;
  ~TStackSnapshot();

  // The stacked file items, nullptr where the item is none.
  const std::vector<TFileItem *> &Items() const { return items_; }
  // Their paths, empty where an item has none.
  std::shared_ptr<const std::vector<std::string>> Paths() const { return paths_; }

 private:
  friend class TStackItem;
  void Insert(size_t at, TDockItem *item);
  void Remove(size_t at);
  void Move(size_t from, size_t to);

  std::vector<TFileItem *> items_;  // retained
  std::shared_ptr<std::vector<std::string>> paths_;
};

class TStackItem : public TDockItem, public IDockItemStack {
  TOBJECT_CLASS(TStackItem, TDockItem)
 public:
  enum : int32_t { kStyleNested = 1 };
  static constexpr int32_t kArchiveVersion = 1;

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  // ---- Contents ----
  // Not retained; index 0 is the top item. Changed only through the calls
  // below, which keep the snapshot along.
  TObjectArray *GetItems() const { return items_; }
  NSString *GetName() const { return name_; }
  void SetName(NSString *name);
  int32_t GetStyle() const { return style_; }
  void SetStyle(int32_t style);
  NSDictionary *GetViewerSettings() const { return viewerSettings_; }
  void SetViewerSettings(NSDictionary *settings);
  // The path of the top item; nil for an empty stack.
  NSString *GetTopItemPath();
  // Moves the first item naming the same file as the path to the top.
  void SetTopItemPath(NSString *path);
  void AddItem(TDockItem *item) override;
  TObjectArray *GetStackedItems() override { return items_; }
  void InsertItem(TDockItem *item, CFIndex index);
  // Takes the item out, updates the picture and posts "Globals.dockModified".
  void RemoveItem(TDockItem *item);
  // Takes out the first stacked file item naming the pasteboard item's file;
  // answers whether one went.
  bool RemoveItem(NSPasteboardItem *item);
  // Stackable items by their stack names (plain comparison), the others
  // after them; equal names keep their order.
  void SortItems();
  // Drops these stacked file items, whose files are gone (a line each);
  // answers whether any were stacked.
  bool RemoveGoneItems(const std::vector<TFileItem *> &gone);
  // The stacked items as they are now, kept so as they come and go.
  std::shared_ptr<const TStackSnapshot> GetSnapshot() const { return snapshot_; }

  // ---- Picture ----
  // Forgets the composed picture and has the dock composite again.
  void Update();
  CGSize GetStackSize();
  void DrawStack(CGContextRef context, CGRect rect);
  // A stacked item's picture changed (its thumbnail arrived): the stack's
  // picture is composed again and an open viewer redraws.
  void HandleStackedItemChanged();
  void HandleStackedPathsChanged() override;

  // ---- Popovers ----
  TStackViewerController *GetViewer() const { return viewer_; }
  void SetViewer(TStackViewerController *viewer) { viewer_ = viewer; }
  void EditInfo() override;

  // ---- The dock item ----
  void HandleContextualClick(CGPoint point, int32_t &ioResult) override;
  void HandleDraw(CGContextRef context) override;
  using TDockItem::HandleDraw;
  void DrawMagnification(CGContextRef context, CGRect rect) override;
  CGImageRef GetDragImage() override;
  uint64_t GetDragOperation() override { return 1; }
  std::string GetTagString() override;
  bool AllowMagnification() override { return stackImage_ != nullptr; }
  bool HandleAcceptDrag(NSPasteboard *pasteboard) override;
  bool HandleReceiveDrag(NSPasteboard *pasteboard) override;
  void HandleSizeChanged() override;
  bool HandleOpen() override;

 private:
  friend class TStackItemTestAccess;

  void DrawPlaceholder(CGContextRef context, CGRect rect);
  // Adds what one pasteboard item brings; answers whether it added an item
  // (or will: a promised file, once it came).
  bool ReceivePasteboardItem(NSPasteboardItem *item);
  // After items were added: the sound, the new order with `top` on top, the
  // picture, the open viewer and the saved dock follow.
  void DidAddItems(TObject *top);
  // The snapshot to change along with the items: copied first when it is
  // held elsewhere.
  TStackSnapshot &ChangingSnapshot();
  // The snapshot made again from the items (after they were replaced or
  // put in a new order).
  void RemakeSnapshot();

  TStackViewerController *viewer_ = nullptr;  // not retained; cleared by the viewer
  NSString *name_ = nullptr;                  // retained
  TObjectArray *items_ = nullptr;             // owned
  std::shared_ptr<TStackSnapshot> snapshot_ = std::make_shared<TStackSnapshot>();  // items_ as it is
  CGImageRef stackImage_ = nullptr;           // owned
  int32_t style_ = kStyleNested;
  int32_t version_ = 0;
  NSDictionary *viewerSettings_ = nullptr;  // retained
};

// A cell of the stack viewer's root: the stacked file item it shows. A drag
// out of it closes the viewer; its menu adds "Remove From Stack".
class TFileStackCell : public TFolderViewerCell {
  TOBJECT_CLASS(TFileStackCell, TFolderViewerCell)
 public:
  // A new cell (owned) of the item's path; the item is retained.
  static TFileStackCell *Create(TFileItem *item, TStackViewerController *viewer);
  template <class T>
  static T *CreateFor(TFileItem *item, TStackViewerController *viewer) {
    T *cell = CreateForPath<T>(item->GetPath());
    cell->item_ = item;
    item->Retain();
    cell->viewer_ = viewer;
    return cell;
  }
  void Deallocate() override;
  TFileItem *GetItem() const { return item_; }
  void WillDrag() override;
  void DrawIcon(CGContextRef context, CGRect rect) override;
  NSMenu *GetContextualMenu() override;

 protected:
  TStackViewerController *GetViewer() const { return viewer_; }

 private:
  TFileItem *item_ = nullptr;                 // retained
  TStackViewerController *viewer_ = nullptr;  // not retained
};

// The cell of a stacked note: a click opens the note editor.
class TNoteStackCell : public TFileStackCell {
  TOBJECT_CLASS(TNoteStackCell, TFileStackCell)
 public:
  void Clicked() override;
};
