/*
 * Gives the engine its small shared routines: upright image drawing, Bezier tables, random
 * numbers, grid geometry and the tokens that name a sprite on a drag pasteboard. The two token
 * routines share one registry: CreateSpriteDragData files the sprite under a serial and
 * SpriteFromDragData looks that serial up again, both under the same lock.
 */
#include "SCGlobals.h"

#include <Carbon/RunTimeRandom.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

#include "CGUtilities.h"

TOBJECT_IMPLEMENT_ABSTRACT(TSpriteProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TSpriteCanvasProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TSpriteLayerProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TSpriteFaceProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TSpriteAnimatorProtocol)

namespace {

constexpr int32_t kBezierPoints = 999;

// The run-time random generator is seeded from the clock when the unit starts.
const bool gRandomized = (RunTimeRandomize(), true);

// The four weights of each point add up to 1. At i = 333, t is 1/3 and they are 8/27, 12/27, 6/27
// and 1/27. The last t is 998/999, so a table stops just short of p3.
struct BezierCoefficients {
  CGFloat c[4][kBezierPoints];
  BezierCoefficients() {
    for (int32_t i = 0; i < kBezierPoints; ++i) {
      const CGFloat t = CGFloat(i) / kBezierPoints, u = 1 - t;
      c[0][i] = u * u * u;
      c[1][i] = 3 * u * u * t;
      c[2][i] = 3 * u * t * t;
      c[3][i] = t * t * t;
    }
  }
};

// Live sprites that a drag pasteboard may name, by serial.
struct DragTokenRegistry {
  std::mutex mutex;
  // Starts at 1 because CreateSpriteDragData uses 0 for a sprite that has no entry yet.
  uint64_t nextSerial = 1;
  std::unordered_map<uint64_t, TWeak<TSpriteProtocol>> sprites;
};
// The registry is never destroyed, so it can still be used while other statics are torn down at
// exit.
DragTokenRegistry &DragTokens() {
  static DragTokenRegistry *registry = new DragTokenRegistry;
  return *registry;
}

// Copied byte for byte into and out of the drag data, so writer and reader both depend on this
// exact layout and size.
struct DragToken {
  char magic[4];
  uint32_t process;
  uint64_t serial;
};
constexpr char kDragTokenMagic[4] = {'s', 'D', 'r', 'g'};

}  // namespace

namespace SCGlobals {

void CanvasDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  rect = CGUtilities::CGRectTruncate(rect);
  CGContextSaveGState(context);
  // Together with the scale this maps y to 2 * origin.y + height - y, which flips the band onto
  // itself: with origin 10 and height 20, 10 becomes 30 and 30 becomes 10.
  CGContextTranslateCTM(context, 0, 2 * rect.origin.y + rect.size.height);
  CGContextScaleCTM(context, 1, -1);
  CGContextDrawImage(context, rect, image);
  CGContextRestoreGState(context);
}

int32_t CopyBezierTable(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, BezierCurveArrayPtr &table) {
  static const BezierCoefficients *coefficients = new BezierCoefficients;
  table = static_cast<CGPoint *>(std::malloc(sizeof(CGPoint) * kBezierPoints));
  const auto &c = coefficients->c;
  for (int32_t i = 0; i < kBezierPoints; ++i) {
    table[i].x = c[0][i] * p0.x + c[1][i] * p1.x + c[2][i] * p2.x + c[3][i] * p3.x;
    table[i].y = c[0][i] * p0.y + c[1][i] * p1.y + c[2][i] * p2.y + c[3][i] * p3.y;
  }
  return kBezierPoints;
}

void DrawBezierTable(CGContextRef context, CGPoint origin, const CGPoint *table, int32_t count) {
  CGContextBeginPath(context);
  // The path starts and closes at origin itself, so a table whose first point isn't (0, 0) also
  // gets a line from origin to that point.
  CGContextMoveToPoint(context, origin.x, origin.y);
  for (int32_t i = 0; i < count; ++i)
    CGContextAddLineToPoint(context, table[i].x + origin.x, table[i].y + origin.y);
  CGContextClosePath(context);
  CGContextStrokePath(context);
}

