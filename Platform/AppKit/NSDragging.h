// Drag and drop between views: a view registers as a drop target for some
// pasteboard types and receives the destination calls while a drag passes
// over it; a view starts a drag with an image and a pasteboard, and its source
// hears where the drag began, each move of the pointer and where it ended.
//
// Qt reports no moves to the source of a drag, so the drag polls the pointer
// while it runs and reports each change.
#pragma once

#include <AppKit/NSGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/NSObject.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

class NSArray;
class NSPasteboard;
class NSURL;
class NSView;
class NSWindow;

typedef NSUInteger NSDragOperation;
enum : NSDragOperation {
  NSDragOperationNone = 0,
  NSDragOperationCopy = 1,
  NSDragOperationLink = 2,
  NSDragOperationGeneric = 4,
  NSDragOperationPrivate = 8,
  NSDragOperationMove = 16,
  NSDragOperationDelete = 32,
  NSDragOperationEvery = ~NSDragOperation(0),
};

// What a destination learns of the drag passing over it.
class NSDraggingInfo : public NSObject {
public:
  NSDraggingInfo(NSWindow *window, NSPoint location, NSPasteboard *pasteboard, NSDragOperation mask,
                 NSView *source);
  // The pointer in the destination window's base coordinates.
  NSPoint draggingLocation() const { return location_; }
  NSWindow *draggingDestinationWindow() const { return window_; }
  // The drag pasteboard as the drag carries it.
  NSPasteboard *draggingPasteboard() const { return pasteboard_; }
  NSDragOperation draggingSourceOperationMask() const { return mask_; }
  // The view of this process that started the drag; nullptr for a drag from
  // elsewhere.
  NSView *draggingSource() const { return source_; }
  // Why the data of another program's drop did not come whole, in words
  // for the user ("What was dropped did not come: its data stopped
  // coming"), autoreleased; nullptr when it came. What came is on the
  // pasteboard all the same. (A file the drag promises is asked for through
  // NSFilePromiseReceiver, read from the item that carries it.)
  NSString *whyDataDidNotCome() const;
  // The layer says so when it performs the drop.
  void setWhyDataDidNotCome(std::string why) { dataFailure_ = std::move(why); }

private:
  NSWindow *window_;
  NSPoint location_;
  NSPasteboard *pasteboard_;
  NSDragOperation mask_;
  NSView *source_;
  std::string dataFailure_;
};

class NSDraggingDestination {
public:
  virtual ~NSDraggingDestination() = default;
  virtual NSDragOperation draggingEntered(NSDraggingInfo *info) { (void)info; return NSDragOperationNone; }
  virtual NSDragOperation draggingUpdated(NSDraggingInfo *info) { (void)info; return NSDragOperationNone; }
  virtual void draggingExited(NSDraggingInfo *info) { (void)info; }
  virtual void draggingEnded(NSDraggingInfo *info) { (void)info; }
  virtual bool prepareForDragOperation(NSDraggingInfo *info) { (void)info; return true; }
  virtual bool performDragOperation(NSDraggingInfo *info) { (void)info; return false; }
  virtual void concludeDragOperation(NSDraggingInfo *info) { (void)info; }
};

class NSDraggingSource {
public:
  virtual ~NSDraggingSource() = default;
  virtual NSDragOperation draggingSourceOperationMaskForLocal(bool local) = 0;
  // Screen points (y up).
  virtual void draggedImageBeganAt(NSPoint point) { (void)point; }
  virtual void draggedImageMovedTo(NSPoint point) { (void)point; }
  virtual void draggedImageEndedAt(NSPoint point, NSDragOperation operation) { (void)point, (void)operation; }
};

namespace NSDragging {

// registerForDraggedTypes: the view becomes a drop target for drags that
// carry one of the types (an array of NSString); the destination (usually the
// view itself) is not retained and must outlive the registration. A drag of
// another program that promises a file shows as an item that carries
// "com.apple.pasteboard.promised-file-url" (a kind of URL) and
// "com.apple.pasteboard.promised-file-content-type" (the type of the file).
void registerForDraggedTypes(NSView *view, NSDraggingDestination *destination, const NSArray *types);
void unregisterDraggedTypes(NSView *view);
// registeredDraggedTypes: the types the view is registered for (autoreleased;
// empty when it is none).
NSArray *registeredDraggedTypes(const NSView *view);

// dragImage:at:offset:event:pasteboard:source:slideBack: without the offset
// and the event: starts a drag of the pasteboard's contents from the view,
// showing the image (nullptr: nothing visible) with its bottom left corner at
// the point of the view, and returns when the drag has ended.
void dragImage(NSView *view, CGImageRef image, NSPoint at, NSPasteboard *pasteboard, NSDraggingSource *source,
               bool slideBack);

// While the source hears draggedImageEndedAt: whether the user cancelled the
// drag (Escape, the button still held) rather than letting go where nothing
// took it. Both end with operation none.
bool dragWasCancelled();

}  // namespace NSDragging
