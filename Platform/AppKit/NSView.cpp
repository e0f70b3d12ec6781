/*
 * Keeps a tree of views in step with a tree of Qt widgets and draws each plain view into an image
 * of its own. A change marks rectangles as invalid and asks Qt for a paint; the paint event has
 * the showing rectangles drawn into the cached image, leaves the others waiting, and then copies
 * the image to the widget. Geometry is converted step by step through frame, bounds and
 * flippedness, and the widget positions, the visible part and hit testing all rest on those
 * conversions. A superview retains its subviews, and each view deletes its own widget. Large
 * images take their memory from a pool guarded by a lock, since a helper thread may add to it.
 */
#include <AppKit/NSView.h>
#include <AppKit/Testing/NSViewTesting.h>

#include <AppKit/NSScrollView.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSViewAnimator.h>
#include <AppKit/NSWindow.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "Private/AppKitDrawing.h"
#include "Private/AppKitQt.h"
#include "Private/ViewAnimation.h"

NSString *const NSViewFrameDidChangeNotification = NSString::fromCF(CFSTR("NSViewFrameDidChangeNotification"));
NSString *const NSViewBoundsDidChangeNotification = NSString::fromCF(CFSTR("NSViewBoundsDidChangeNotification"));

// Geometry ---------------------------------------------------------------

NSViewPrivate::NSViewPrivate(NSView *view) : q(view) {}

// A view without a superview is measured as if it lay in an unflipped one, which fixes the base
// coordinates as y up.
bool NSViewPrivate::superviewFlipped() const { return superview && superview->isFlipped(); }

namespace {

// A side of length zero gives the scale 1, so an empty frame or bounds converts without a division
// by zero.
CGFloat Ratio(CGFloat a, CGFloat b) { return b != 0 ? a / b : 1; }

// Adds rect to a list of rectangles unless one holds it already, dropping
// those it holds.
void AddRect(std::vector<NSRect> &rects, NSRect rect) {
  // With 0..10 in the list, adding 2..5 changes nothing, while adding 0..20 replaces it. Partly
  // overlapping rectangles both stay.
  for (const NSRect &known : rects)
    if (CGRectContainsRect(known, rect)) return;
  std::erase_if(rects, [&](const NSRect &known) { return CGRectContainsRect(rect, known); });
  rects.push_back(rect);
}

// The parts of r outside s, as up to four rectangles: the bands below and
// above s, and beside it between them.
void AddOutside(std::vector<NSRect> &rects, NSRect r, NSRect s) {
  // For r = (0, 0, 10, 10) and s = (2, 3, 4, 5) the parts are (0, 0, 10, 3) and (0, 8, 10, 2)
  // across the full width, then (0, 3, 2, 5) and (6, 3, 4, 5) beside s. Together they cover 80 of
  // the 100 units, and none overlap.
  const NSRect in = CGRectIntersection(r, s);
  if (CGRectIsNull(in) || CGRectIsEmpty(in)) {
    AddRect(rects, r);
    return;
  }
  if (NSMinY(in) > NSMinY(r)) AddRect(rects, NSMakeRect(NSMinX(r), NSMinY(r), r.size.width, NSMinY(in) - NSMinY(r)));
  if (NSMaxY(r) > NSMaxY(in)) AddRect(rects, NSMakeRect(NSMinX(r), NSMaxY(in), r.size.width, NSMaxY(r) - NSMaxY(in)));
  if (NSMinX(in) > NSMinX(r)) AddRect(rects, NSMakeRect(NSMinX(r), NSMinY(in), NSMinX(in) - NSMinX(r), in.size.height));
  if (NSMaxX(r) > NSMaxX(in)) AddRect(rects, NSMakeRect(NSMaxX(in), NSMinY(in), NSMaxX(r) - NSMaxX(in), in.size.height));
}

}  // namespace

// A point of the view as a point of its superview: scale from the bounds to
// the frame, and measure y from the other edge when one of the two is flipped.
NSPoint NSViewPrivate::toSuperview(NSPoint p) const {
  // With the frame (10, 20, 100, 50) and the bounds (0, 0, 200, 100), both scales are 0.5. The
  // point (20, 40) becomes (20, 40) when the flippedness agrees, and (20, 50) when it differs: 20
  // + 50 - 20.
  const CGFloat sx = Ratio(frame.size.width, bounds.size.width);
  const CGFloat sy = Ratio(frame.size.height, bounds.size.height);
  const CGFloat x = frame.origin.x + (p.x - bounds.origin.x) * sx;
  const CGFloat v = (p.y - bounds.origin.y) * sy;
  const bool same = q->isFlipped() == superviewFlipped();
  return NSMakePoint(x, same ? frame.origin.y + v : frame.origin.y + frame.size.height - v);
}

// The exact inverse of toSuperview: y is first measured from the matching edge of the frame and
// then scaled to the bounds. A change to one of the two must be made to the other.
NSPoint NSViewPrivate::fromSuperview(NSPoint p) const {
  const CGFloat sx = Ratio(bounds.size.width, frame.size.width);
  const CGFloat sy = Ratio(bounds.size.height, frame.size.height);
  const bool same = q->isFlipped() == superviewFlipped();
  const CGFloat v = same ? p.y - frame.origin.y : frame.origin.y + frame.size.height - p.y;
  return NSMakePoint(bounds.origin.x + (p.x - frame.origin.x) * sx, bounds.origin.y + v * sy);
}

// Climbs to the root of the tree. The last step applies the root's own frame, so base coordinates
// are those the root's frame is given in.
NSPoint NSViewPrivate::toBase(NSPoint p) const {
  for (const NSView *v = q; v; v = v->d_->superview) p = v->d_->toSuperview(p);
  return p;
}

// Each step down needs the point in the superview's coordinates, so the chain is gathered from the
// view upwards and walked from the root back down.
NSPoint NSViewPrivate::fromBase(NSPoint p) const {
  std::vector<const NSView *> chain;
  for (const NSView *v = q; v; v = v->d_->superview) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->d_->fromSuperview(p);
  return p;
}

// Widget coordinates start at the top left corner with y down, so an unflipped view's height is
// measured from the other edge: in a view 50 high, 20 above the bottom is 30 below the top. The
// frame's origin plays no part, as a widget's own coordinates start at zero.
QPointF NSViewPrivate::toWidget(NSPoint p) const {
  const CGFloat x = (p.x - bounds.origin.x) * Ratio(frame.size.width, bounds.size.width);
  const CGFloat v = (p.y - bounds.origin.y) * Ratio(frame.size.height, bounds.size.height);
  return QPointF(x, q->isFlipped() ? v : frame.size.height - v);
}