int32_t GetRandomNumber(int32_t low, int32_t high) {
  if (low < 0 && high > 0) high += -low;
  int64_t r = high > 0 ? RunTimeRandom(high) : 0;
  // The remainder keeps the step within the span: from 3 to 10 the span is 8, so a draw of 9
  // becomes 1 and the answer is 4. High must not be one below low, as the span would then be 0.
  r %= int64_t(high) - int64_t(low) + 1;
  return low + int32_t(std::llabs(r));
}

CGPoint GetRandomPointInRect(CGRect rect) {
  return CGPointMake(GetRandomNumber(int32_t(rect.origin.x), int32_t(rect.size.width)),
                     GetRandomNumber(int32_t(rect.origin.y), int32_t(rect.size.height)));
}

CGPoint GridPointMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset) {
  // Widening cell first keeps the product from wrapping at 32 bits. Column 2 with cell 32 and
  // offset 4 starts at 68.
  return CGPointMake(CGFloat(int64_t(cell) * column + offset), CGFloat(int64_t(cell) * row + offset));
}

CGSize GridSizeMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset) {
  return CGSizeMake(CGFloat(int64_t(cell) * column + offset), CGFloat(int64_t(cell) * row + offset));
}

CGRect GridRectMake(uint32_t column, uint32_t row, uint32_t cell, uint32_t offset) {
  const CGPoint origin = GridPointMake(column, row, cell, offset);
  return CGRectMake(origin.x, origin.y, cell, cell);
}

CGSize SizeDivideGrid(uint32_t width, uint32_t height, uint32_t cell, uint32_t offset) {
  if (cell == 0) return CGSizeMake(offset, offset);
  return CGSizeMake(CGFloat(int64_t(width) / cell + offset), CGFloat(int64_t(height) / cell + offset));
}

uint32_t MicrosecondsToTicks(CGFloat value) {
  // Scales by a million in all but keeps only whole thousands: 0.0167 gives 16, then 16000. From
  // 4294.968 on, the result no longer fits 32 bits and wraps.
  const int64_t thousands = int64_t(std::trunc(value * 1000000.0 / 1000.0));
  return uint32_t(thousands * 1000);
}

void AbstractError(const char *operation) {
  std::fprintf(stderr, "Abstract method called: %s\n", operation);
  std::abort();
}

CFStringRef SpriteDragType() { return CFSTR("sDrg"); }

CFDataRef CreateSpriteDragData(TSpriteProtocol *sprite) {
  DragTokenRegistry &registry = DragTokens();
  DragToken token{};
  std::memcpy(token.magic, kDragTokenMagic, sizeof token.magic);
  token.process = uint32_t(getpid());
  {
    // One token per live sprite: a sprite dragged again and again keeps its
    // token, and the tokens of sprites that are gone are forgotten.
    std::lock_guard<std::mutex> lock(registry.mutex);
    token.serial = 0;
    for (auto it = registry.sprites.begin(); it != registry.sprites.end();) {
      TSpriteProtocol *live = it->second.Get();
      if (live == sprite) token.serial = it->first;
      it = live ? std::next(it) : registry.sprites.erase(it);
    }
    if (token.serial == 0) {
      // Serials aren't reused, so an old token can't come to name a later sprite.
      token.serial = registry.nextSerial++;
      registry.sprites[token.serial] = sprite;
    }
  }
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(&token), sizeof token);
}

TSpriteProtocol *SpriteFromDragData(CFDataRef data) {
  if (!data || CFDataGetLength(data) != CFIndex(sizeof(DragToken))) return nullptr;
  DragToken token;
  std::memcpy(&token, CFDataGetBytePtr(data), sizeof token);
  if (std::memcmp(token.magic, kDragTokenMagic, sizeof token.magic) != 0) return nullptr;
  // Each process counts its serials from 1, so a token from another one could match a local sprite
  // by number alone.
  if (token.process != uint32_t(getpid())) return nullptr;
  DragTokenRegistry &registry = DragTokens();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.sprites.find(token.serial);
  return found == registry.sprites.end() ? nullptr : found->second.Get();
}

}  // namespace SCGlobals
