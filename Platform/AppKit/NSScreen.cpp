/*
 * Wraps each Qt screen in one shared NSScreen and converts between Qt's coordinates, y down, and
 * screen coordinates, y up from the bottom of the primary screen. Lookups call EnsureQtApplication
 * first, since Qt knows its screens only once an application object exists. ScreenFor then finds
 * or makes the object in a table whose entry goes when Qt destroys the screen. An object still
 * retained after that keeps its number, while its frame falls back to zero and its scale to 1.
 */
#include <AppKit/NSScreen.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

#include <CoreText/Private/CTFontPrivate.h>

#include "Private/AppKitQt.h"

struct NSScreenPrivate {
  QPointer<QScreen> screen;
  uint32_t number = 0;
};

namespace appkit {

void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  // Each program names its own windows (their class and, untitled, their
  // name): the name of the executable that runs.
  static std::string name = [] {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string(program_invocation_short_name);
    // readlink adds no terminator, so the string takes its length from n. If there were no slash,
    // npos + 1 is 0 and the whole text stays.
    const std::string exe(path, size_t(n));
    return exe.substr(exe.find_last_of('/') + 1);
  }();
  // QApplication keeps using argc and argv for its whole life, so these and the name they point
  // into are static.
  static int argc = 1;
  static char *argv[] = {name.data(), nullptr};
  // The font configuration is read while the toolkit connects to the
  // display, not when the first window's text waits for it.
  cttext::StartFontSystem();
  new QApplication(argc, argv);
}

namespace {

// The bottom edge of the primary screen in Qt's coordinates, where screen
// y is 0; and its left edge, where screen x is 0.
QRect PrimaryGeometry() {
  EnsureQtApplication();
  QScreen *primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry() : QRect(0, 0, 0, 0);
}

}  // namespace

QRectF QtRectFromScreenRect(NSRect rect) {
  const QRect primary = PrimaryGeometry();
  // A negative width or height is turned positive first, so that origin plus height is really the
  // top edge.
  const NSRect r = CGRectStandardize(rect);
  const qreal bottom = primary.y() + primary.height();
  // With a 1920 by 1080 primary screen at 0,0, a rect at 100,200 of 300 by 400 has its top edge at
  // 600, so its Qt y is 1080 - 600 = 480.
  return QRectF(r.origin.x + primary.x(), bottom - (r.origin.y + r.size.height), r.size.width, r.size.height);
}

NSRect ScreenRectFromQtRect(const QRectF &rect) {
  const QRect primary = PrimaryGeometry();
  const qreal bottom = primary.y() + primary.height();
  return NSMakeRect(rect.x() - primary.x(), bottom - (rect.y() + rect.height()), rect.width(), rect.height());
}

QPointF QtPointFromScreenPoint(NSPoint point) {
  const QRect primary = PrimaryGeometry();
  return QPointF(point.x + primary.x(), primary.y() + primary.height() - point.y);
}

NSPoint ScreenPointFromQtPoint(const QPointF &point) {
  const QRect primary = PrimaryGeometry();
  return NSMakePoint(point.x() - primary.x(), primary.y() + primary.height() - point.y());
}

}  // namespace appkit

