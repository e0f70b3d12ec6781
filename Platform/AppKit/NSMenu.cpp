/*
 * Builds menus and menu items on QMenu and QAction. An item's fields hold the truth and
 * updateAction() copies them to its QAction; choosing that action comes back through
 * performAction(). A menu keeps items_ and the actions of its QMenu in the same order, so both
 * change together in insertItemAtIndex() and removeItemAtIndex(). Opening a menu validates its
 * items and then tells the delegate. Closing is finished from a timer, and the retains taken when
 * the menu popped up are given back there. Key equivalents skip the QMenu: the item is searched
 * for, validated and performed directly.
 */
#include <AppKit/NSMenu.h>
#include <AppKit/Testing/NSMenuTesting.h>

#include <AppKit/NSApplication.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "Private/AppKitQt.h"

namespace {

QString Text(const NSString *s) { return QString::fromUtf8(s ? s->UTF8String() : ""); }

// The caller owns the result. Null becomes an empty string, which is why the setters can release
// the old title or key without a null check.
NSString *Copy(const NSString *s) { return (s ? s : NSString::string())->copy(); }

// Retains the new value before releasing the old one, so assigning the object already held cannot
// free it in between.
void Assign(NSObject *&slot, NSObject *value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// The shown menu whose row opened the submenu, nullptr for a menu of its own.
QMenu *OpenedFrom(QMenu *menu) {
  // QAction::setMenu() in updateAction() makes the item's action the submenu's menuAction(), and
  // that action is associated with the QMenu it was inserted into. Following it back therefore
  // leads to the parent menu.
  for (QObject *object : menu->menuAction()->associatedObjects())
    if (auto *parent = qobject_cast<QMenu *>(object); parent && parent->isVisible()) return parent;
  return nullptr;
}

// Submenus go on the way their parent went: the toolkit opens each to the
// right of its parent where the screen has room, so the submenu of a menu
// that had to open to the left (at the right end of the screen, under a
// tray icon) came up over the menu it came from.
class CascadeDirection : public QObject {
 protected:
  // Acts as a submenu is shown, and returns false throughout so that the menu still handles the
  // event itself. Two ancestors are needed, since the direction is read from how the parent lies
  // to its own parent.
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() != QEvent::Show) return false;
    auto *menu = qobject_cast<QMenu *>(object);
    QMenu *parent = menu ? OpenedFrom(menu) : nullptr;
    QMenu *grandparent = parent ? OpenedFrom(parent) : nullptr;
    // Moves the menu just when the parent went left of the grandparent and this menu did not go
    // left of the parent. With the grandparent at x 1500, the parent at 1300 and this menu 180
    // wide at 1500, it goes to 1300 - 180 = 1120.
    if (!grandparent || parent->x() >= grandparent->x() || menu->x() < parent->x()) return false;
    const QRect area = parent->screen() ? parent->screen()->availableGeometry() : QRect();
    const int x = parent->x() - menu->width();
    // Where the left side has no room, the menu stays where the toolkit put it.
    if (x >= area.left()) menu->move(x, menu->y());
    return false;
  }
};

}  // namespace

// Items ----------------------------------------------------------------------

NSMenuItem::NSMenuItem(const NSString *title, const SEL &action, const NSString *keyEquivalent)
    : title_(Copy(title)), keyEquivalent_(Copy(keyEquivalent)), action_(action) {
  appkit::EnsureQtApplication();
  auto *qaction = new QAction();
  action_qt_ = qaction;
  // The lambda holds a bare pointer to the item. That holds up because the destructor deletes the
  // QAction, and the connection ends with it.
  QObject::connect(qaction, &QAction::triggered, [this] { performAction(); });
  updateAction();
}

// The constructor has already filled the action as an ordinary item, so the flags set here need a
// second updateAction() to reach it.
NSMenuItem *NSMenuItem::separatorItem() {
  auto *item = new NSMenuItem(nullptr, SEL(), nullptr);
  item->separator_ = true;
  item->enabled_ = false;
  item->updateAction();
  return static_cast<NSMenuItem *>(item->autorelease());
}

NSMenuItem::~NSMenuItem() {
  // Goes before the submenu is released, so the action never points to a QMenu that has been
  // deleted.
  delete static_cast<QAction *>(action_qt_);
  if (title_) title_->release();
  if (keyEquivalent_) keyEquivalent_->release();
  if (titleAttributes_) titleAttributes_->release();
  if (represented_) represented_->release();
  if (submenu_) submenu_->release();
  if (image_) image_->release();
}