// The inverse of toWidget, with the same flip undone before scaling back to the bounds.
NSPoint NSViewPrivate::fromWidget(const QPointF &p) const {
  const CGFloat v = q->isFlipped() ? p.y() : frame.size.height - p.y();
  return NSMakePoint(bounds.origin.x + p.x() * Ratio(bounds.size.width, frame.size.width),
                     bounds.origin.y + v * Ratio(bounds.size.height, frame.size.height));
}

// Converting two opposite corners swaps top and bottom in an unflipped view, hence the
// normalizing.
QRectF NSViewPrivate::widgetRect(NSRect r) const {
  const QPointF a = toWidget(r.origin);
  const QPointF b = toWidget(NSMakePoint(NSMaxX(r), NSMaxY(r)));
  return QRectF(a, b).normalized();
}

// A frame is given in the superview's bounds coordinates, so its corners go through the
// superview's toWidget, which takes in its scale, scroll position and flippedness. A view without
// a superview fills its place from (0, 0), whatever its frame's origin. The result is rounded to
// whole widget units.
void NSViewPrivate::syncWidgetGeometry() {
  if (!widget) return;
  QRectF r;
  if (superview) {
    const NSViewPrivate *s = superview->d_.get();
    const QPointF a = s->toWidget(frame.origin);
    const QPointF b = s->toWidget(NSMakePoint(NSMaxX(frame), NSMaxY(frame)));
    r = QRectF(a, b).normalized();
  } else {
    r = QRectF(0, 0, frame.size.width, frame.size.height);
  }
  widget->setGeometry(r.toRect());
}

// Needed when this view's size or bounds change: the subviews' widgets then move although their
// frames stay the same.
void NSViewPrivate::syncSubviewGeometry() {
  for (NSView *sub : subviews) sub->d_->syncWidgetGeometry();
}

// The widget's parent is the superview's widget, or the window's for its content view. Visibility
// is set last because setParent hides a widget. Without a parent it must stay hidden, as Qt would
// show it as a window of its own.
void NSViewPrivate::attachWidget() {
  if (!widget) return;
  QWidget *parent = nullptr;
  if (superview) {
    parent = superview->d_->widget;
  } else if (window && window->contentView() == q) {
    parent = static_cast<QWidget *>(window->platformWidget());
  }
  widget->setParent(parent);
  if (!toolTip.isEmpty()) widget->setToolTip(toolTip);
  syncWidgetGeometry();
  widget->setVisible(!hidden && parent);
}

// The order matters to overriding views: viewWillMoveToWindow runs while the old window is still
// set, and viewDidMoveToWindow once the whole subtree below has the new one.
void NSViewPrivate::setWindow(NSWindow *w) {
  if (window == w) return;
  q->viewWillMoveToWindow(w);
  // Done before the pointer changes, so that the old window does not go on sending keys to a view
  // that has left it.
  if (window && window->firstResponder() == q) window->makeFirstResponder(nullptr);
  window = w;
  // In another window (or none) the pointer's side is not known yet.
  for (NSTrackingArea *area : trackingAreas) area->inside_ = (area->options() & NSTrackingAssumeInside) != 0;
  for (NSView *sub : subviews) sub->d_->setWindow(w);
  q->viewDidMoveToWindow();
  if (w) q->setNeedsDisplay(true);
}

CGFloat NSViewPrivate::backingScale() const { return window ? window->backingScaleFactor() : 1; }

// Autoresizing: the size change is shared equally by the flexible parts.
void NSViewPrivate::resizeWithOldSuperviewSize(NSSize oldSize) {
  // Needs a superview whose bounds have the new size already, so setFrame updates the bounds
  // before it calls resizeSubviews.
  const NSSize newSize = superview->bounds().size;
  NSRect f = frame;
  // If the superview grows from 100 to 130 and both the width and the right margin are flexible,
  // each part gets 15: the width grows by 15 and x stays. The share of the far margin is counted
  // but not handed out, since it follows from the other two.
  auto share = [](CGFloat delta, bool a, bool b, bool c, CGFloat &first, CGFloat &middle) {
    const int parts = int(a) + int(b) + int(c);
    if (parts == 0) return;
    const CGFloat each = delta / parts;
    if (a) first += each;
    if (b) middle += each;
  };
  const NSAutoresizingMaskOptions m = autoresizingMask;
  CGFloat dx = 0, dw = 0, dy = 0, dh = 0;
  share(newSize.width - oldSize.width, m & NSViewMinXMargin, m & NSViewWidthSizable, m & NSViewMaxXMargin, dx, dw);
  share(newSize.height - oldSize.height, m & NSViewMinYMargin, m & NSViewHeightSizable, m & NSViewMaxYMargin, dy,
        dh);
  f.origin.x += dx;
  f.origin.y += dy;
  // A superview shrinking by more than the view has to give leaves it at size zero rather than
  // negative.
  f.size.width = std::max<CGFloat>(0, f.size.width + dw);
  f.size.height = std::max<CGFloat>(0, f.size.height + dh);
  q->setFrame(f);
}

void NSViewPrivate::resizeSubviews(NSSize oldSize) {
  if (!autoresizesSubviews) return;
  for (NSView *sub : subviews) {
    if (sub->d_->autoresizingMask != NSViewNotSizable) sub->d_->resizeWithOldSuperviewSize(oldSize);
  }
}

// Drawing ----------------------------------------------------------------

