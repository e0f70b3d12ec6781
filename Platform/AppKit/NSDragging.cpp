#include <AppKit/NSDragging.h>
#include <AppKit/Testing/NSDraggingTesting.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <Foundation/Diagnostics.h>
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

#include <chrono>
#include <map>
#include <memory>

#include "Private/AppKitQt.h"
#include "Private/DirectSave.h"
#include "Private/ForeignDrag.h"
#include "Private/PasteboardBridge.h"
#include "Private/QtX11.h"

NSDraggingInfo::NSDraggingInfo(NSWindow *window, NSPoint location, NSPasteboard *pasteboard, NSDragOperation mask,
                               NSView *source)
    : window_(window), location_(location), pasteboard_(pasteboard), mask_(mask), source_(source) {}

NSString *NSDraggingInfo::whyDataDidNotCome() const {
  return dataFailure_.empty() ? nullptr : NSString::stringWithUTF8String(dataFailure_.c_str());
}

namespace {

NSTimeInterval gPromiseDeadline = 10;
// As much as the layer reads of any outside file, and as much as comes
// through the X server within the deadline.
size_t gPromiseDataLimit = size_t(64) << 20;

appkit::foreigndrag::DropLimits DropLimits() {
  appkit::foreigndrag::DropLimits limits;
  limits.quiet = std::chrono::milliseconds(int64_t(gPromiseDeadline * 1000));
  limits.bytes = gPromiseDataLimit;
  return limits;
}

// A board of no name: the one of a drop of another program's drag, which no
// later drag changes.
class DropBoard : public NSPasteboard {
 public:
  DropBoard() : NSPasteboard(nullptr) {}
};

}  // namespace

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

class DropFilter;

// A drop of another program's drag, taken over from the toolkit: its data
// and its promised file come while the program goes on, and the drop is
// performed, and finished for its source, from completions. Its state is its
// own: another drop that comes meanwhile is taken as ever.
struct ForeignDrop {
  appkit::foreigndrag::Drop drop;
  QPointer<DropFilter> filter;
  NSPoint screen{};  // where it was let go
  NSDragOperation mask = NSDragOperationNone;
  NSPasteboard *board = nullptr;  // its own, once its data came
  bool performed = false, finished = false, accepted = false;
  NSDragOperation operation = NSDragOperationNone;
  int receiving = 0;  // promised files asked for and not come yet
  ~ForeignDrop() {
    if (board) board->release();
  }
};

// The source hears that the drop is finished once it was performed and no
// promised file is on its way.
void Finish(const std::shared_ptr<ForeignDrop> &drop) {
  if (!drop->performed || drop->receiving > 0 || drop->finished) return;
  drop->finished = true;
  appkit::foreigndrag::FinishDrop(drop->drop, drop->accepted, int(QtAction(drop->operation)));
}

// The way to ask the drop's source for its promised file, once, while the
// drop is not finished.
std::shared_ptr<appkit::PromiseTicket> TicketFor(const std::shared_ptr<ForeignDrop> &drop, const std::string &name) {
  auto ticket = std::make_shared<appkit::PromiseTicket>();
  ticket->proposedName = name;
  ticket->receive = [weak = std::weak_ptr<ForeignDrop>(drop)](const std::string &folder,
                                                               std::function<void(appkit::directsave::Received)> done) {
    std::shared_ptr<ForeignDrop> drop = weak.lock();
    if (!drop || drop->finished) return false;
    ++drop->receiving;
    const bool started = appkit::directsave::Receive(
        drop->drop, folder, DropLimits(), [drop, done](appkit::directsave::Received received) {
          --drop->receiving;
          if (received.name.empty()) drop->accepted = false;
          done(std::move(received));
          Finish(drop);
        });
    if (!started) --drop->receiving;
    return started;
  };
  return ticket;
}

// Hands Qt's drag events for one view to its destination.
class DropFilter : public QObject {
public:
  DropFilter(NSView *view, NSDraggingDestination *destination, const NSArray *types)
      : view_(view), destination_(destination), types_(NSArray::arrayWithArray(types)) {
    types_->retain();
  }
  ~DropFilter() override {
    Hold(false);
    types_->release();
  }
  const NSArray *types() const { return types_; }