// Writes the whole action anew from the fields, so a setter need not know which other properties
// depend on the one it changed.
void NSMenuItem::updateAction() {
  auto *a = static_cast<QAction *>(action_qt_);
  a->setSeparator(separator_);
  // Indentation is made of leading spaces, four a level: level 2 puts 8 in front of the title.
  // title_ itself stays without them.
  a->setText(QString(int(indentation_) * 4, QLatin1Char(' ')) + Text(title_));
  a->setEnabled(enabled_);
  a->setVisible(!hidden_);
  // An item is checkable just while its state is not off, so plain items get no check box. A
  // negative state shows as checked too.
  a->setCheckable(state_ != NSControlStateValueOff);
  a->setChecked(state_ != NSControlStateValueOff);
  // Command is Ctrl here, Control is Super (Meta to Qt), Option is Alt.
  QString modifiers;
  const QString key = Text(keyEquivalent_);
  if (keyEquivalentMask_ & NSEventModifierFlagControl) modifiers += QStringLiteral("Meta+");
  if (keyEquivalentMask_ & NSEventModifierFlagOption) modifiers += QStringLiteral("Alt+");
  // An upper-case letter implies Shift: "K" with the Command mask gives "Shift+Ctrl+K", while "k"
  // gives "Ctrl+K". The case has to be looked at here, because toUpper() below removes the
  // difference.
  if ((keyEquivalentMask_ & NSEventModifierFlagShift) || (key.size() == 1 && key.at(0).isUpper()))
    modifiers += QStringLiteral("Shift+");
  if (keyEquivalentMask_ & NSEventModifierFlagCommand) modifiers += QStringLiteral("Ctrl+");
  a->setShortcut(key.isEmpty() ? QKeySequence() : QKeySequence(modifiers + key.toUpper()));
  a->setMenu(submenu_ ? static_cast<QMenu *>(submenu_->platformMenu()) : nullptr);
  // Starts from a default font each time, so taking the attributes away also takes their font
  // away.
  QFont font;
  if (titleAttributes_) {
    auto *f = static_cast<NSFont *>(titleAttributes_->objectForKey(NSString::stringWithUTF8String("NSFont")));
    if (f && f->isKindOfClass<NSFont>()) {
      font.setFamily(Text(f->familyName()));
      font.setPointSizeF(f->pointSize());
    }
  }
  a->setFont(font);
}

NSString *NSMenuItem::title() const { return title_; }

void NSMenuItem::setIndentationLevel(NSInteger level) {
  indentation_ = std::clamp<NSInteger>(level, 0, 15);
  updateAction();
}

void NSMenuItem::setTitle(const NSString *title) {
  // Copied before the old title is released, since the argument may be that very string.
  NSString *copy = Copy(title);
  title_->release();
  title_ = copy;
  updateAction();
}

void NSMenuItem::setAttributedTitleAttributes(const NSDictionary *attributes) {
  // Assign() takes a reference to an NSObject pointer, which a pointer to a derived class cannot
  // bind to, hence the detour through slot.
  NSObject *slot = titleAttributes_;
  Assign(slot, const_cast<NSDictionary *>(attributes));
  titleAttributes_ = static_cast<NSDictionary *>(slot);
  updateAction();
}

NSString *NSMenuItem::keyEquivalent() const { return keyEquivalent_; }

void NSMenuItem::setKeyEquivalent(const NSString *key) {
  NSString *copy = Copy(key);
  keyEquivalent_->release();
  keyEquivalent_ = copy;
  updateAction();
}

void NSMenuItem::setKeyEquivalentModifierMask(NSEventModifierFlags mask) {
  // Other flag bits are dropped because matchesKeyEquivalent() compares the mask for equality with
  // held modifiers cut down to these four.
  keyEquivalentMask_ = mask & (NSEventModifierFlagCommand | NSEventModifierFlagControl | NSEventModifierFlagOption |
                               NSEventModifierFlagShift);
  updateAction();
}