namespace appkit {

namespace {

// The size is the full length of the mapping, not what an image uses of it, because munmap and the
// byte count both need the whole.
struct Mapping {
  void *address;
  size_t size;
};

// Drawing memory given back by views that went, kept for views of the same
// size to come (a popover shown again): its pages are the process's already,
// where fresh ones each cost a fault as they are first drawn. Off unless the
// program asks for it.
struct KeptMappings {
  std::mutex lock;
  std::vector<Mapping> kept;  // oldest first
  // The bytes are the sum of the kept sizes, changed under the lock together with the list. With
  // the limit at 0 nothing is kept.
  size_t bytes = 0, limit = 0;
};

KeptMappings &Kept() {
  static KeptMappings *kept = new KeptMappings;  // views may go at exit
  return *kept;
}

// Drops the oldest kept mappings beyond the limit; the lock is held.
std::vector<Mapping> TrimKept(KeptMappings &kept) {
  // The caller unmaps what is returned once it has let go of the lock, so other threads do not
  // wait for the kernel. The loop cannot run past an empty list, as the bytes are then 0.
  std::vector<Mapping> dropped;
  while (kept.bytes > kept.limit) {
    dropped.push_back(kept.kept.front());
    kept.bytes -= kept.kept.front().size;
    kept.kept.erase(kept.kept.begin());
  }
  return dropped;
}

// Takes over the mapping, either to keep it or to unmap it. With a limit of 100 and mappings of 60
// and 30 kept, giving back 40 makes 130, so the oldest (60) goes and 70 stay.
void GiveBack(const Mapping &mapping) {
  KeptMappings &kept = Kept();
  std::vector<Mapping> dropped;
  {
    std::lock_guard guard(kept.lock);
    if (mapping.size <= kept.limit) {
      kept.kept.push_back(mapping);
      kept.bytes += mapping.size;
      dropped = TrimKept(kept);
    } else {
      dropped.push_back(mapping);
    }
  }
  for (const Mapping &m : dropped) munmap(m.address, m.size);
}

// The kept mapping that best holds that many bytes: one of the size, else
// the smallest larger one that wastes no more than the size again.
std::vector<Mapping>::iterator BestKept(KeptMappings &kept, size_t size) {
  // The lock is held by the caller. For 10 bytes among mappings of 25, 18 and 12, the 12 is
  // chosen; the 25 is more than twice the size and would not be taken even if it were alone.
  auto best = kept.kept.end();
  for (auto m = kept.kept.begin(); m != kept.kept.end(); ++m)
    if (m->size >= size && m->size <= 2 * size && (best == kept.kept.end() || m->size < best->size)) best = m;
  return best;
}

// A kept mapping for that many bytes, cleared, or none. Its pages in memory
// are cleared; the others (never written, or swapped out) are given back to
// the kernel, which hands out zeroed pages for them again.
std::optional<Mapping> TakeKept(size_t needed) {
  // The mapping leaves the list under the lock, so it belongs to this call alone and can be
  // cleared after unlocking.
  Mapping mapping{};
  {
    KeptMappings &kept = Kept();
    std::lock_guard guard(kept.lock);
    auto found = BestKept(kept, needed);
    if (found == kept.kept.end()) return std::nullopt;
    mapping = *found;
    kept.kept.erase(found);
    kept.bytes -= mapping.size;
  }
  const size_t size = mapping.size;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // One byte a page, rounded up to cover a last page in part; mincore sets the lowest bit for a
  // page in memory.
  std::vector<unsigned char> resident((size + page - 1) / page);
  auto *bytes = static_cast<unsigned char *>(mapping.address);
  // Without knowing which pages are in memory, all of them are cleared by writing.
  if (mincore(mapping.address, size, resident.data()) != 0) {
    std::memset(bytes, 0, size);
    return mapping;
  }
  for (size_t i = 0; i < resident.size(); ++i) {
    if (resident[i] & 1) {
      // The last page may reach past the size, so the length is cut to what is left.
      std::memset(bytes + i * page, 0, std::min(page, size - i * page));
      continue;
    }
    // A run of absent pages is given back in one call instead of one call a page.
    size_t end = i + 1;
    while (end < resident.size() && !(resident[end] & 1)) ++end;
    madvise(bytes + i * page, (end - i) * page, MADV_DONTNEED);
    // Steps to the last page of the run, as the loop's own increment moves on to the page after
    // it.
    i = end - 1;
  }
  return mapping;
}

}  // namespace

// Returns an image of cleared pixels that owns its memory, or a null image when there is none.
// Images of at least kZeroedPagesFrom bytes use whole mappings, kept or new; smaller ones, and
// those whose mapping failed, come from calloc.
QImage ZeroedImage(int width, int height, qsizetype stride) {
  size_t size = size_t(stride) * size_t(height);
  void *data = MAP_FAILED;
  if (size >= kZeroedPagesFrom) {
    if (const std::optional<Mapping> kept = TakeKept(size)) {
      data = kept->address;
      // A kept mapping may be larger than asked for. Its real size has to travel with the image,
      // or giving it back would miscount the bytes and later unmap just a part.
      size = kept->size;
    } else {
      data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
  }
  // Qt runs the cleanup function when the last copy of the image goes, so the mapping returns to
  // the pool no sooner than that.
  if (data != MAP_FAILED)
    return QImage(static_cast<uchar *>(data), width, height, stride, kCacheFormat,
                  [](void *info) {
                    auto *mapping = static_cast<Mapping *>(info);
                    GiveBack(*mapping);
                    delete mapping;
                  },
                  new Mapping{data, size});
  data = std::calloc(size, 1);
  return data ? QImage(static_cast<uchar *>(data), width, height, stride, kCacheFormat,
                       [](void *memory) { std::free(memory); }, data)
              : QImage();
}

// A lower limit takes effect at once by dropping the oldest mappings; 0 empties the pool.
void KeepDrawingMemory(size_t bytes) {
  KeptMappings &kept = Kept();
  std::vector<Mapping> dropped;
  {
    std::lock_guard guard(kept.lock);
    kept.limit = bytes;
    dropped = TrimKept(kept);
  }
  for (const Mapping &m : dropped) munmap(m.address, m.size);
}

void PrepareDrawingMemory(size_t bytes) {
  KeptMappings &kept = Kept();
  {
    std::lock_guard guard(kept.lock);
    // Nothing is prepared for a size that would come from calloc, that the pool could not keep, or
    // that a kept mapping already serves.
    if (bytes < kZeroedPagesFrom || bytes > kept.limit || BestKept(kept, bytes) != kept.kept.end()) return;
  }
  // The kernel maps and clears the pages in one call, on a thread of its
  // own, instead of a fault a page on the main thread as they are drawn.
  std::thread([bytes] {
    void *data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // Enters the pool as a used mapping would, so a limit lowered in the meantime is still obeyed
    // and the memory is then unmapped.
    if (data != MAP_FAILED) GiveBack(Mapping{data, bytes});
  }).detach();
}

uint32_t CacheBitmapInfo() {
  // Qt's premultiplied ARGB32 is a native-endian 32-bit word, alpha highest.
  return kCGImageAlphaPremultipliedFirst |
         (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? kCGBitmapByteOrder32Little : kCGBitmapByteOrder32Big);
}

}  // namespace appkit

void NSView::setKeptDrawingMemory(size_t bytes) { appkit::KeepDrawingMemory(bytes); }

void NSView::prepareDrawingMemory(NSSize size) {
  // The size belongs to no window yet, so the primary screen's scale stands for the one the view
  // will have. At scale 2 a size of 100 by 50 needs 200 * 4 * 100 = 80000 bytes, computed as
  // renderInvalid does for its image, so that the mapping fits.
  QScreen *screen = QGuiApplication::primaryScreen();
  const qreal scale = screen ? screen->devicePixelRatio() : 1;
  const size_t width = size_t(std::ceil(std::max<CGFloat>(0, size.width) * scale));
  const size_t height = size_t(std::ceil(std::max<CGFloat>(0, size.height) * scale));
  appkit::PrepareDrawingMemory(width * 4 * height);
}

// The part of a view too big for one image that its cache keeps, in widget
// coordinates: what shows, with as much again above and below (and beside)
// while that fits the image's limit; empty when nothing of it shows. The
// part kept so far stays while what shows lies inside it.
QRect NSViewPrivate::CacheWindow(CGFloat scale) const {
  const NSRect visible = q->visibleRect();
  if (CGRectIsEmpty(visible)) return QRect();
  const QRect shown = widgetRect(visible).toAlignedRect();
  const QRect whole(0, 0, int(std::ceil(frame.size.width)), int(std::ceil(frame.size.height)));
  // Keeping the part spares a redraw with each small scroll, since renderInvalid starts a new
  // image whenever the part changes.
  if (!cacheWindow.isEmpty() && cacheWindow.contains(shown) && whole.contains(cacheWindow)) return cacheWindow;
  // The limit is in pixels while the spans are in widget units, so a scale of 2 halves it.
  const int limit = int(kLargestCachedSide / scale);
  // With 200 shown from 500 in a length of 5000, and a limit above 600, the span is 600 long and
  // starts at 300. Shown from 4800 it would start at 4600, which is pulled back to 4400 to end
  // with the view.
  auto span = [limit](int start, int length, int wholeLength) {
    // Shown, then as much again on each side, within the limit and the view.
    const int grown = std::min(limit, std::max(length, 3 * length));
    const int from = std::max(0, std::min(start - (grown - length) / 2, wholeLength - grown));
    return std::make_pair(from, std::min(grown, wholeLength - from));
  };
  const auto [x, width] = span(shown.x(), shown.width(), whole.width());
  const auto [y, height] = span(shown.y(), shown.height(), whole.height());
  return QRect(x, y, width, height) & whole;
}

// Brings the cached image up to date. The steps build on each other: covered and unseen rectangles
// are taken out, the image is sized or replaced, old drawing in the rest is cleared, and drawRect
// runs clipped to what remains.
void NSViewPrivate::renderInvalid() {
  // What an opaque subview covers whole would be drawn for nothing: it
  // paints over it.
  std::erase_if(invalid, [this](const NSRect &r) {
    // The rectangle must lie whole within one direct subview's frame; one that is covered in part,
    // or by two subviews together, is still drawn. A faded subview lets the view show through and
    // does not count.
    for (NSView *sub : subviews)
      if (!sub->d_->hidden && sub->isOpaque() && sub->alphaValue() >= 1 && CGRectContainsRect(sub->d_->frame, r)) return true;
    return false;
  });
  const CGFloat scale = backingScale();
  deferUnseen();
  // At least one pixel each way, so that an empty view still gets a valid image.
  QSize pixels(std::max(1, int(std::ceil(frame.size.width * scale))),
               std::max(1, int(std::ceil(frame.size.height * scale))));
  QRect window;
  if (std::max(pixels.width(), pixels.height()) > kLargestCachedSide) {
    window = CacheWindow(scale);
    if (window.isEmpty()) return;  // nothing shows: drawn when it does
    pixels = QSize(int(std::ceil(window.width() * scale)), int(std::ceil(window.height() * scale)));
  }
  // A big view scrolled past the part it keeps draws the new part, asked
  // or not.
  if (invalid.empty() && window == cacheWindow) return;
  if (cache.size() != pixels || window != cacheWindow) {
    // The new image is marked invalid as a whole below, which takes in all that was waiting.
    unseen.clear();
    // Zeroed (clear) memory whose pages the kernel maps as they are first
    // written: a big view that draws little, an overlay over a whole
    // display, a table's row that draws nothing, costs what it draws and not
    // its size. (calloc clears memory it takes back from the heap by
    // writing every byte of it.)
    const qsizetype stride = qsizetype(pixels.width()) * 4;
    cache = appkit::ZeroedImage(pixels.width(), pixels.height(), stride);
    if (cache.isNull()) {
      invalid.clear();
      return;
    }
    cacheCleared = true;
    // The old drawing went with the old image, so the record of what is drawn starts again from
    // nothing.
    cacheDrawn = QRect();
    cacheWindow = window;
    // The bottomRight of a QRect is its last unit, not its edge: a part 600 wide from 0 ends at
    // 599. Adding 1 gives the edge.
    const NSPoint a = fromWidget(window.topLeft()), b = fromWidget(window.bottomRight() + QPoint(1, 1));
    invalid.assign(1, window.isEmpty() ? bounds : CGRectStandardize(NSMakeRect(a.x, a.y, b.x - a.x, b.y - a.y)));
    // The whole part was just marked, so it is split again into what shows now and what can wait.
    deferUnseen();
    if (invalid.empty()) return;
  }
  // Lets paint draw the image in widget units although it holds scale times as many pixels each
  // way.
  cache.setDevicePixelRatio(scale);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // The context draws straight into the image's own memory, so no copying is needed afterwards,
  // but the image must stay in place until the context is released.
  CGContextRef context = CGBitmapContextCreate(cache.bits(), pixels.width(), pixels.height(), 8,
                                               cache.bytesPerLine(), space, appkit::CacheBitmapInfo());
  CGColorSpaceRelease(space);
  std::vector<NSRect> rects;
  // Emptied before drawing, so that a rectangle marked from within drawRect is kept for the next
  // pass instead of being lost.
  rects.swap(invalid);
  if (!context) return;
  // Pixels (y up) from the view's coordinates; a part of a big view starts
  // at its own corner.
  if (!cacheWindow.isEmpty())
    CGContextTranslateCTM(context, -cacheWindow.x() * scale,
                          -(frame.size.height - cacheWindow.y() - cacheWindow.height()) * scale);
  CGContextScaleCTM(context, scale, scale);
  // The bitmap's y runs up from the bottom. For a flipped view the origin moves to the top edge
  // and y is mirrored, so that it runs down.
  if (q->isFlipped()) {
    CGContextTranslateCTM(context, 0, frame.size.height);
    CGContextScaleCTM(context, 1, -1);
  }
  CGContextScaleCTM(context, Ratio(frame.size.width, bounds.size.width), Ratio(frame.size.height, bounds.size.height));
  CGContextTranslateCTM(context, -bounds.origin.x, -bounds.origin.y);
  // The clip protects the rest of the image, which still holds valid drawing from earlier passes.
  CGContextClipToRects(context, rects.data(), rects.size());
  // Only what was drawn before needs clearing: the rest is clear already.
  if (!cacheCleared) {
    for (const NSRect &r : rects) {
      const QRectF wipe = widgetRect(r) & QRectF(cacheDrawn);
      if (wipe.isEmpty()) continue;
      const NSPoint a = fromWidget(wipe.topLeft()), b = fromWidget(wipe.bottomRight());
      CGContextClearRect(context, CGRectStandardize(NSMakeRect(a.x, a.y, b.x - a.x, b.y - a.y)));
    }
  }
  cacheCleared = false;
  // The view gets a single rectangle around all the parts, and can ask getRectsBeingDrawn for the
  // parts themselves.
  NSRect dirty = CGRectNull;
  for (const NSRect &r : rects) dirty = CGRectUnion(dirty, r);
  {
    appkit::DrawingScope scope(context, q->isFlipped());
    // Points at a local list, so it is valid during drawRect and must be set back before the list
    // goes.
    drawing = &rects;
    ++drawCount;
    q->drawRect(dirty);
    drawing = nullptr;
  }
  const CGRect drawn = CGBitmapContextGetDrawnPixels(context);
  if (!CGRectIsNull(drawn)) {
    // Turns pixels into widget units: at scale 2 the pixels (40, 20, 100, 60) become (20, 10, 50,
    // 30), moved by the corner of the part kept. Rounding outwards keeps the drawing's edges
    // inside the record. It grows until the image is replaced, so it may cover more than is drawn
    // but not less.
    const QRectF pixelsDrawn(drawn.origin.x, drawn.origin.y, drawn.size.width, drawn.size.height);
    cacheDrawn |= QRectF(pixelsDrawn.topLeft() / scale, pixelsDrawn.size() / scale)
                      .translated(cacheWindow.topLeft())
                      .toAlignedRect();
  }
  CGContextRelease(context);
}

// What is to be drawn out of sight (the rest of a long document below the
// part scrolled to, a view reaching past its superview) waits in unseen
// until it shows, as a scroll's paint event asks for it: a canvas of
// a thousand objects costs the drawing of those that show. What waits and
// now shows is drawn with the rest.
void NSViewPrivate::deferUnseen() {
  // With 0..100 in sight and 0..500 marked, 0..100 is drawn and 100..500 waits. After scrolling to
  // 80..180 the waiting part touches the sight and moves over whole; the second loop then cuts it
  // to 100..180 and sends 180..500 back to wait.
  if (invalid.empty() && unseen.empty()) return;
  // Rounded outwards to whole units, so that a line showing in part is drawn.
  const NSRect sight = CGRectIntegral(q->visibleRect());
  std::vector<NSRect> waiting;
  waiting.swap(unseen);
  for (const NSRect &r : waiting) {
    if (CGRectIntersectsRect(r, sight))
      AddRect(invalid, r);
    else
      AddRect(unseen, r);
  }
  std::vector<NSRect> asked;
  // Taken out first, since the loop fills the same list again with the cut rectangles.
  asked.swap(invalid);
  for (const NSRect &r : asked) {
    const NSRect shown = CGRectIntersection(r, sight);
    if (!CGRectIsNull(shown) && !CGRectIsEmpty(shown)) AddRect(invalid, shown);
    AddOutside(unseen, r, sight);
  }
  // Many small parts (objects changing out of sight one by one) wait as one.
  if (unseen.size() > kMostUnseenRects) {
    // The union may take in areas nobody asked for; that costs some drawing later but leaves out
    // nothing that was marked.
    NSRect all = CGRectNull;
    for (const NSRect &r : unseen) all = CGRectUnion(all, r);
    unseen.assign(1, all);
  }
}

// Drawing happens before the painter opens, so that the widget gets the current image. When no
// image could be made, nothing is painted.
void NSViewPrivate::paint(QPaintEvent *event) {
  renderInvalid();
  if (cache.isNull()) return;
  QPainter painter(widget);
  // One rectangle at a time: under a clip of several rectangles the raster
  // engine blends the whole image span by span (and hands the spans to its
  // thread pool), where a rectangular clip takes its direct blending path.
  // What was never drawn is clear: nothing to blend there.
  for (const QRect &rect : event->region()) {
    const QRect drawn = rect & cacheDrawn;
    if (drawn.isEmpty()) continue;
    painter.setClipRect(drawn);
    painter.drawImage(QPointF(cacheWindow.topLeft()), cache);
  }
}

NSViewWidget::NSViewWidget(NSView *view) : view_(view) {
  // Makes Qt report moves with no button pressed, without which the pointer could not be followed
  // over the view.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  // Qt does not fill the widget before painting, so what lies behind shows where the view draws
  // nothing.
  setAttribute(Qt::WA_NoSystemBackground);
}

void NSViewWidget::paintEvent(QPaintEvent *event) { view_->d_->paint(event); }

// Input goes to the window, which routes it through the view hierarchy.
void NSViewWidget::mousePressEvent(QMouseEvent *event) {
  if (NSWindow *w = view_->window()) w->d_->handleMouse(event, this);
}
void NSViewWidget::mouseReleaseEvent(QMouseEvent *event) {
  if (NSWindow *w = view_->window()) w->d_->handleMouse(event, this);
}
void NSViewWidget::mouseDoubleClickEvent(QMouseEvent *event) {
  if (NSWindow *w = view_->window()) w->d_->handleMouse(event, this);
}
void NSViewWidget::mouseMoveEvent(QMouseEvent *event) {
  if (NSWindow *w = view_->window()) w->d_->handleMouse(event, this);
}
void NSViewWidget::wheelEvent(QWheelEvent *event) {
  if (NSWindow *w = view_->window()) w->d_->handleWheel(event, this);
}

// NSView -----------------------------------------------------------------

NSView::NSView(NSRect frame) : d_(std::make_unique<NSViewPrivate>(this)) {
  // Qt needs its application object before the first widget is made.
  appkit::EnsureQtApplication();
  d_->frame = frame;
  d_->bounds = NSMakeRect(0, 0, frame.size.width, frame.size.height);
  d_->widget = new NSViewWidget(this);
  // Without a parent a shown widget would be a window, so it stays hidden until attachWidget finds
  // it a parent.
  d_->widget->hide();
}

NSView::~NSView() {
  if (d_->animator) d_->animator->release();
  if (d_->animations) d_->animations->release();
  for (NSTrackingArea *area : d_->trackingAreas) area->release();
  // A subview may be retained elsewhere and live on, so it is cut loose before its reference is
  // given up. Its widget is taken out of this one first: Qt deletes child widgets with their
  // parent, and the subview's own destructor would delete it again.
  for (NSView *sub : d_->subviews) {
    sub->d_->superview = nullptr;
    sub->setNextResponder(nullptr);
    sub->d_->setWindow(nullptr);
    if (sub->d_->widget) sub->d_->widget->setParent(nullptr);
    sub->release();
  }
  d_->subviews.clear();
  delete d_->widget;
}

NSRect NSView::frame() const { return d_->frame; }

void NSView::setFrame(NSRect frame) {
  // Comes before the comparison, so setting the frame the view already has counts as a direct
  // change too.
  appkit::ViewValueSetDirectly(this, appkit::kFrameKey);
  if (NSEqualRects(frame, d_->frame)) return;
  const NSSize oldSize = d_->frame.size;
  const bool resized = !NSEqualSizes(oldSize, frame.size);
  // Scaled bounds keep their scale; unscaled bounds follow the frame's size.
  if (resized) {
    // A frame 100 wide with bounds 200 wide has the ratio 2, so a frame of 150 gives bounds of
    // 300.
    d_->bounds.size.width = frame.size.width * Ratio(d_->bounds.size.width, oldSize.width);
    d_->bounds.size.height = frame.size.height * Ratio(d_->bounds.size.height, oldSize.height);
    if (oldSize.width == 0) d_->bounds.size.width = frame.size.width;
    if (oldSize.height == 0) d_->bounds.size.height = frame.size.height;
  }
  d_->frame = frame;
  // Reads the stored frame, so it has to follow the assignment above.
  d_->syncWidgetGeometry();
  if (resized) {
    d_->resizeSubviews(oldSize);
    // Subviews that kept their frames may still move on screen: when an unflipped view grows from
    // 100 to 150 high, a subview 20 high at the bottom goes from 80 to 130 in widget coordinates.
    d_->syncSubviewGeometry();
    setNeedsDisplay(true);
    updateTrackingAreas();
  }
  // Posted for a move as well as a resize, and after all geometry is up to date, so observers see
  // the final state.
  if (d_->postsFrameChanges) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSViewFrameDidChangeNotification, this);
  }
}

