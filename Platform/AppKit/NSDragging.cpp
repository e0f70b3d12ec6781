#include <AppKit/NSDragging.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <map>
#include <memory>

#include "Private/AppKitQt.h"
#include "Private/DirectSave.h"
#include "Private/PasteboardBridge.h"

NSDraggingInfo::NSDraggingInfo(NSWindow *window, NSPoint location, NSPasteboard *pasteboard, NSDragOperation mask,
                               NSView *source)
    : window_(window), location_(location), pasteboard_(pasteboard), mask_(mask), source_(source) {}

namespace {

// The drop of another program's drag being performed now, and whether its
// promise was asked for (a source writes its file once).
const NSDraggingInfo *gForeignDrop = nullptr;
bool gPromiseAsked = false;
NSTimeInterval gPromiseDeadline = 10;
// As much as the layer reads of any outside file, and as much as comes
// through the X server within the deadline.
size_t gPromiseDataLimit = size_t(64) << 20;

const char kPromisedURLType[] = "com.apple.pasteboard.promised-file-url";

}  // namespace

NSArray *NSDraggingInfo::namesOfPromisedFilesDroppedAtDestination(const NSURL *destination) {
  if (this != gForeignDrop || gPromiseAsked || !destination || !destination->isFileURL() || !pasteboard_) return nullptr;
  if (!pasteboard_->availableTypeFromArray(NSArray::arrayWithObject(NSString::stringWithUTF8String(kPromisedURLType))))
    return nullptr;
  gPromiseAsked = true;
  NSString *folder = destination->path();
  const appkit::directsave::Received received = appkit::directsave::Receive(
      appkit::directsave::SourceWindow(), appkit::directsave::DropTime(), folder ? folder->UTF8String() : "",
      gPromiseDeadline, gPromiseDataLimit);
  promiseFailure_ = received.why.empty() ? std::string() : "“" + received.proposed + "” did not come: " + received.why;
  if (received.name.empty()) return nullptr;
  return NSArray::arrayWithObject(NSString::stringWithUTF8String(received.name.c_str()));
}

NSString *NSDraggingInfo::whyPromisedFilesDidNotCome() const {
  return promiseFailure_.empty() ? nullptr : NSString::stringWithUTF8String(promiseFailure_.c_str());
}