// Separators, a null event, an empty key equivalent and an event without characters match nothing.
// The character is compared without regard to case; Shift is settled by the modifiers instead.
bool NSMenuItem::matchesKeyEquivalent(const NSEvent *event) const {
  if (separator_ || !event || keyEquivalent_->length() == 0) return false;
  const QString key = Text(keyEquivalent_);
  const QString typed = Text(event->charactersIgnoringModifiers());
  if (typed.isEmpty() || key.compare(typed, Qt::CaseInsensitive) != 0) return false;
  constexpr NSEventModifierFlags kRelevant =
      NSEventModifierFlagCommand | NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagShift;
  NSEventModifierFlags needed = keyEquivalentMask_;
  if (key.size() == 1 && key.at(0).isUpper()) needed |= NSEventModifierFlagShift;
  // For "?" with the Command mask, the user holds Command and Shift; Shift is taken out of held
  // below, and the rest equals needed. For "K", needed includes Shift, so Command+K alone does not
  // match.
  NSEventModifierFlags held = event->modifierFlags() & kRelevant;
  // A character that itself needs Shift ("?", "}") carries it in its key.
  if (key.size() == 1 && !key.at(0).isLetter() && !(needed & NSEventModifierFlagShift))
    held &= ~NSEventModifierFlagShift;
  // Equality, not inclusion: an extra Option held down makes the event a different shortcut.
  return held == needed;
}

void NSMenuItem::setState(NSControlStateValue state) {
  state_ = state > 0 ? NSControlStateValueOn : state;
  updateAction();
}

void NSMenuItem::setRepresentedObject(NSObject *object) { Assign(represented_, object); }

void NSMenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  updateAction();
}

void NSMenuItem::setHidden(bool hidden) {
  hidden_ = hidden;
  updateAction();
}

void NSMenuItem::setSubmenu(NSMenu *menu) {
  NSObject *slot = submenu_;
  Assign(slot, menu);
  submenu_ = static_cast<NSMenu *>(slot);
  updateAction();
}

void NSMenuItem::setImage(NSImage *image) {
  NSObject *slot = image_;
  Assign(slot, image);
  image_ = static_cast<NSImage *>(slot);
}

void NSMenuItem::performAction() {
  if (!enabled_ || separator_) return;
  // The action may remove the item from its menu and so drop the last other reference; this one
  // keeps it alive until the call returns.
  retain();
  NSSendAction(action_, target_, this);
  release();
}

// Menus ----------------------------------------------------------------------

NSString *const NSMenuDidEndTrackingNotification = NSString::fromCF(CFSTR("NSMenuDidEndTrackingNotification"));

NSMenu::NSMenu(const NSString *title) : title_(Copy(title)) {
  appkit::EnsureQtApplication();
  auto *menu = new QMenu();
  menu->setTitle(Text(title_));
  // One filter serves every menu, as it keeps no state of its own.
  static CascadeDirection *cascade = new CascadeDirection;  // lives as long as the program
  menu->installEventFilter(cascade);
  // Comes before the menu is on screen, so titles and states changed by validation or by the
  // delegate are already in place when it appears.
  QObject::connect(menu, &QMenu::aboutToShow, [this] {
    update();
    if (delegate_) delegate_->menuWillOpen(this);
  });
  QObject::connect(menu, &QMenu::aboutToHide, [this] { closed(); });
  menu_qt_ = menu;
}

bool NSMenu::validateItem(NSMenuItem *item) {
  // Null answers false. Separators and items without an action, such as plain submenu titles, have
  // no one to ask and keep the enabled flag they have.
  if (!item || item->isSeparatorItem() || item->action().isNull()) return item && item->isEnabled();
  NSObject *target = NSApp ? NSApp->targetForActionToFrom(item->action(), item->target(), item) : item->target();
  // A target that is null or does not validate leaves the flag as it was set by hand.
  if (auto *validation = dynamic_cast<NSMenuItemValidation *>(target)) item->setEnabled(validation->validateMenuItem(item));
  return item->isEnabled();
}

void NSMenu::update() {
  // Loops over a copy, because a validator that adds items to this menu would invalidate iterators
  // into items_.
  const std::vector<NSMenuItem *> items = items_;
  for (NSMenuItem *item : items) validateItem(item);
}