void NSView::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, d_->frame.size}); }
void NSView::setFrameSize(NSSize size) { setFrame(NSRect{d_->frame.origin, size}); }

NSRect NSView::bounds() const { return d_->bounds; }

// A new origin scrolls the content and a new size scales it. Either way the subviews' widgets move
// while their frames stay, and this view's drawing is out of date as a whole.
void NSView::setBounds(NSRect bounds) {
  if (NSEqualRects(bounds, d_->bounds)) return;
  d_->bounds = bounds;
  d_->syncSubviewGeometry();
  setNeedsDisplay(true);
  if (d_->postsBoundsChanges) {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSViewBoundsDidChangeNotification, this);
  }
}

bool NSView::postsFrameChangedNotifications() const { return d_->postsFrameChanges; }
void NSView::setPostsFrameChangedNotifications(bool flag) { d_->postsFrameChanges = flag; }
bool NSView::postsBoundsChangedNotifications() const { return d_->postsBoundsChanges; }
void NSView::setPostsBoundsChangedNotifications(bool flag) { d_->postsBoundsChanges = flag; }

void NSView::setBoundsOrigin(NSPoint origin) { setBounds(NSRect{origin, d_->bounds.size}); }
void NSView::setBoundsSize(NSSize size) { setBounds(NSRect{d_->bounds.origin, size}); }