namespace {

// The view of ours a drag running now started from (Qt's drag has the source
// widget, but a drop may arrive after the view is gone).
NSView *gDragSourceView = nullptr;
NSDraggingSource *gDragSource = nullptr;     // its source, asked for the operations it allows
NSPasteboard *gDraggedPasteboard = nullptr;  // the board of the drag running now
bool gDeliveringOwnDrag = false;             // deliverDrag hands on the drag running now
NSDragging::DragRunner gDragRunner;
bool gDragCancelled = false;  // the drag ending now was cancelled
// A drop of our own drag on a view of ours: the exact operation chosen,
// which Qt's actions cannot carry (a delete is a move to them).
bool gOwnDropTaken = false;
NSDragOperation gOwnDropOperation = NSDragOperationNone;

// Qt ends a drag with no action both when nothing took the drop and when the
// user pressed Escape; only after Escape is the button still held.
bool ButtonStillHeld() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t *c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  const bool held = reply && (reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
  free(reply);
  return held;
}

// A drag is ours when Qt names one of our widgets as its source (Qt knows
// only the drags of this process), whatever bytes it carries.
bool DragIsOurs(const QDropEvent *event) { return qobject_cast<QWidget *>(event->source()) || gDeliveringOwnDrag; }

Qt::DropActions QtActions(NSDragOperation mask) {
  Qt::DropActions actions;
  if (mask & (NSDragOperationCopy | NSDragOperationGeneric)) actions |= Qt::CopyAction;
  if (mask & (NSDragOperationMove | NSDragOperationPrivate | NSDragOperationDelete)) actions |= Qt::MoveAction;
  if (mask & NSDragOperationLink) actions |= Qt::LinkAction;
  return actions;
}

NSDragOperation OperationMask(Qt::DropActions actions) {
  NSDragOperation mask = NSDragOperationNone;
  if (actions & Qt::CopyAction) mask |= NSDragOperationCopy | NSDragOperationGeneric;
  if (actions & Qt::MoveAction) mask |= NSDragOperationMove | NSDragOperationPrivate | NSDragOperationDelete;
  if (actions & Qt::LinkAction) mask |= NSDragOperationLink;
  return mask;
}

// The Qt action for an operation a destination chose.
Qt::DropAction QtAction(NSDragOperation operation) {
  if (operation & (NSDragOperationCopy | NSDragOperationGeneric)) return Qt::CopyAction;
  if (operation & (NSDragOperationMove | NSDragOperationPrivate | NSDragOperationDelete)) return Qt::MoveAction;
  if (operation & NSDragOperationLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

NSDragOperation OperationFromQt(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction: return NSDragOperationCopy;
    case Qt::MoveAction: return NSDragOperationMove;
    case Qt::LinkAction: return NSDragOperationLink;
    default: return NSDragOperationNone;
  }
}

// What the source of a drag allows: inside this program its operations for
// local destinations, which Qt cannot tell apart from the others it offers
// to every destination.
NSDragOperation AllowedOperations(const QDropEvent *event, Qt::DropActions actions) {
  if (DragIsOurs(event) && gDragSource) return gDragSource->draggingSourceOperationMaskForLocal(true);
  return OperationMask(actions);
}

// Whether the pointer rests where a drag goes to the widget: over its window
// where that takes input (not over the transparent part of a shaped window,
// nor over a window above it), and over no other widget of it that takes
// drops. The widget the toolkit would pick is found as it finds it.
bool PointerRestsOn(QWidget *widget) {
  QWidget *top = widget ? widget->window() : nullptr;
  if (!top || !top->windowHandle() || QGuiApplication::topLevelAt(QCursor::pos()) != top->windowHandle()) return false;
  QWidget *under = top->childAt(top->mapFromGlobal(QCursor::pos()));
  if (!under) under = top;
  while (!under->isWindow() && !under->acceptDrops()) under = under->parentWidget();
  return under == widget;
}

// Hands Qt's drag events for one view to its destination.
class DropFilter : public QObject {
public:
  DropFilter(NSView *view, NSDraggingDestination *destination, const NSArray *types)
      : view_(view), destination_(destination), types_(NSArray::arrayWithArray(types)) {
    types_->retain();
  }
  ~DropFilter() override { types_->release(); }
  const NSArray *types() const { return types_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        const bool entering = event->type() == QEvent::DragEnter;
        if (entering) {
          inside_ = load(move->mimeData(), DragIsOurs(move));
          if (!inside_) {
            move->ignore();
            return true;
          }
        } else if (!inside_) {
          return true;
        }
        NSDraggingInfo *info = makeInfo(static_cast<QWidget *>(watched), move->position(), AllowedOperations(move, move->possibleActions()));
        const NSDragOperation chosen =
            (entering ? destination_->draggingEntered(info) : destination_->draggingUpdated(info)) & info->draggingSourceOperationMask();
        info->release();
        // Entering is always taken so that the moves keep coming; the drop
        // is allowed only where the destination chose an operation.
        if (entering) move->accept();
        if (chosen != NSDragOperationNone) {
          move->setDropAction(QtAction(chosen));
          move->accept();
        } else if (!entering) {
          move->ignore();
        } else {
          move->setDropAction(Qt::IgnoreAction);
        }
        return true;
      }
      case QEvent::DragLeave: {
        if (!inside_) return true;
        inside_ = false;
        auto *widget = static_cast<QWidget *>(watched);
        NSDraggingInfo *info = makeInfo(widget, lastPosition_, lastMask_);
        destination_->draggingExited(info);
        // A drag moves on to another window or view with the pointer; one
        // that leaves while the pointer still rests on this view ended here
        // without a drop (given up, or refused by its source), and the
        // destination hears of its end as after a drop.
        if (PointerRestsOn(widget)) destination_->draggingEnded(info);
        info->release();
        event->accept();
        return true;
      }
      case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!inside_) return true;
        inside_ = false;
        NSDraggingInfo *info = makeInfo(static_cast<QWidget *>(watched), drop->position(), AllowedOperations(drop, drop->possibleActions()));
        info->retain();
        NSDragOperation operation = destination_->draggingUpdated(info) & info->draggingSourceOperationMask();
        struct ForeignDrop {
          const NSDraggingInfo *previous = gForeignDrop;
          ~ForeignDrop() { gForeignDrop = previous; }
        } foreign;
        if (!DragIsOurs(drop)) {
          gForeignDrop = info;
          gPromiseAsked = false;
        }
        bool done = operation != NSDragOperationNone && destination_->prepareForDragOperation(info) &&
                    destination_->performDragOperation(info);
        if (done) {
          drop->setDropAction(QtAction(operation));
          drop->accept();
          if (DragIsOurs(drop)) {
            gOwnDropTaken = true;
            gOwnDropOperation = operation;
          }
          destination_->concludeDragOperation(info);
        } else {
          drop->ignore();
        }
        destination_->draggingEnded(info);
        info->release();
        info->release();
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

private:
  // Loads the drag pasteboard from the drag; false when it carries none of our types.
  bool load(const QMimeData *mime, bool ours) {
    NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    appkit::LoadPasteboardFromMimeData(board, mime, ours);
    // A file that another program writes where it is dropped; a source
    // that proposes no plain name for it promises nothing.
    if (!ours && mime->hasFormat(QString::fromLatin1(appkit::directsave::kType))) {
      const std::string name = appkit::directsave::ProposedName(appkit::directsave::SourceWindow());
      if (!name.empty()) appkit::directsave::AddPromise(board, name);
    }
    return board->availableTypeFromArray(types_) != nullptr;
  }

  NSDraggingInfo *makeInfo(QWidget *widget, QPointF position, NSDragOperation mask) {
    lastPosition_ = position;
    lastMask_ = mask;
    NSWindow *window = view_->window();
    const NSPoint screen = appkit::ScreenPointFromQtPoint(QPointF(widget->mapToGlobal(position)));
    const NSPoint base = window ? window->convertPointFromScreen(screen) : screen;
    NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    NSView *source = board->isWrittenByThisProcess() ? gDragSourceView : nullptr;
    return new NSDraggingInfo(window, base, board, mask, source);
  }

  NSView *view_;
  NSDraggingDestination *destination_;
  NSArray *types_;
  bool inside_ = false;
  QPointF lastPosition_;
  NSDragOperation lastMask_ = NSDragOperationNone;
};

std::map<NSView *, std::unique_ptr<DropFilter>> &Filters() {
  static std::map<NSView *, std::unique_ptr<DropFilter>> filters;
  return filters;
}

QPixmap PixmapFromImage(CGImageRef image) {
  if (!image) {
    QPixmap none(1, 1);
    none.fill(Qt::transparent);
    return none;
  }
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  QImage qimage(int(width), int(height), appkit::kCacheFormat);
  qimage.fill(Qt::transparent);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(qimage.bits(), width, height, 8, size_t(qimage.bytesPerLine()), space,
                                               appkit::CacheBitmapInfo());
  CGColorSpaceRelease(space);
  if (context) {
    CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), image);
    CGContextRelease(context);
  }
  return QPixmap::fromImage(qimage);
}