// Searches depth first and the first match in menu order wins. A hidden item hides its whole
// submenu from the search, and an item with a submenu is not matched by its own key.
NSMenuItem *NSMenu::itemForKeyEquivalent(const NSEvent *event) const {
  for (NSMenuItem *item : items_) {
    if (item->isHidden()) continue;
    if (item->hasSubmenu()) {
      if (NSMenuItem *found = item->submenu()->itemForKeyEquivalent(event)) return found;
    } else if (item->matchesKeyEquivalent(event)) {
      return item;
    }
  }
  return nullptr;
}

bool NSMenu::performKeyEquivalent(NSEvent *event) {
  NSMenuItem *item = itemForKeyEquivalent(event);
  if (!item) return false;
  // Held across validation and action, either of which may take the item out of the menu.
  item->retain();
  // Validation may disable or hide the item; either way it does not act.
  if (validateItem(item) && !item->isHidden()) item->performAction();
  item->release();
  return true;
}

NSMenu::~NSMenu() {
  // A menu going away is not one that closed.
  QObject::disconnect(static_cast<QMenu *>(menu_qt_), nullptr, nullptr, nullptr);
  // Has to run while the QMenu still exists, since each removal takes an action out of it. It also
  // clears menu_ in items that others still retain, which would otherwise point to a dead menu.
  removeAllItems();
  delete static_cast<QMenu *>(menu_qt_);
  title_->release();
}

NSString *NSMenu::title() const { return title_; }

void NSMenu::setTitle(const NSString *title) {
  NSString *copy = Copy(title);
  title_->release();
  title_ = copy;
  static_cast<QMenu *>(menu_qt_)->setTitle(Text(title_));
}

NSArray *NSMenu::itemArray() const { return appkit::ArrayOf(items_); }

NSMenuItem *NSMenu::itemAtIndex(NSInteger index) const {
  // Out of range, including the -1 of a failed search, gives nullptr. itemWithTag() and
  // removeItem() rely on this for items that are not there.
  return index >= 0 && index < numberOfItems() ? items_[size_t(index)] : nullptr;
}

NSMenuItem *NSMenu::itemWithTag(NSInteger tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }

NSMenuItem *NSMenu::itemWithTitle(const NSString *title) const {
  for (NSMenuItem *item : items_) {
    if (title && item->title()->isEqualToString(title)) return item;
  }
  return nullptr;
}

NSInteger NSMenu::indexOfItem(const NSMenuItem *item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : NSInteger(it - items_.begin());
}

NSInteger NSMenu::indexOfItemWithTag(NSInteger tag) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->tag() == tag) return NSInteger(i);
  }
  return -1;
}

NSInteger NSMenu::indexOfItemWithRepresentedObject(const NSObject *object) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    NSObject *represented = items_[i]->representedObject();
    // Matches by identity or by isEqual(). Passing null finds the first item that has no
    // represented object.
    if (represented == object || (represented && object && represented->isEqual(object))) return NSInteger(i);
  }
  return -1;
}

void NSMenu::addItem(NSMenuItem *item) { insertItemAtIndex(item, numberOfItems()); }

void NSMenu::insertItemAtIndex(NSMenuItem *item, NSInteger index) {
  if (!item) return;
  // Taken before the item leaves its former menu, whose release could otherwise be the last. This
  // reference then becomes the one the new menu holds.
  item->retain();
  if (item->menu_) item->menu_->removeItem(item);
  // Clamped after the removal, so within one menu the index counts the remaining items: moving A
  // of A, B, C to index 2 gives B, C, A.
  index = std::clamp<NSInteger>(index, 0, numberOfItems());
  auto *menu = static_cast<QMenu *>(menu_qt_);
  // A null before makes insertAction() append.
  QAction *before = index < numberOfItems() ? static_cast<QAction *>(items_[size_t(index)]->action_qt_) : nullptr;
  menu->insertAction(before, static_cast<QAction *>(item->action_qt_));
  items_.insert(items_.begin() + index, item);
  item->menu_ = this;
}

NSMenuItem *NSMenu::addItemWithTitle(const NSString *title, const SEL &action, const NSString *keyEquivalent) {
  auto *item = new NSMenuItem(title, action, keyEquivalent);
  addItem(item);
  // The menu's reference keeps the item alive, so the caller gets a pointer it does not own.
  item->release();
  return item;
}

void NSMenu::removeItem(NSMenuItem *item) { removeItemAtIndex(indexOfItem(item)); }