// Starts with the bounds and cuts them by the bounds of each superview in turn, converting there
// and back. A document 500 high in a view that shows 100 of it, scrolled to 200, gives 200..300.
// Hidden views are not considered.
NSRect NSView::visibleRect() const {
  NSRect visible = d_->bounds;
  for (const NSView *v = this; v->d_->superview; v = v->d_->superview) {
    const NSView *s = v->d_->superview;
    const NSRect inSuper = s->convertRectFromView(visible, this);
    const NSRect clipped = CGRectIntersection(inSuper, s->d_->bounds);
    if (CGRectIsNull(clipped) || CGRectIsEmpty(clipped)) return NSZeroRect;
    visible = CGRectIntersection(visible, convertRectFromView(clipped, s));
  }
  return CGRectIsNull(visible) ? NSZeroRect : visible;
}

NSAutoresizingMaskOptions NSView::autoresizingMask() const { return d_->autoresizingMask; }
void NSView::setAutoresizingMask(NSAutoresizingMaskOptions mask) { d_->autoresizingMask = mask; }
bool NSView::autoresizesSubviews() const { return d_->autoresizesSubviews; }
void NSView::setAutoresizesSubviews(bool flag) { d_->autoresizesSubviews = flag; }

NSView *NSView::superview() const { return d_->superview; }