NSPoint MouseOnScreen() { return appkit::ScreenPointFromQtPoint(QPointF(QCursor::pos())); }

}  // namespace

namespace NSDragging {

void registerForDraggedTypes(NSView *view, NSDraggingDestination *destination, const NSArray *types) {
  unregisterDraggedTypes(view);
  auto *widget = static_cast<QWidget *>(view->platformWidget());
  if (!widget || !destination) return;
  appkit::directsave::WatchDrags();
  auto filter = std::make_unique<DropFilter>(view, destination, types);
  widget->installEventFilter(filter.get());
  widget->setAcceptDrops(true);
  Filters()[view] = std::move(filter);
}

NSArray *registeredDraggedTypes(const NSView *view) {
  auto found = Filters().find(const_cast<NSView *>(view));
  return found == Filters().end() ? NSArray::array() : NSArray::arrayWithArray(found->second->types());
}

void unregisterDraggedTypes(NSView *view) {
  auto found = Filters().find(view);
  if (found == Filters().end()) return;
  if (auto *widget = static_cast<QWidget *>(view->platformWidget())) {
    widget->removeEventFilter(found->second.get());
    widget->setAcceptDrops(false);
  }
  Filters().erase(found);
}

void setDragRunner(DragRunner runner) { gDragRunner = std::move(runner); }

void setPromisedFilesDeadline(NSTimeInterval seconds) { gPromiseDeadline = seconds; }

void setPromisedFileDataLimit(size_t bytes) { gPromiseDataLimit = bytes; }

bool dragWasCancelled() { return gDragCancelled; }

void cancelRunningDrag() { gDragCancelled = true; }

void dragImage(NSView *view, CGImageRef image, NSPoint at, NSPasteboard *pasteboard, NSDraggingSource *source,
               bool slideBack) {
  (void)slideBack;  // Qt's drags never slide back
  if (!view || !pasteboard) return;
  view->retain();
  NSView *previousSource = gDragSourceView;
  NSDraggingSource *previousDragSource = gDragSource;
  NSPasteboard *previousBoard = gDraggedPasteboard;
  gDragSourceView = view;
  gDragSource = source;
  gDraggedPasteboard = pasteboard;
  const NSPoint began = MouseOnScreen();
  if (source) source->draggedImageBeganAt(began);
  NSDragOperation result = NSDragOperationNone;
  gDragCancelled = false;
  gOwnDropTaken = false;
  if (gDragRunner) {
    result = gDragRunner(view, pasteboard);
  } else if (auto *widget = static_cast<QWidget *>(view->platformWidget())) {
    auto *drag = new QDrag(widget);
    drag->setMimeData(appkit::MimeDataFromPasteboard(pasteboard));
    const QPixmap pixmap = PixmapFromImage(image);
    drag->setPixmap(pixmap);
    // The image's bottom left is at the point; the pointer keeps its place on it.
    const NSPoint base = view->convertPointToView(at, nullptr);
    NSWindow *window = view->window();
    const NSPoint corner = window ? window->convertPointToScreen(base) : base;
    const QPointF topLeft = appkit::QtPointFromScreenPoint(NSMakePoint(corner.x, corner.y + pixmap.height()));
    drag->setHotSpot((QPointF(QCursor::pos()) - topLeft).toPoint());
    // Qt tells the source nothing while the drag moves: follow the pointer.
    QTimer poll;
    QPoint last = QCursor::pos();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const QPoint now = QCursor::pos();
      if (now == last || !source) return;
      last = now;
      source->draggedImageMovedTo(MouseOnScreen());
    });
    poll.start(10);
    // Qt offers one set of actions to every destination: those the source
    // allows anywhere; the views of this program see the local ones.
    const NSDragOperation mask = source ? source->draggingSourceOperationMaskForLocal(true) |
                                              source->draggingSourceOperationMaskForLocal(false)
                                        : NSDragOperationEvery;
    result = OperationFromQt(drag->exec(QtActions(mask), Qt::MoveAction));
    if (gOwnDropTaken && result != NSDragOperationNone) result = gOwnDropOperation;
    poll.stop();
    // A quick hand lets go before the poll saw where the pointer went: the
    // source hears of the last place before it hears of the end.
    if (source && QCursor::pos() != last) source->draggedImageMovedTo(MouseOnScreen());
    gDragCancelled = result == NSDragOperationNone && ButtonStillHeld();
  }
  if (gDragCancelled) result = NSDragOperationNone;
  if (source) source->draggedImageEndedAt(MouseOnScreen(), result);
  gDragCancelled = false;
  gDragSourceView = previousSource;
  gDragSource = previousDragSource;
  gDraggedPasteboard = previousBoard;
  view->release();
}