  // Performs a drop of another program's drag once its data came.
  void performForeign(const std::shared_ptr<ForeignDrop> &drop, appkit::foreigndrag::DropData data) {
    drop->board = new DropBoard;
    const std::unique_ptr<QMimeData> mime(appkit::MimeDataFromFormats(std::move(data.formats)));
    appkit::LoadPasteboardFromMimeData(drop->board, mime.get(), false);
    const std::string &promised = drop->drop.session->Offered().promisedName;
    if (!promised.empty()) {
      appkit::directsave::AddPromise(drop->board, promised);
      NSArray *items = drop->board->pasteboardItems();
      static_cast<NSPasteboardItem *>(items->objectAtIndex(0))->setPromise(TicketFor(drop, promised));
    }
    if (!data.failure.empty())
      diagnostics::WarningFormat("a drop of another program did not come whole (%s)", data.failure.c_str());
    NSWindow *window = view_->window();
    const NSPoint base = window ? window->convertPointFromScreen(drop->screen) : drop->screen;
    NSDraggingInfo *info = new NSDraggingInfo(window, base, drop->board, drop->mask, nullptr);
    if (!data.failure.empty()) info->setWhyDataDidNotCome("What was dropped did not come: " + data.failure);
    drop->operation = perform(info, nullptr);
    drop->accepted = drop->operation != NSDragOperationNone && drop->accepted;
    info->release();
    drop->performed = true;
    Finish(drop);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        const bool entering = event->type() == QEvent::DragEnter;
        bool enteredNow = entering;
        if (entering) {
          session_ = DragIsOurs(move) ? nullptr : appkit::foreigndrag::Current();
          // Its moves reach us once what shapes its items came (the layer
          // keeps them back until then); one that came before is refused.
          awaiting_ = session_ && !session_->Ready(std::chrono::milliseconds(0));
          inside_ = !awaiting_ && (session_ ? loadOffer(session_->Offered()) : load(move->mimeData(), DragIsOurs(move)));
          Hold(session_ && (inside_ || awaiting_));
          if (!inside_ && !awaiting_) {
            move->ignore();
            return true;
          }
        } else if (awaiting_ && session_->Ready(std::chrono::milliseconds(0))) {
          // What shapes its items came after its entry: it enters now.
          awaiting_ = false;
          inside_ = loadOffer(session_->Offered());
          enteredNow = inside_;
          Hold(inside_);
        }
        if (awaiting_) {
          // Entering is taken so that the moves keep coming.
          if (entering) move->accept();
          move->setDropAction(Qt::IgnoreAction);
          if (!entering) move->ignore();
          return true;
        }
        if (!inside_) return true;
        NSDraggingInfo *info = makeInfo(static_cast<QWidget *>(watched), move->position(), AllowedOperations(move, move->possibleActions()));
        NSDragOperation chosen = NSDragOperationNone;
        if (enteredNow) chosen = destination_->draggingEntered(info) & info->draggingSourceOperationMask();
        if (!entering) chosen = destination_->draggingUpdated(info) & info->draggingSourceOperationMask();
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
        auto *widget = static_cast<QWidget *>(watched);
        appkit::foreigndrag::Drop taken;
        const bool held = gHolder == this;
        if (held && appkit::foreigndrag::TakeDrop(taken)) {
          // The toolkit hears a drop of another program as the drag leaving.
          takeForeign(std::move(taken), widget);
        } else if (inside_) {
          NSDraggingInfo *info = makeInfo(widget, lastPosition_, lastMask_);
          destination_->draggingExited(info);
          // A drag moves on to another window or view with the pointer; one
          // that leaves while the pointer still rests on this view ended here
          // without a drop (given up, or refused by its source), and the
          // destination hears of its end as after a drop.
          if (PointerRestsOn(widget)) destination_->draggingEnded(info);
          info->release();
        }
        inside_ = awaiting_ = false;
        session_.reset();
        Hold(false);
        event->accept();
        return true;
      }
      case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        auto *widget = static_cast<QWidget *>(watched);
        if (!inside_) return true;
        inside_ = false;
        session_.reset();
        Hold(false);
        NSDraggingInfo *info = makeInfo(widget, drop->position(), AllowedOperations(drop, drop->possibleActions()));
        // The toolkit drops a drag of ours where the last move it saw went;
        // a hand quicker than a busy program lets go elsewhere, and the drag
        // only left this view.
        if (DragIsOurs(drop) && !gDeliveringOwnDrag && appkit::QtConnection() && !PointerRestsOn(widget)) {
          destination_->draggingExited(info);
          info->release();
          drop->ignore();
          return true;
        }
        const NSDragOperation operation = perform(info, drop);
        info->release();
        if (operation == NSDragOperationNone) {
          drop->ignore();
        } else {
          drop->setDropAction(QtAction(operation));
          drop->accept();
        }
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

private:
  // The drop of the info, as the destination performs it: the operation
  // done, or none. `ours` is the toolkit's drop of a drag of this program.
  NSDragOperation perform(NSDraggingInfo *info, const QDropEvent *qtDrop) {
    info->retain();
    const NSDragOperation operation = destination_->draggingUpdated(info) & info->draggingSourceOperationMask();
    const bool done = operation != NSDragOperationNone && destination_->prepareForDragOperation(info) &&
                      destination_->performDragOperation(info);
    if (done) {
      if (qtDrop && DragIsOurs(qtDrop)) {
        gOwnDropTaken = true;
        gOwnDropOperation = operation;
      }
      destination_->concludeDragOperation(info);
    }
    destination_->draggingEnded(info);
    info->release();
    return done ? operation : NSDragOperationNone;
  }