NSArray *NSView::subviews() const {
  return appkit::ArrayOf(d_->subviews);
}

// The live list itself, not a copy: adding or removing a subview while walking through it
// invalidates the iterators.
const std::vector<NSView *> &NSView::subviewList() const { return d_->subviews; }

void NSView::addSubview(NSView *view) { addSubviewPositionedRelativeTo(view, true, nullptr); }

void NSView::addSubviewPositionedRelativeTo(NSView *view, bool above, NSView *other) {
  // A view cannot go into itself or into one of its own descendants, as the walks up the
  // superviews would then have no end.
  if (!view || view == this || isDescendantOf(view)) return;
  // This reference becomes the superview's own. It is taken first because removeFromSuperview
  // releases the old superview's, which may be the last.
  view->retain();
  view->removeFromSuperview();
  auto &list = d_->subviews;
  // Looked up after the removal, since a view moving within the same superview shifts the others.
  // When the other view is not among them, the new one goes in front of all or behind all.
  auto at = std::find(list.begin(), list.end(), other);
  if (at == list.end()) {
    at = above ? list.end() : list.begin();
  } else if (above) {
    ++at;
  }
  list.insert(at, view);
  // Set before attachWidget, which finds the parent widget and the position through the superview.
  view->d_->superview = this;
  view->setNextResponder(this);
  view->d_->attachWidget();
  // Qt stacks siblings by their order among the parent's children.
  for (NSView *sub : list) {
    // Raising each in list order leaves the last on top, in agreement with hitTest, which asks the
    // last first.
    if (sub->d_->widget) sub->d_->widget->raise();
  }
  view->d_->setWindow(d_->window);
  view->viewDidMoveToSuperview();
  view->setNeedsDisplay(true);
  didAddSubview(view);
}

void NSView::removeFromSuperview() {
  NSView *superview = d_->superview;
  if (!superview) return;
  superview->willRemoveSubview(this);
  auto &list = superview->d_->subviews;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The window holds a reference to the view that took the mouse press. If that view leaves with
  // this subtree, the reference is dropped so that later drags and the release do not go to it.
  // This needs the superview links and the window, which are cleared below.
  if (NSWindow *w = d_->window; w && w->mouseDownView() && w->mouseDownView()->isDescendantOf(this)) {
    w->d_->mouseDownView->release();
    w->d_->mouseDownView = nullptr;
  }
  d_->setWindow(nullptr);
  d_->superview = nullptr;
  setNextResponder(nullptr);
  if (d_->widget) {
    d_->widget->hide();
    d_->widget->setParent(nullptr);
  }
  viewDidMoveToSuperview();
  // Gives up the superview's reference, which may delete this view, so nothing of it may be
  // touched afterwards.
  release();
}