void NSMenu::removeItemAtIndex(NSInteger index) {
  NSMenuItem *item = itemAtIndex(index);
  if (!item) return;
  static_cast<QMenu *>(menu_qt_)->removeAction(static_cast<QAction *>(item->action_qt_));
  items_.erase(items_.begin() + index);
  // Cleared before the release, which may destroy the item.
  item->menu_ = nullptr;
  item->release();
}

void NSMenu::removeAllItems() {
  while (!items_.empty()) removeItemAtIndex(numberOfItems() - 1);
}

void NSMenu::popUpMenuPositioningItem(NSMenuItem *item, NSPoint location, NSView *view) {
  auto *menu = static_cast<QMenu *>(menu_qt_);
  QPoint global;
  // With a view in a window, location goes from view to window to screen coordinates; otherwise it
  // is taken as a screen point already.
  if (view && view->window()) {
    const NSPoint screen = view->window()->convertPointToScreen(view->convertPointToView(location, nullptr));
    global = appkit::QtPointFromScreenPoint(screen).toPoint();
  } else {
    global = appkit::QtPointFromScreenPoint(location).toPoint();
  }
  // Shown again while it shows, the menu moves there.
  menu->popup(global, item ? static_cast<QAction *>(item->action_qt_) : nullptr);
  // Retained once for a showing, however often the menu is moved meanwhile, to pair with the
  // single release in closed().
  if (!poppedUp_) retain();
  poppedUp_ = true;
  NSObject *slot = shownFor_;
  Assign(slot, view);
  shownFor_ = static_cast<NSView *>(slot);
  // If popup() leaves the menu not showing, closed() is called by hand, so that the references are
  // given back and the end is still announced.
  if (!menu->isVisible()) closed();
}

// The toolkit hides the menu before it performs the chosen item, so the
// menu is over only on a later turn: the menu and the view it was shown for
// live until then.
void NSMenu::closed() {
  // This reference belongs to the timer below and is separate from the one taken on popping up.
  retain();
  // The view and the flag move into locals, so a menu popped up again before the timer fires takes
  // new references that this closing does not touch.
  NSView *view = std::exchange(shownFor_, nullptr);
  const bool poppedUp = std::exchange(poppedUp_, false);
  // A menu opened as a submenu has poppedUp false: its delegate hears of the closing, but no
  // notification is posted.
  QTimer::singleShot(0, [this, view, poppedUp] {
    if (delegate_) delegate_->menuDidClose(this);
    if (poppedUp) didEndTracking();
    if (view) view->release();
    if (poppedUp) release();
    // Stays last, as it may destroy the menu.
    release();
  });
}

void NSMenu::didEndTracking() {
  NSNotificationCenter::defaultCenter()->postNotificationNameObject(NSMenuDidEndTrackingNotification, this);
}

namespace {
// While set, it stands in for showing context menus in popUpContextMenu().
NSMenuPopUpHandler gPopUpHandler;
}

void NSMenuSetPopUpHandler(NSMenuPopUpHandler handler) { gPopUpHandler = std::move(handler); }

void NSMenu::popUpContextMenu(NSMenu *menu, NSEvent *event, NSView *view, NSFont *font) {
  if (!menu || !event) return;
  // The font is set on the QMenu and remains there for later showings.
  if (!gPopUpHandler && font) {
    QMenu *qmenu = static_cast<QMenu *>(menu->menu_qt_);
    QFont qfont = qmenu->font();
    qfont.setFamily(Text(font->familyName()));
    qfont.setPointSizeF(font->pointSize());
    qmenu->setFont(qfont);
  }
  popUpContextMenu(menu, event, view);
}

void NSMenu::popUpContextMenu(NSMenu *menu, NSEvent *event, NSView *view) {
  if (!menu || !event) return;
  if (gPopUpHandler) {
    // With a handler the whole showing happens within this call: the notification is posted before
    // it returns, not on a later turn, and the reference lasts until then.
    menu->retain();
    gPopUpHandler(menu, view);
    menu->didEndTracking();
    menu->release();
    return;
  }
  menu->popUpMenuPositioningItem(nullptr, view ? view->convertPointFromView(event->locationInWindow(), nullptr)
                                               : event->locationInWindow(),
                                 view);
}

// Closing the QMenu emits aboutToHide, so cancelling ends through closed() like any other closing.
void NSMenu::cancelTracking() { static_cast<QMenu *>(menu_qt_)->close(); }
