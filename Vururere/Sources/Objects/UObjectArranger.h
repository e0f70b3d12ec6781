#pragma once

// Arrangers lay out the objects a container holds and tell where a dragged
// item would go among them. The list arranger stacks them in one column,
// each with a drop zone above and below its middle.

#include <CoreGraphics/CoreGraphics.h>

#include "TArrayUnit.h"
#include "TObjectUnit.h"

class TDesktopObject;
class TDesktopObjectProtocol;

class TObjectArranger : public TObject {
  TOBJECT_CLASS(TObjectArranger, TObject)
 public:
  using TObject::Create;
  // The owner (the container) is not retained. Owned by the caller.
  template <class T = TObjectArranger>
  static T *CreateFor(TDesktopObjectProtocol *owner) {
    T *arranger = new T();
    arranger->owner_ = owner;
    arranger->Initialize();
    return arranger;
  }

  void Initialize() override;
  void Deallocate() override;

  virtual CGSize GetPreferredSizeForObjects() { return CGSizeZero; }
  virtual int32_t GetLabelPosition() { return labelPosition_; }
  // In the owner's local coordinates; null when there is no indicator.
  virtual CGRect GetTrackingIndicatorFrameForIndex(CFIndex index);
  virtual void Arrange(CGPoint origin, bool animated) { (void)origin, (void)animated; }
  // Arrangers keep the order they are given.
  virtual void Sort(int32_t order) { (void)order; }
  // The insertion index under the point (canvas coordinates); -100 for none.
  virtual CFIndex TrackDrag(CGPoint point) { (void)point; return -1; }
  virtual void DrawDragTracking(CGContextRef context, CGRect adjustment, CFIndex index) {
    (void)context, (void)adjustment, (void)index;
  }

  void SetObjects(TObjectArray *objects);
  TObjectArray *GetObjects() const { return objects_; }
  void SetIconSize(int32_t side) { iconSize_ = CGSizeMake(side, side); }
  void SetIconSize(CGSize size) { iconSize_ = size; }
  CGSize GetIconSize() const { return iconSize_; }
  void SetMargin(int32_t margin) { margin_ = margin; }
  int32_t GetMargin() const { return margin_; }
  TDesktopObjectProtocol *GetOwner() const { return owner_; }

 protected:
  TDesktopObject *ObjectAt(CFIndex index) const;
  CFIndex ObjectCount() const;

 private:
  TDesktopObjectProtocol *owner_ = nullptr;  // not retained
  TObjectArray *objects_ = nullptr;           // retained
  int32_t margin_ = 8;
  CGSize iconSize_{16, 16};
  int32_t labelPosition_ = 2;
};

class TListObjectArranger : public TObjectArranger {
  TOBJECT_CLASS(TListObjectArranger, TObjectArranger)
 public:
  static TListObjectArranger *Create(TDesktopObjectProtocol *owner) { return CreateFor<TListObjectArranger>(owner); }

  CGSize GetPreferredSizeForObjects() override;
  CGRect GetTrackingIndicatorFrameForIndex(CFIndex index) override;
  void Arrange(CGPoint origin, bool animated) override;
  CFIndex TrackDrag(CGPoint point) override;
  void DrawDragTracking(CGContextRef context, CGRect adjustment, CFIndex index) override;

  // The zones above and below the object's middle where a drop goes before
  // or after it.
  bool TrackingFramesForObject(TDesktopObject *object, CGRect &upper, CGRect &lower) const;
};