NSScrollView *NSView::enclosingScrollView() const {
  // Starts above the view, so a scroll view gets the one around it and not itself.
  for (NSView *v = d_->superview; v; v = v->d_->superview) {
    if (auto *scroll = dynamic_cast<NSScrollView *>(static_cast<CFRuntimeBase *>(v))) return scroll;
  }
  return nullptr;
}

// A view counts as its own descendant, which removeFromSuperview relies on when the view itself
// took the mouse press.
bool NSView::isDescendantOf(const NSView *view) const {
  for (const NSView *v = this; v; v = v->d_->superview) {
    if (v == view) return true;
  }
  return false;
}

NSWindow *NSView::window() const { return d_->window; }
void NSView::viewWillMoveToWindow(NSWindow *) {}
void NSView::viewDidMoveToWindow() {}
void NSView::viewDidMoveToSuperview() {}

bool NSView::isHidden() const { return d_->hidden; }

void NSView::setHidden(bool hidden) {
  if (d_->hidden == hidden) return;
  d_->hidden = hidden;
  // Unhiding a view that has no parent widget must not open it as a window; attachWidget shows it
  // later.
  if (d_->widget) d_->widget->setVisible(!hidden && d_->widget->parentWidget());
  if (!hidden) setNeedsDisplay(true);
}

NSString *NSView::toolTip() const {
  return d_->toolTip.isEmpty() ? nullptr : NSString::stringWithUTF8String(d_->toolTip.toUtf8().constData());
}

void NSView::setToolTip(const NSString *text) {
  d_->toolTip = text ? QString::fromUtf8(text->UTF8String()) : QString();
  if (d_->widget) d_->widget->setToolTip(d_->toolTip);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
  for (const NSView *v = this; v; v = v->d_->superview) {
    if (v->d_->hidden) return true;
  }
  return false;
}

CGFloat NSView::alphaValue() const { return d_->alpha; }