  // Takes over the drop of another program's drag: its data is read on a
  // worker, and it is performed once it came.
  void takeForeign(appkit::foreigndrag::Drop taken, QWidget *widget) {
    auto drop = std::make_shared<ForeignDrop>();
    drop->drop = std::move(taken);
    drop->filter = this;
    drop->screen = appkit::ScreenPointFromQtPoint(QPointF(widget->mapToGlobal(lastPosition_)));
    drop->mask = lastMask_;
    drop->accepted = true;
    appkit::foreigndrag::ReadDropData(drop->drop, DropLimits(), [drop](appkit::foreigndrag::DropData data) {
      if (!drop->filter) {
        // The view went away meanwhile: nobody takes the drop.
        drop->performed = true;
        drop->accepted = false;
        return Finish(drop);
      }
      drop->filter->performForeign(drop, std::move(data));
    });
  }

  // This view takes part in a drag of another program, whose drop it takes
  // over from the toolkit.
  void Hold(bool held) {
    if (held)
      gHolder = this;
    else if (gHolder == this)
      gHolder = nullptr;
    appkit::foreigndrag::SetHeld(gHolder != nullptr);
  }

  // Loads the drag pasteboard from the drag; false when it carries none of our types.
  bool load(const QMimeData *mime, bool ours) {
    NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    appkit::LoadPasteboardFromMimeData(board, mime, ours);
    return board->availableTypeFromArray(types_) != nullptr;
  }

  // Loads the drag pasteboard from what another program's drag offers: its
  // items, the types of their data (which comes with the drop) and its
  // promised file; false when it carries none of our types.
  bool loadOffer(const appkit::foreigndrag::Offer &offer) {
    NSPasteboard *board = NSPasteboard::pasteboardWithName(NSPasteboardNameDrag);
    std::vector<std::pair<std::string, std::string>> formats = offer.structure;
    for (const appkit::SelectionTarget &target : offer.payload) formats.emplace_back(target.format, std::string());
    const std::unique_ptr<QMimeData> mime(appkit::MimeDataFromFormats(std::move(formats)));
    appkit::LoadPasteboardFromMimeData(board, mime.get(), false, nullptr, true);
    // A file that another program writes where it is dropped; a source
    // that proposes no plain name for it promises nothing.
    if (!offer.promisedName.empty()) appkit::directsave::AddPromise(board, offer.promisedName);
    if (!offer.failure.empty())
      diagnostics::WarningFormat("another program's drag did not hand what it carries (%s)", offer.failure.c_str());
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

  static inline DropFilter *gHolder = nullptr;  // the view that takes part in a drag of another program

  NSView *view_;
  NSDraggingDestination *destination_;
  NSArray *types_;
  bool inside_ = false;
  // Another program's drag entered, and what shapes its items has not come yet.
  bool awaiting_ = false;
  std::shared_ptr<appkit::foreigndrag::Session> session_;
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
  appkit::foreigndrag::Watch();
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

int removeLeftReceipts() { return appkit::directsave::RemoveLeftReceipts(); }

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