NSDragOperation deliverDrag(NSView *view, NSPasteboard *pasteboard, NSPoint windowPoint, bool drop,
                            NSDragOperation mask) {
  auto *widget = static_cast<QWidget *>(view->platformWidget());
  if (!widget || !pasteboard) return NSDragOperationNone;
  NSWindow *window = view->window();
  const NSPoint screen = window ? window->convertPointToScreen(windowPoint) : windowPoint;
  const QPointF local = QPointF(widget->mapFromGlobal(appkit::QtPointFromScreenPoint(screen).toPoint()));
  std::unique_ptr<QMimeData> mime(appkit::MimeDataFromPasteboard(pasteboard));
  // Qt names no source for events sent by hand: the drag is ours when it is
  // the one our view is running.
  struct Own {
    bool previous = gDeliveringOwnDrag;
    ~Own() { gDeliveringOwnDrag = previous; }
  } own;
  gDeliveringOwnDrag = gDragSourceView && pasteboard == gDraggedPasteboard;
  const Qt::DropActions actions = QtActions(mask);
  QDragEnterEvent enter(local.toPoint(), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &enter);
  if (!enter.isAccepted()) return NSDragOperationNone;
  QDragMoveEvent move(local.toPoint(), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
  if (!drop) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(widget, &leave);
    return NSDragOperationNone;
  }
  QDropEvent dropEvent(local, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &dropEvent);
  return dropEvent.isAccepted() ? OperationFromQt(dropEvent.dropAction()) : NSDragOperationNone;
}

}  // namespace NSDragging