namespace {

// One screen object per Qt screen for as long as the Qt screen lives.
std::map<QScreen *, NSScreen *> &ScreenTable() {
  static std::map<QScreen *, NSScreen *> table;
  return table;
}

class NSScreenMaker : public NSScreen {
public:
  explicit NSScreenMaker(QScreen *screen) : NSScreen(screen) {}
};

// The table holds the reference that new gave, so callers get a borrowed pointer and must retain
// it to keep it longer.
NSScreen *ScreenFor(QScreen *qscreen) {
  if (!qscreen) return nullptr;
  auto &table = ScreenTable();
  auto found = table.find(qscreen);
  if (found != table.end()) return found->second;
  NSScreen *screen = new NSScreenMaker(qscreen);
  table[qscreen] = screen;
  // When destroyed is sent the QScreen part is already gone, so the pointer serves only as a key.
  // A stale entry could be found again by a later screen at the same address.
  QObject::connect(qscreen, &QObject::destroyed, [qscreen] {
    auto &t = ScreenTable();
    auto it = t.find(qscreen);
    if (it == t.end()) return;
    NSScreen *gone = it->second;
    t.erase(it);
    gone->release();
  });
  return screen;
}

// FNV-1a: fixed across runs and builds, unlike Qt's seeded hashes.
uint32_t Fnv1a(const std::string &text) {
  uint32_t hash = 2166136261u;
  // Unsigned, so that bytes above 127 are not sign-extended before the xor; the multiplication
  // wraps at 32 bits, as the hash requires.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::string Utf8(const QString &s) { return s.toUtf8().toStdString(); }

}  // namespace

bool NSScreen::isScalingEnvironmentEntry(const char *entry) {
  // The toolkit's own scaling; the X server's resources (the font
  // resolution) are shared anyway.
  static const char *const names[] = {"QT_SCALE_FACTOR",          "QT_SCREEN_SCALE_FACTORS",
                                      "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
                                      "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI",
                                      "QT_FONT_DPI",              "QT_DEVICE_PIXEL_RATIO"};
  const char *equals = entry ? std::strchr(entry, '=') : nullptr;
  if (!equals) return false;
  // The whole name is compared, not a prefix: "QT_SCALE_FACTOR=2" matches, "QT_SCALE=2" does not.
  const std::string_view name(entry, size_t(equals - entry));
  for (const char *candidate : names)
    if (name == candidate) return true;
  return false;
}

uint32_t NSScreen::displayNumberFor(const char *connectorName, const char *manufacturer, const char *model,
                                    const char *serialNumber) {
  auto text = [](const char *s) { return std::string(s ? s : ""); };
  // The line breaks keep the fields apart: without them "ab" with "c" and "a" with "bc" would hash
  // alike. Another order or separator would change the numbers monitors already have.
  const uint32_t hash = Fnv1a(text(connectorName) + '\n' + text(manufacturer) + '\n' + text(model) + '\n' +
                              text(serialNumber));
  return hash == 0 ? 1 : hash;
}

NSScreen::NSScreen(void *qscreen) : d_(std::make_unique<NSScreenPrivate>()) {
  auto *screen = static_cast<QScreen *>(qscreen);
  d_->screen = screen;
  d_->number = displayNumberFor(Utf8(screen->name()).c_str(), Utf8(screen->manufacturer()).c_str(),
                                Utf8(screen->model()).c_str(), Utf8(screen->serialNumber()).c_str());
  // Two identical monitors without serial numbers on two connectors differ by
  // connector name; the same connector cannot be there twice.
}

// Defined here because unique_ptr needs the complete NSScreenPrivate to delete it.
NSScreen::~NSScreen() = default;

NSArray *NSScreen::screens() {
  appkit::EnsureQtApplication();
  NSMutableArray *result = NSMutableArray::array();
  QScreen *primary = QGuiApplication::primaryScreen();
  // Without a primary screen this adds nothing; the loop below skips the primary so that it is not
  // listed twice.
  if (NSScreen *s = ScreenFor(primary)) result->addObject(s);
  for (QScreen *qscreen : QGuiApplication::screens()) {
    if (qscreen != primary) result->addObject(ScreenFor(qscreen));
  }
  return result;
}

NSScreen *NSScreen::mainScreen() {
  appkit::EnsureQtApplication();
  if (NSApp && NSApp->keyWindow()) {
    if (NSScreen *screen = NSApp->keyWindow()->screen()) return screen;
  }
  return ScreenFor(QGuiApplication::primaryScreen());
}

NSScreen *NSScreen::screenWithDisplayNumber(uint32_t number) {
  for (NSObject *object : *screens()) {
    auto *screen = static_cast<NSScreen *>(object);
    if (screen->displayNumber() == number) return screen;
  }
  return nullptr;
}

NSScreen *NSScreen::screenAtPoint(NSPoint point) {
  NSScreen *best = nullptr;
  CGFloat bestArea = 0;
  for (NSObject *object : *screens()) {
    auto *screen = static_cast<NSScreen *>(object);
    const NSRect frame = screen->frame();
    const CGFloat area = frame.size.width * frame.size.height;
    // A screen of 960 by 1080 laid over one of 1920 by 1080 wins where both contain the point; at
    // equal areas the earlier in the list stays.
    if (NSPointInRect(point, frame) && (!best || area < bestArea)) best = screen, bestArea = area;
  }
  return best;
}

CGFloat NSScreen::menuBarHeight() {
  appkit::EnsureQtApplication();
  QScreen *primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const CGFloat reserved = primary->availableGeometry().top() - primary->geometry().top();
  return reserved > 0 ? reserved : 0;
}

NSRect NSScreen::frame() const {
  if (!d_->screen) return NSZeroRect;
  return appkit::ScreenRectFromQtRect(QRectF(d_->screen->geometry()));
}

NSRect NSScreen::visibleFrame() const {
  if (!d_->screen) return NSZeroRect;
  return appkit::ScreenRectFromQtRect(QRectF(d_->screen->availableGeometry()));
}

CGFloat NSScreen::backingScaleFactor() const { return d_->screen ? d_->screen->devicePixelRatio() : 1; }

NSDictionary *NSScreen::deviceDescription() const {
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithUnsignedInt(d_->number), NSString::stringWithUTF8String("NSScreenNumber"),
       NSString::stringWithUTF8String("YES"), NSString::stringWithUTF8String("NSDeviceIsScreen")});
}

uint32_t NSScreen::displayNumber() const { return d_->number; }

NSString *NSScreen::productName() const {
  if (!d_->screen) return nullptr;
  // Trimming removes the space left when manufacturer or model is empty; with both empty nothing
  // remains and the answer is nullptr.
  const QString name = (d_->screen->manufacturer() + ' ' + d_->screen->model()).trimmed();
  return name.isEmpty() ? nullptr : NSString::stringWithUTF8String(name.toUtf8().constData());
}

NSString *NSScreen::localizedName() const {
  if (NSString *product = productName()) return product;
  return NSString::stringWithUTF8String(d_->screen ? d_->screen->name().toUtf8().constData() : "");
}

// The first test matters when Qt has no primary screen: a screen that is gone would otherwise
// equal nullptr and count as primary.
bool NSScreen::isPrimary() const { return d_->screen && d_->screen == QGuiApplication::primaryScreen(); }

void *NSScreen::platformScreen() const { return d_->screen.data(); }