void NSView::setAlphaValue(CGFloat alpha) {
  appkit::ViewValueSetDirectly(this, appkit::kAlphaValueKey);
  d_->alpha = std::clamp<CGFloat>(alpha, 0, 1);
  if (!d_->widget) return;
  // At full opacity the effect is removed, sparing Qt the drawing through an extra image. The
  // widget owns its effect and deletes it when it is replaced. The effect fades the child widgets
  // too, so subviews fade with the view.
  if (d_->alpha >= 1) {
    d_->widget->setGraphicsEffect(nullptr);
  } else {
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(d_->widget->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(d_->widget);
      d_->widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(d_->alpha);
  }
}

NSInteger NSView::tag() const { return d_->tag; }
void NSView::setTag(NSInteger tag) { d_->tag = tag; }
bool NSView::wantsLayer() const { return d_->wantsLayer; }
void NSView::setWantsLayer(bool flag) { d_->wantsLayer = flag; }

// The point is in the superview's coordinates. Subviews are asked from front to back, and the view
// itself is the answer when none takes it. A hidden view takes its whole subtree out, and subviews
// reaching past the frame are not found out there.
NSView *NSView::hitTest(NSPoint point) {
  if (d_->hidden) return nullptr;
  if (!NSMouseInRect(point, d_->frame, d_->superviewFlipped())) return nullptr;
  const NSPoint local = d_->fromSuperview(point);
  for (auto it = d_->subviews.rbegin(); it != d_->subviews.rend(); ++it) {
    if (NSView *hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

// Goes through the base coordinates, which the two views must share, up from one and down to the
// other. A null view means that the point is in base coordinates already.
NSPoint NSView::convertPointFromView(NSPoint point, const NSView *view) const {
  const NSPoint base = view ? view->d_->toBase(point) : point;
  return d_->fromBase(base);
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView *view) const {
  const NSPoint base = d_->toBase(point);
  return view ? view->d_->fromBase(base) : base;
}

// Converts two opposite corners; a difference in flippedness turns the height negative, which
// standardizing puts right.
NSRect NSView::convertRectFromView(NSRect rect, const NSView *view) const {
  const NSRect r = CGRectStandardize(rect);
  const NSPoint a = convertPointFromView(r.origin, view);
  const NSPoint b = convertPointFromView(NSMakePoint(NSMaxX(r), NSMaxY(r)), view);
  return CGRectStandardize(NSMakeRect(a.x, a.y, b.x - a.x, b.y - a.y));
}

NSRect NSView::convertRectToView(NSRect rect, const NSView *view) const {
  const NSRect r = CGRectStandardize(rect);
  const NSPoint a = convertPointToView(r.origin, view);
  const NSPoint b = convertPointToView(NSMakePoint(NSMaxX(r), NSMaxY(r)), view);
  return CGRectStandardize(NSMakeRect(a.x, a.y, b.x - a.x, b.y - a.y));
}

// The size comes back positive whatever the flippedness, with just the scales applied.
NSSize NSView::convertSizeFromView(NSSize size, const NSView *view) const {
  return convertRectFromView(NSMakeRect(0, 0, size.width, size.height), view).size;
}

NSSize NSView::convertSizeToView(NSSize size, const NSView *view) const {
  return convertRectToView(NSMakeRect(0, 0, size.width, size.height), view).size;
}

// Scales from zero without rounding, so 10.25 at scale 2 becomes 20.5.
NSRect NSView::convertRectToBacking(NSRect rect) const {
  const CGFloat scale = d_->backingScale();
  const NSRect r = CGRectStandardize(rect);
  return NSMakeRect(r.origin.x * scale, r.origin.y * scale, r.size.width * scale, r.size.height * scale);
}

void NSView::drawRect(NSRect) {}

// Parts that wait out of sight do not count.
bool NSView::needsDisplay() const { return !d_->invalid.empty(); }

void NSView::setNeedsDisplay(bool flag) {
  if (flag) {
    setNeedsDisplayInRect(d_->bounds);
  } else {
    d_->invalid.clear();
    d_->unseen.clear();
  }
}

// Cut to the bounds first, so marking something outside does nothing. The list follows the same
// rule as AddRect: no rectangle in it holds another.
void NSView::setNeedsDisplayInRect(NSRect rect) {
  const NSRect r = CGRectIntersection(CGRectStandardize(rect), d_->bounds);
  if (CGRectIsNull(r) || CGRectIsEmpty(r)) return;
  auto &invalid = d_->invalid;
  for (const NSRect &known : invalid) {
    if (CGRectContainsRect(known, r)) return;
  }
  invalid.erase(std::remove_if(invalid.begin(), invalid.end(), [&](const NSRect &known) {
                  return CGRectContainsRect(r, known);
                }),
                invalid.end());
  invalid.push_back(r);
  // Schedules the paint event that leads to renderInvalid. Marks made before that event comes are
  // drawn together. A widget put in by setPlatformWidget is not asked to update.
  if (d_->plainWidget && d_->widget) d_->widget->update(d_->widgetRect(r).toAlignedRect());
}

// Outside of drawing the count is 0 and the pointer leads to an empty rectangle, so it can be read
// either way. During drawing it points into a list that goes when drawRect has returned.
void NSView::getRectsBeingDrawn(const NSRect **rects, NSInteger *count) const {
  static const NSRect none{};
  const std::vector<NSRect> *drawing = d_->drawing;
  if (rects) *rects = drawing && !drawing->empty() ? drawing->data() : &none;
  if (count) *count = drawing ? NSInteger(drawing->size()) : 0;
}

// Outside of drawing there is nothing to compare with, so the answer is yes.
bool NSView::needsToDrawRect(NSRect rect) const {
  if (!d_->drawing) return true;
  for (const NSRect &r : *d_->drawing) {
    if (CGRectIntersectsRect(r, rect)) return true;
  }
  return false;
}

// Brings the cached images up to date now; they reach the screen with the paint events. A view
// with a platform widget is passed over, but its subviews are not.
void NSView::displayIfNeeded() {
  if (d_->hidden) return;
  if (d_->plainWidget) d_->renderInvalid();
  for (NSView *sub : d_->subviews) sub->displayIfNeeded();
}

void NSView::display() { displayRect(d_->bounds); }

void NSView::displayRect(NSRect rect) {
  setNeedsDisplayInRect(rect);
  for (NSView *sub : d_->subviews) {
    const NSRect inSub = sub->convertRectFromView(rect, this);
    sub->setNeedsDisplayInRect(inSub);
  }
  displayIfNeeded();
}

// Draws a view and its subviews; the context's user space is the view's.
void NSViewPrivate::drawHierarchy(NSView *view, NSRect rect, CGContextRef context) {
  // Draws with drawRect into the given context and leaves the cached images and invalid lists
  // alone. Each view's clip stays in force for its subviews, so none draws outside its superview.
  NSViewPrivate *d = view->d_.get();
  CGContextSaveGState(context);
  CGContextClipToRect(context, rect);
  {
    appkit::DrawingScope scope(context, view->isFlipped());
    std::vector<NSRect> rects{rect};
    d->drawing = &rects;
    ++d->drawCount;
    view->drawRect(rect);
    d->drawing = nullptr;
  }
  for (NSView *sub : d->subviews) {
    NSViewPrivate *s = sub->d_.get();
    if (s->hidden) continue;
    // The subview's frame and the rectangle are both in this view's coordinates; a subview outside
    // the rectangle is skipped with all below it.
    const NSRect visible = CGRectIntersection(s->frame, rect);
    if (CGRectIsNull(visible) || CGRectIsEmpty(visible)) continue;
    CGContextSaveGState(context);
    // The subview's coordinates in the view's (see toSuperview).
    const bool same = sub->isFlipped() == view->isFlipped();
    const CGFloat sx = Ratio(s->frame.size.width, s->bounds.size.width);
    const CGFloat sy = Ratio(s->frame.size.height, s->bounds.size.height);
    // When the flippedness differs, the origin goes to the frame's far edge and y is mirrored: for
    // a frame from 20 to 70, the subview's bottom edge y = 0 lands at 70 and its y = 10 at 60, if
    // unscaled.
    CGContextTranslateCTM(context, s->frame.origin.x, same ? s->frame.origin.y : NSMaxY(s->frame));
    CGContextScaleCTM(context, sx, same ? sy : -sy);
    CGContextTranslateCTM(context, -s->bounds.origin.x, -s->bounds.origin.y);
    const bool faded = s->alpha < 1;
    // The layer gathers the subview with all its descendants and fades them once as a whole.
    // Fading each by itself would let a view show through its own subviews.
    if (faded) {
      CGContextSetAlpha(context, s->alpha);
      CGContextBeginTransparencyLayer(context, nullptr);
    }
    drawHierarchy(sub, sub->convertRectFromView(visible, view), context);
    if (faded) CGContextEndTransparencyLayer(context);
    CGContextRestoreGState(context);
  }
  CGContextRestoreGState(context);
}

void NSView::displayRectIgnoringOpacityInCGContext(NSRect rect, CGContextRef context) {
  if (!context) return;
  NSViewPrivate::drawHierarchy(this, CGRectStandardize(rect), context);
}

// The caller owns the returned image; an empty rectangle or a failed context gives null. Sizes are
// rounded up, so 10.2 by 10.2 at scale 1 gives 11 by 11 pixels.
CGImageRef NSView::copyImageOfRect(NSRect rect) {
  const NSRect r = CGRectStandardize(rect);
  const CGFloat scale = d_->backingScale();
  const size_t width = size_t(std::ceil(r.size.width * scale));
  const size_t height = size_t(std::ceil(r.size.height * scale));
  if (width == 0 || height == 0) return nullptr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  CGContextScaleCTM(context, scale, scale);
  if (isFlipped()) {
    CGContextTranslateCTM(context, 0, r.size.height);
    CGContextScaleCTM(context, 1, -1);
  }
  // Puts the rectangle's own corner at the image's corner, wherever it lies in the view.
  CGContextTranslateCTM(context, -r.origin.x, -r.origin.y);
  displayRectIgnoringOpacityInCGContext(r, context);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return image;
}

// Counts the calls of drawRect, from the cached path and from drawHierarchy alike.
NSInteger NSViewTestAccess::DrawCount(const NSView *view) { return view->d_->drawCount; }

void NSView::addTrackingArea(NSTrackingArea *area) {
  if (!area) return;
  // An area is held once, so that its single retain is matched by the single release on removal or
  // at the end.
  if (std::find(d_->trackingAreas.begin(), d_->trackingAreas.end(), area) != d_->trackingAreas.end()) return;
  d_->trackingAreas.push_back(static_cast<NSTrackingArea *>(area->retain()));
}

void NSView::removeTrackingArea(NSTrackingArea *area) {
  auto &list = d_->trackingAreas;
  auto it = std::find(list.begin(), list.end(), area);
  if (it == list.end()) return;
  // Taken out of the list before the release, which may delete the area.
  list.erase(it);
  area->release();
}

NSArray *NSView::trackingAreas() const {
  return appkit::ArrayOf(d_->trackingAreas);
}

const std::vector<NSTrackingArea *> &NSView::trackingAreaList() const { return d_->trackingAreas; }

void *NSView::platformWidget() const { return d_->widget; }

// Takes ownership of the widget: the one before is deleted here, and this one with the view. From
// now on the cached image is no longer drawn for this view, as the widget does its own painting.
// Null leaves the view without a widget.
void NSView::setPlatformWidget(void *widget) {
  delete d_->widget;
  d_->widget = static_cast<QWidget *>(widget);
  d_->plainWidget = false;
  if (d_->widget) d_->attachWidget();
}
