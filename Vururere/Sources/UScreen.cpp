/*
 * Runs the canvas a desktop is shown on: it keeps the selection, turns keys and mouse events into
 * changes of it, and keeps objects inside the canvas. Nearly everything works on selection_, which
 * may be null and is either created here or taken over from a caller by SetSelection. A press on a
 * selectable object of the main layer prepares a drag of the selection, while one on empty space
 * starts a rubber band that later moves track and the mouse-up ends. Drawing can schedule a timer
 * that has the desktop renew its image, with two flags keeping that from setting itself off again.
 */
#include "UScreen.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSView.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGradient.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSCharacterSet.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>
#include <LaunchServices/UTType.h>

#include <cmath>

#include "CocoaViewUtilities.h"
#include "Globals.h"
#include "UContextualEditor.h"
#include "SCLayer.h"
#include "SCTag.h"
#include "TDragSelectionWindowController.h"
#include "TTimerUnit.h"
#include "UDesktop.h"
#include "UDesktopObject.h"
#include "UContainerObject.h"
#include "UContextualHelpTag.h"
#include "UExpandedGroup.h"
#include "UFileSystemObject.h"
#include "UImageAndTextObject.h"
#include "ULabelSprite.h"
#include "USelectionPreviewController.h"

TOBJECT_IMPLEMENT(TScreen);
TOBJECT_REGISTER(TScreen);

namespace {

// Starting value for searches for a minimum: 2 to the power 31, beyond the coordinates expected
// here, so the first object examined replaces it.
constexpr CGFloat kFarAway = 2147483648.0;

// Whether the key typed a character a name may hold (letters, digits,
// punctuation such as "-" or "_", symbols), so that "file-0005" finds its
// file; control characters, spaces and the function keys' private codes
// type no name.
bool IsTypedNameCharacter(UniChar character) {
  // The refused ranges are the control codes below the space, the delete character and the second
  // control block from 0x80 to 0x9F.
  if (character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0)) return false;
  if (character == ' ' || character == 0xA0) return false;
  // The Up arrow, for instance, arrives as 0xF700 and is refused, while "5" (0x35) and "-" (0x2D)
  // pass.
  return !(character >= 0xF700 && character <= 0xF8FF);
}
// The flags are tested with a bitwise and, so either key alone is enough to extend a selection.
constexpr NSEventModifierFlags kExtendingModifiers = NSEventModifierFlagCommand | NSEventModifierFlagShift;

// Virtual key codes the canvas acts on.
enum : uint32_t {
  // These codes stand for key positions, not characters, and so stay the same whatever the
  // keyboard layout.
  kKeyReturn = 36,
  kKeySpace = 49,
  kKeyCommandRight = 54,
  kKeyLeftArrow = 123,
  kKeyRightArrow = 124,
  kKeyDownArrow = 125,
  kKeyUpArrow = 126,
};

// Array elements are TObject pointers stored as untyped ones, so the value must go back to TObject
// before the checked cast; a direct cast to the descendant could yield a wrong address. Null and
// objects of other classes give null, which is why callers test the result.
TDesktopObject *AsDesktopObject(const void *value) {
  return dynamic_cast<TDesktopObject *>(static_cast<TObject *>(const_cast<void *>(value)));
}

// A new array with the array's elements (nil for nil), so that handlers may
// change the original while it is walked.
TObjectArray *CopyOf(TArray *array) { return array ? TObjectArray::Create(array) : nullptr; }

}  // namespace

// Gives null when the shared canvas is of another class.
TScreen *TScreen::SharedScreen() { return dynamic_cast<TScreen *>(TSpriteCanvas::SharedCanvas()); }

// ---- Life ---------------------------------------------------------------------------------------

void TScreen::Initialize() {
  inherited::Initialize();
  // Drawing follows invalidation and the animators; no frame timer runs at rest.
  SetRedrawMode(1);
  SetPaused(true);
  SetFrameRate(60);
  // The canvas keeps a reference of its own when a layer is appended, so the one from Create is
  // given up at once. mainLayer_ and guiLayer_ are then borrowed pointers, good for as long as the
  // canvas keeps its layers.
  mainLayer_ = TSpriteLayer::Create();
  AppendLayer(mainLayer_);
  mainLayer_->Release();
  guiLayer_ = TSpriteLayer::Create();
  AppendLayer(guiLayer_);
  guiLayer_->Release();
  if (auto *view = dynamic_cast<TSpriteCanvasView *>(GetView())) {
    // The list starts from the types the view already accepts, so that registering the three new
    // ones doesn't leave those out.
    NSMutableArray *types = NSMutableArray::arrayWithArray(NSDragging::registeredDraggedTypes(view));
    types->addObject(NSString::fromCF(CFSTR("com.quorvnae.Vururere.TDesktopObject")));
    types->addObject(NSString::fromCF(CFSTR("com.quorvnae.Vururere.TDesktopCell")));
    types->addObject(NSString::fromCF(kUTTypeVCard));
    NSDragging::registerForDraggedTypes(view, view, types);
  }
  // Owned by the screen and released in Deallocate, after the preview panel has let go of it.
  previewController_ = TSelectionPreviewController::allocInitWithScreen(this);
  RegisterMethod("HandleSelectionDragEnded", TMethod(&TScreen::HandleSelectionDragEnded));
  // Showing the browser or changing its mode may bring the desktop's thumbnail into view, so both
  // lead to the same check for a stale image.
  ObserveNotification("TDesktopBrowserController.Shown", TMethod(&TScreen::HandleBrowserChanged));
  ObserveNotification("TDesktopBrowserController.ModeChanged", TMethod(&TScreen::HandleBrowserChanged));
  ObserveNotification("TMainWindowController.WindowResized", TMethod(&TScreen::HandleWindowResized));
}

void TScreen::Deallocate() {
  // The timer would call HandleScreenChanged on this object, so it is stopped before anything is
  // torn down.
  TTimer::Invalidate(screenChangedTimer_);
  // The panel is asked for only if it already exists, as sharedPreviewPanel would otherwise create
  // one. It doesn't retain its data source, so the link has to be cut before the controller is
  // released below.
  if (QLPreviewPanel::sharedPreviewPanelExists() &&
      QLPreviewPanel::sharedPreviewPanel()->dataSource() == previewController_)
    QLPreviewPanel::sharedPreviewPanel()->setDataSource(nullptr);
  if (previewController_) previewController_->release();
  previewController_ = nullptr;
  if (quickLocateString_) quickLocateString_->release();
  quickLocateString_ = nullptr;
  TObjectUnit::ReleaseObject(selection_);
  if (hideApplicationLabel_) hideApplicationLabel_->Release();
  hideApplicationLabel_ = nullptr;
  // A help tag left showing (a drag that left without ending) goes with its
  // layer: hidden later, it would leave a layer long gone.
  if (TTextTag *tag = TContextualHelpTag::Tag(); tag && tag->GetLayer() == guiLayer_) TContextualHelpTag::Hide();
  inherited::Deallocate();
}

// ---- Selection ----------------------------------------------------------------------------------

bool TScreen::IsTrackingSelection() { return TDragSelectionWindowController::isTracking(); }

// Counts a missing selection as zero. Loops bounded by this call can therefore use selection_
// without testing it for null.
int32_t TScreen::GetSelectionObjectCount() { return selection_ ? int32_t(selection_->Count()) : 0; }

// Adds one object at the end, creating the array on first use. Null, unselectable objects and
// those already selected are ignored, so an object appears once and the last element is the one
// added most recently, from which NavigateSelection goes on.
void TScreen::AppendSelection(TDesktopObjectProtocol *object) {
  if (!object || !object->IsSelectable()) return;
  if (!selection_) selection_ = TObjectArray::Create();
  TDesktopObject *desktopObject = AsDesktopObject(static_cast<TObject *>(object));
  if (!desktopObject || selection_->ContainsValue(desktopObject)) return;
  desktopObject->SetSelected(true);
  selection_->AppendValue(desktopObject);
}

void TScreen::RemoveSelection(TDesktopObjectProtocol *object) {
  if (!selection_ || !object) return;
  object->SetSelected(false);
  selection_->RemoveValue(static_cast<TObject *>(object));
}

// Adds objects and takes none away. With {A, B} selected, extending by {B, C} gives {A, B, C}, and
// B isn't told again that it is selected.
void TScreen::ExtendSelection(TArray *objects) {
  if (!selection_) {
    // With no array to add to, the one passed in is adopted as the selection itself.
    SetSelection(objects);
    return;
  }
  if (!objects) return;
  for (CFIndex i = 0; i < objects->Count(); ++i) {
    TDesktopObject *object = AsDesktopObject(objects->GetValue(i));
    if (!object || !object->IsSelectable() || selection_->ContainsValue(object)) continue;
    object->SetSelected(true);
    selection_->AppendValue(object);
  }
}

// Replaces the selection and tells just the objects whose state changes. Going from {A, B} to {B,
// C} turns A off, leaves B alone and turns C on. Null deselects everything and leaves no array at
// all.
void TScreen::SetSelection(TArray *objects) {
  TArray *old = selection_;
  if (old) {
    // Walks a copy because SetSelected may run code that alters the selection.
    TObjectArray *leaving = CopyOf(old);
    for (CFIndex i = 0; i < leaving->Count(); ++i) {
      const void *value = leaving->GetValue(i);
      if (objects && objects->ContainsValue(value)) continue;
      if (auto *object = dynamic_cast<TDesktopObjectProtocol *>(static_cast<TObject *>(const_cast<void *>(value))))
        object->SetSelected(false);
    }
    leaving->Release();
  }
  if (objects) {
    for (CFIndex i = 0; i < objects->Count(); ++i) {
      const void *value = objects->GetValue(i);
      auto *object = dynamic_cast<TDesktopObjectProtocol *>(static_cast<TObject *>(const_cast<void *>(value)));
      if (!object) continue;
      if (!old)
        object->SetSelected(true);
      else if (!old->ContainsValue(value) && object->IsSelectable())
        object->SetSelected(true);
    }
  }
  // The array itself becomes the selection; retained before the old one goes,
  // as it may be the same.
  if (objects) objects->Retain();
  // From here on the caller's array and the selection are one object, so AppendSelection and
  // RemoveSelection change both.
  selection_ = objects;
  if (old) old->Release();
}

void TScreen::SelectAll() {
  // All means the objects still waiting to be made out of sight too.
  if (auto *desktop = dynamic_cast<TDesktop *>(desktop_)) desktop->MakeHiddenObjects();
  ClearSelection();
  // Taken after MakeHiddenObjects, so that the objects it has just made are in the copy too.
  TObjectArray *table = CopyOf(GetObjectTable());
  if (!table) return;
  for (CFIndex i = 0; i < table->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(table->GetValue(i))) object->AddToSelection();
  table->Release();
}

// Asks for the selected objects to be composited again without changing which ones are selected.
void TScreen::UpdateSelection() {
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TDesktopObject *object = AsDesktopObject(selection_->GetValue(i))) object->SetNeedsComposite();
}

// Tests whole frames, and passes over invisible objects, which would otherwise catch clicks on
// what looks like empty space.
bool TScreen::DoesSelectionContainPoint(CGPoint point) {
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    TDesktopObject *object = AsDesktopObject(selection_->GetValue(i));
    if (object && object->IsVisible() && CGRectContainsPoint(object->GetFrame(), point)) return true;
  }
  return false;
}

bool TScreen::DoesSelectionContainObjectOfClass(const TObjectClass &cls) {
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TObjectUnit::MemberOfClass(static_cast<TObject *>(selection_->GetValue(i)), cls)) return true;
  return false;
}

// An empty selection answers false, so a caller that gets true knows there is at least one object
// and that all are of the class.
bool TScreen::IsSelectionConsistentOfClass(const TObjectClass &cls) {
  if (IsSelectionEmpty()) return false;
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (!TObjectUnit::MemberOfClass(static_cast<TObject *>(selection_->GetValue(i)), cls)) return false;
  return true;
}

bool TScreen::DoesSelectionContainAliases() {
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    auto *file = dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(selection_->GetValue(i)));
    if (file && file->IsAlias()) return true;
  }
  return false;
}

// Joins the objects' frames into one rectangle. With locations equal to the frames' origins, an
// object at (10, 20) sized 30 by 30 and one at (100, 50) sized 40 by 40 give origin (10, 20) and
// size 130 by 70.
CGRect TScreen::GetSelectionEnclosingFrame() {
  if (IsSelectionEmpty()) return CGRectZero;
  CGFloat minX = kFarAway, minY = kFarAway, maxX = 0, maxY = 0;
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    TDesktopObject *object = AsDesktopObject(selection_->GetValue(i));
    if (!object) continue;
    const CGPoint location = object->GetLocation();
    const CGRect frame = object->GetFrame();
    minX = std::min(minX, location.x);
    minY = std::min(minY, location.y);
    maxX = std::max(maxX, CGRectGetMaxX(frame));
    maxY = std::max(maxY, CGRectGetMaxY(frame));
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// Takes the smallest x and the smallest y separately, so the point may belong to no single object:
// frames at (10, 80) and (60, 20) give (10, 20).
CGPoint TScreen::GetSelectionOrigin() {
  if (IsSelectionEmpty()) return CGPointZero;
  CGPoint origin = CGPointMake(kFarAway, kFarAway);
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    if (TDesktopObject *object = AsDesktopObject(selection_->GetValue(i))) {
      origin.x = std::min(origin.x, object->GetFrame().origin.x);
      origin.y = std::min(origin.y, object->GetFrame().origin.y);
    }
  }
  return origin;
}

CGSize TScreen::GetSelectionLargestSize() {
  CGSize largest = CGSizeZero;
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    TDesktopObject *object = AsDesktopObject(selection_->GetValue(i));
    if (!object) continue;
    const CGSize size = object->GetFrame().size;
    if (size.width > largest.width || size.height > largest.height) largest = size;
  }
  return largest;
}

// Lists, in table order, the visible and selectable objects of the class whose navigation frame
// meets the rectangle. The array is autoreleased: callers don't release it, and retain it if they
// keep it.
TObjectArray *TScreen::FindObjectsInSelectionFrame(CGRect rect, const TObjectClass &cls) {
  TObjectArray *found = TObjectArray::Create();
  found->Autorelease();
  TArray *table = GetObjectTable();
  for (CFIndex i = 0; table && i < table->Count(); ++i) {
    TDesktopObject *object = AsDesktopObject(table->GetValue(i));
    if (!object || !TObjectUnit::MemberOfClass(object, cls) || object->IsHidden() || !object->IsSelectable())
      continue;
    // CGRectIntersectsRect standardizes its rectangles first, so the band of negative width that
    // NavigateSelection builds for the left direction works like any other.
    if (CGRectIntersectsRect(object->GetNavigationFrame(), rect)) found->AppendValue(object);
  }
  return found;
}

// ---- Geometry -----------------------------------------------------------------------------------

TArray *TScreen::GetObjectTable() { return mainLayer_ ? mainLayer_->GetTable() : nullptr; }

// Gives the area in which the grid starts. When objects prefer the right side, the origin moves
// right by what the whole columns leave over: with a width of 1000 and cells of 96, ten columns
// take 960, so the origin moves by 40 and the tenth column ends at 1000.
CGRect TScreen::GetAvailableObjectBounds() {
  CGRect bounds = GetDestRect();
  if (desktop_ && desktop_->GetPreferredSideForObjects() == 1) {
    const CGFloat cell = desktop_->GetGridSize().width;
    // Columns end flush with the right edge.
    if (cell > 0 && std::isfinite(cell))
      bounds.origin.x += bounds.size.width - std::trunc(bounds.size.width / cell) * cell;
  }
  return bounds;
}

// The cell at the origin of the available bounds, so it shifts along with them when the columns
// line up on the right. Without a desktop its size is zero.
CGRect TScreen::GetFirstObjectCell() {
  const CGSize size = desktop_ ? desktop_->GetGridSize() : CGSizeZero;
  const CGRect bounds = GetAvailableObjectBounds();
  return CGRectMake(bounds.origin.x, bounds.origin.y, size.width, size.height);
}

// ---- Navigation ---------------------------------------------------------------------------------

namespace {

// The modifier flags of the event being handled: the canvas's, else the application's.
NSEventModifierFlags CurrentModifierFlags(TSpriteCanvas *canvas) {
  if (NSEvent *event = canvas->CursorState().event) return event->modifierFlags();
  if (NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr) return event->modifierFlags();
  // Reached when neither the canvas nor the application has a current event; the flags recorded in
  // the cursor state then stand in.
  return canvas->CursorState().modifierFlags;
}

NSEvent *CurrentEventOf(TSpriteCanvas *canvas) {
  if (NSEvent *event = canvas->CursorState().event) return event;
  return NSApp ? NSApp->currentEvent() : nullptr;
}

}  // namespace

// Moves the selection to the nearest object in one direction. It builds a band from the base
// object's edge to the edge of the view, collects the objects in it, drops those too far off the
// line and takes the closest. If none is left, the selection stays as it was.
void TScreen::NavigateSelection(int32_t direction) {
  // Makes the canvas first responder, so that the keys that follow reach it as well.
  if (NSView *view = GetView(); view && view->window()) NSViewUtilities::makeFirstResponder(view);
  TDesktopObject *base = nullptr;
  // Starting from the last element lets repeated Shift-arrows go on from the newest object. With
  // nothing selected, the first object of the main layer serves as the base.
  if (GetSelectionObjectCount() > 0) base = AsDesktopObject(selection_->GetLastValue());
  if (!base && mainLayer_ && mainLayer_->GetTable()->Count() > 0) base = AsDesktopObject(mainLayer_->GetTable()->GetValue(0));
  if (!base || !desktop_) return;
  const CGRect from = base->GetNavigationFrame();
  const CGRect view = GetViewRect();
  CGRect band;
  switch (direction) {
    case kNavigateUp:
      band = CGRectMake(CGRectGetMinX(view), CGRectGetMinY(view), view.size.width,
                        CGRectGetMinY(from) - CGRectGetMinY(view));
      break;
    case kNavigateDown:
      band = CGRectMake(CGRectGetMinX(view), CGRectGetMaxY(from), view.size.width,
                        CGRectGetMaxY(view) - CGRectGetMaxY(from));
      break;
    case kNavigateLeft:
      // A negative width: from the view's left edge to the base's left edge.
      band = CGRectMake(CGRectGetMinX(from), CGRectGetMinY(view), CGRectGetMinX(view) - CGRectGetMinX(from),
                        view.size.height);
      break;
    case kNavigateRight:
      band = CGRectMake(CGRectGetMaxX(from), CGRectGetMinY(view), CGRectGetMaxX(view) - CGRectGetMaxX(from),
                        view.size.height);
      break;
    default:
      return;
  }
  const bool vertical = direction == kNavigateUp || direction == kNavigateDown;
  const CGSize icon = desktop_->GetIconSize();
  // Restricting the class leaves out objects such as containers that aren't of this kind. The
  // result is autoreleased and needs no release here.
  TObjectArray *candidates = FindObjectsInSelectionFrame(band, TImageAndTextObject::StaticClass());
  TDesktopObject *winner = nullptr;
  CGFloat best = kFarAway;
  for (CFIndex i = 0; i < candidates->Count(); ++i) {
    TDesktopObject *candidate = AsDesktopObject(candidates->GetValue(i));
    const CGRect frame = candidate->GetNavigationFrame();
    CGFloat distance;
    if (vertical) {
      // Keeps to roughly the same column. With icons 64 wide, an object whose centre lies up to 96
      // to either side still counts. The horizontal case below does the same with rows.
      if (std::abs(CGRectGetMidX(frame) - CGRectGetMidX(from)) > 1.5 * icon.width) continue;
      distance = std::abs(CGRectGetMinY(frame) - CGRectGetMinY(from));
    } else {
      if (std::abs(CGRectGetMidY(frame) - CGRectGetMidY(from)) > 1.5 * icon.height) continue;
      distance = std::abs(CGRectGetMinX(frame) - CGRectGetMinX(from));
    }
    // Only a strictly smaller distance wins, so of two equally near objects the earlier in the
    // table is taken. Moving up from a top edge at 200, an object at 100 (distance 100) beats one
    // at 20 (distance 180).
    if (distance < best) {
      best = distance;
      winner = candidate;
    }
  }
  if (!winner) return;
  if (CurrentModifierFlags(this) & NSEventModifierFlagShift)
    winner->AddToSelection();
  else
    winner->Select();
}

// ---- Keys ---------------------------------------------------------------------------------------

void TScreen::HandleSelectionKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character,
                                     int32_t &status) {
  // A key may make an object leave the selection, hence the copy. The loop stops at the first
  // object that handles the key, so the later ones never see it.
  TObjectArray *selected = CopyOf(selection_);
  if (!selected) return;
  for (CFIndex i = 0; i < selected->Count() && status != kSpriteEventHandled; ++i)
    if (TDesktopObject *object = AsDesktopObject(selected->GetValue(i)))
      object->HandleKeyDown(modifiers, keyCode, character, status);
  selected->Release();
}

// Offers a key to the selected objects first, then to the canvas's own keys, then to the commands,
// and last to the search by name. Each stage runs only if the earlier ones left status unhandled,
// so an object can take over even Return or the arrows.
void TScreen::HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character, int32_t &status) {
  HandleSelectionKeyDown(modifiers, keyCode, character, status);
  if (status == kSpriteEventHandled) return;
  switch (keyCode) {
    case kKeyReturn:
      // One object has its title edited in place; any other count, zero included, goes to
      // RenameSelection.
      if (GetSelectionObjectCount() == 1) {
        if (TDesktopObject *object = AsDesktopObject(selection_->GetValue(0))) object->EditTitle();
      } else {
        RenameSelection();
      }
      status = kSpriteEventHandled;
      break;
    case kKeySpace:
      PreviewSelection();
      status = kSpriteEventHandled;
      break;
    case kKeyCommandRight:
      // Hides the desktops in dashboard mode, which this program never enters.
      if (TDesktopApplication::isDashboardModeEnabled()) status = kSpriteEventHandled;
      break;
    case kKeyLeftArrow:
      NavigateSelection(kNavigateLeft);
      status = kSpriteEventHandled;
      break;
    case kKeyRightArrow:
      NavigateSelection(kNavigateRight);
      status = kSpriteEventHandled;
      break;
    case kKeyDownArrow:
      NavigateSelection(kNavigateDown);
      status = kSpriteEventHandled;
      break;
    case kKeyUpArrow:
      NavigateSelection(kNavigateUp);
      status = kSpriteEventHandled;
      break;
    default:
      if (HandleCommandKey(modifiers, keyCode)) status = kSpriteEventHandled;
      break;
  }
  if (status == kSpriteEventHandled) return;
  const NSEventModifierFlags flags = CurrentModifierFlags(this) & NSEventModifierFlagDeviceIndependentFlagsMask;
  // Shift is let through because capitals and many symbols need it. Keys with Control or Option
  // but no Command match neither branch and stay unhandled.
  if (flags == 0 || flags == NSEventModifierFlagShift) {
    QuickLocate(CurrentEventOf(this), status);
  } else if (flags & NSEventModifierFlagCommand) {
    // A Command key that no command takes (Command-X: the desktop cuts
    // nothing; Command-Z: it undoes nothing) says so, as a paste that brings
    // nothing does, and leaves the clipboard as it was.
    NSBeep();
    status = kSpriteEventHandled;
  }
}

// Selects the object matching what has been typed in quick succession. It leaves status alone, so
// the key still counts as unhandled afterwards.
void TScreen::QuickLocate(NSEvent *event, int32_t &status) {
  (void)status;
  NSString *typed = event ? event->charactersIgnoringModifiers() : nullptr;
  if (!typed || typed->length() == 0) return;
  // Checks the first character only, before the buffer or the time is touched, so a refused key
  // neither adds to the word nor prolongs it.
  if (!IsTypedNameCharacter(typed->characterAtIndex(0))) return;
  if (!quickLocateString_) {
    // The factory method returns an autoreleased string, so it must be retained to last until the
    // next key. Deallocate releases it.
    quickLocateString_ = NSMutableString::string();
    quickLocateString_->retain();
  }
  // In whole microseconds, so that a pause of exactly 0.75 s still continues
  // the word however the two timestamps round.
  const long long pause = std::llround((event->timestamp() - quickLocateTime_) * 1e6);
  // A longer pause starts a new word. With keys at 10.0, 10.5 and 11.4 s, the second continues the
  // word after 0.5 s, while the third, 0.9 s later, begins again.
  if (pause > std::llround(kQuickLocateInterval * 1e6)) quickLocateString_->setString(NSString::string());
  quickLocateString_->appendString(typed);
  if (desktop_) {
    TDesktopObject *found = AsDesktopObject(static_cast<TObject *>(desktop_->FindObjectWithFilter(quickLocateString_->cf())));
    if (found) {
      // Further letters of the same name find the same object, which is then already selected and
      // doesn't pop again.
      if (!found->IsSelected()) found->Pop(true);
      found->Select();
    }
  }
  // Recorded even when nothing matched, so the pause is measured from key to key and not from the
  // last find.
  quickLocateTime_ = event->timestamp();
}

NSString *TScreen::GetQuickLocateString() const { return quickLocateString_; }

// ---- Mouse --------------------------------------------------------------------------------------

void TScreen::HandleMouseDown(CGPoint point, TSpriteLayer *layer, TSprite *sprite, uint32_t clickCount,
                              uint16_t button, int32_t &status) {
  // Cleared on each press, so that what the previous press hit can't start a drag now. The
  // location is kept because HandleMouseDragged measures the distance from it.
  mouseDownOnSprite_ = false;
  mouseDownLocation_ = point;
  // A press outside an expanded group's ring closes it.
  if (!sprite || layer != TSpriteLayer::KeyLayer()) TGroupObjectLayer::CloseForMouseEvent(CurrentEventOf(this));
  if (layer) layer->MakeKey();
  // A double-click inside a selection of several opens all its files and returns before the
  // inherited handling sees the press. The copy is needed because opening may change the
  // selection.
  if (clickCount == 2 && GetSelectionObjectCount() > 1 && DoesSelectionContainPoint(point)) {
    TObjectArray *selected = CopyOf(selection_);
    for (CFIndex i = 0; i < selected->Count(); ++i)
      if (auto *file = dynamic_cast<TFileSystemObject *>(selected->GetObjectValue(i))) file->Open(2);
    selected->Release();
    status = kSpriteEventHandled;
    return;
  }
  inherited::HandleMouseDown(point, layer, sprite, clickCount, button, status);
  TDesktopObject *object = dynamic_cast<TDesktopObject *>(sprite);
  // A container is no selection of its own and moves with all its items: a
  // press on its panel or title takes them, so that a drag from there moves
  // it whole (a held press on the title still renames it).
  if (auto *container = dynamic_cast<TContainerObject *>(sprite); container && layer == mainLayer_) {
    const NSEventModifierFlags flags = CurrentModifierFlags(this) & kExtendingModifiers;
    // Only a plain single press takes the items. With Command or Shift the selection stays as it
    // is, though a drag can still start from the container.
    if (clickCount == 1 && flags == 0) container->SelectItems();
    mouseDownOnSprite_ = true;
    return;
  }
  // Empty space and unselectable objects both start a rubber band. Otherwise a later drag moves
  // the selection, provided the press was on the main layer.
  if (!sprite || (object && !object->IsSelectable()))
    StartSelectionTracking(CurrentEventOf(this));
  else
    mouseDownOnSprite_ = layer == mainLayer_;
}

void TScreen::HandleMouseUp(CGPoint point, TSpriteLayer *layer, TSprite *sprite, int32_t &status) {
  inherited::HandleMouseUp(point, layer, sprite, status);
  // Called on every mouse-up, whatever was pressed; without a band it does nothing.
  EndSelectionTracking();
}

void TScreen::HandleMouseDragged(CGPoint delta, CGPoint point, TSpriteLayer *layer, TSprite *sprite,
                                 int32_t &status) {
  inherited::HandleMouseDragged(delta, point, layer, sprite, status);
  // Whatever lies under the pointer by the time the drag's first move is
  // handled (moves come late on a busy machine, the first far along).
  if (mouseDownOnSprite_ && !IsSelectionEmpty() && Globals::DragOriginCanStartDrag(mouseDownLocation_, point)) {
    // Passes the press location as well, since the pointer may already be well away from where the
    // drag began.
    if (StartSelectionDrag(point, mouseDownLocation_)) status = kSpriteEventHandled;
  } else if (TrackSelectionDrag(CurrentEventOf(this))) {
    status = kSpriteEventHandled;
  }
}

void TScreen::HandleContextualClick(CGPoint screenLocation, TSprite *sprite, int32_t &status) {
  // A title being renamed is done with before any menu opens.
  NSContextualEditorController::closeEditor();
  inherited::HandleContextualClick(screenLocation, sprite, status);
  // A click on one of several selected objects opens the menu for them all, and one on empty space
  // the desktop's menu. For a sprite outside the selection, or the only one in it, the inherited
  // handling is all that happens.
  if (sprite && GetSelectionObjectCount() > 1 && selection_->ContainsValue(sprite)) {
    if (PopupSelectionContextualMenu()) status = kSpriteEventHandled;
  } else if (!sprite && desktop_) {
    desktop_->OpenContextualMenu();
    status = kSpriteEventHandled;
  }
}

// ---- Rubber band --------------------------------------------------------------------------------

void TScreen::StartSelectionTracking(NSEvent *event) {
  // Command or Shift keeps the present selection so that the band can add to it. Without an event
  // the flags come from the cursor state, which still allows clearing though no band can start.
  const NSEventModifierFlags flags = event ? event->modifierFlags() : CursorState().modifierFlags;
  if (!(flags & kExtendingModifiers)) ClearSelection();
  // The band needs the press's window and location.
  if (!event || TDragSelectionWindowController::isTracking()) return;
  TDragSelectionWindowController *controller = TDragSelectionWindowController::startDrag(event);
  // The canvas keeps the controller until the mouse-up instead of its window.
  NSNotificationCenter::defaultCenter()->removeObserver(controller);
}

// Returns CGRectNull when there is no band to measure. That differs from an empty rectangle, which
// a band that has barely moved may have, so callers test with CGRectIsNull.
CGRect TScreen::TrackedSelectionRect(NSEvent *event) {
  TDragSelectionWindowController *controller = TDragSelectionWindowController::sharedDragController();
  NSView *view = GetView();
  if (!controller || !view || !event) return CGRectNull;
  return controller->trackDrag(event, view);
}

// Selects what the band covers at this moment and returns whether a band was tracked. The whole
// table is tested again on each move, as the band can shrink as well as grow.
bool TScreen::TrackSelectionDrag(NSEvent *event) {
  if (!TDragSelectionWindowController::isTracking() || !event) return false;
  const CGRect rect = TrackedSelectionRect(event);
  if (CGRectIsNull(rect)) return false;
  const bool extend = (event->modifierFlags() & kExtendingModifiers) != 0;
  TObjectArray *banded = TObjectArray::Create();
  TArray *table = GetObjectTable();
  for (CFIndex i = 0; table && i < table->Count(); ++i) {
    TDesktopObject *object = AsDesktopObject(table->GetValue(i));
    if (!object || !object->SelectionTest(rect) || !object->IsSelectable() || object->IsHidden()) continue;
    banded->AppendValue(object);
    object->SetNewFlag(false);
  }
  // Without a modifier the covered objects replace the selection, so those the band has left drop
  // out again. With Command or Shift they are only added, and an object touched once stays
  // selected.
  if (extend)
    ExtendSelection(banded);
  else
    SetSelection(banded);
  // Gives up this method's own reference. If the array became the selection, SetSelection has
  // retained it and it lives on.
  banded->Release();
  return true;
}

void TScreen::EndSelectionTracking() {
  TDragSelectionWindowController *controller = TDragSelectionWindowController::sharedDragController();
  if (!controller) return;
  // The drag is ended before the controller is released below, as that release may destroy it.
  controller->endDrag();
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i)
    if (TDesktopObject *object = AsDesktopObject(selection_->GetValue(i))) object->SetMomentarySelection(true);
  // Ours since the band started; once it is gone no band is tracked.
  controller->release();
}

// ---- Drawing, refresh and size ------------------------------------------------------------------

void TScreen::HandleDraw(CGRect rect, CGContextRef context) {
  // A draw means the thumbnail may be out of date, so a renewal is scheduled one second later.
  // Draws during an update or a selection drag don't count, nor does the first one after an
  // update, which the update itself may have caused.
  if (desktop_ && !isUpdatingImage_ && !imageUpdated_ && !isDraggingSelection_ &&
      desktop_->IsThumbnailLatentlyVisible())
    ScheduleScreenChanged(1.0);
  // Draws made while the image is being renewed leave the flag set, so it still covers the first
  // draw after that.
  if (!isUpdatingImage_) imageUpdated_ = false;
  if (!desktop_ && context) {
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.85);
    CGContextFillRect(context, rect);
    // Without a desktop the canvas is dark with a shadow along its right side: in a rectangle 200
    // wide the strip runs from 192 to 200.
    const CGRect strip = CGRectMake(CGRectGetMaxX(rect) - 8, rect.origin.y, 8, rect.size.height);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Two colours of four components each, red, green, blue and alpha: black fading from fully
    // transparent to 30 percent.
    const CGFloat components[] = {0, 0, 0, 0, 0, 0, 0, 0.3};
    const CGFloat locations[] = {0, 1};
    CGGradientRef gradient = CGGradientCreateWithColorComponents(space, components, locations, 2);
    // A linear gradient extends without limit across its axis, so the clip is what keeps it within
    // the strip's height.
    CGContextClipToRect(context, strip);
    CGContextDrawLinearGradient(context, gradient, CGPointMake(CGRectGetMinX(strip), 0),
                                CGPointMake(CGRectGetMaxX(strip), 0), 0);
    CGGradientRelease(gradient);
    CGColorSpaceRelease(space);
    // Removes the clip and the fill colour before the inherited drawing, which goes on top of the
    // background.
    CGContextRestoreGState(context);
  }
  inherited::HandleDraw(rect, context);
}

void TScreen::ScheduleScreenChanged(double delay) {
  TTimer::InvokeOnce(screenChangedTimer_, delay, TMethod(&TScreen::HandleScreenChanged), this);
}

void TScreen::HandleScreenChanged(TTimer *) {
  // The timer fires once and is then done with, so the field is cleared first, even when there is
  // no desktop to update.
  screenChangedTimer_ = nullptr;
  if (!desktop_) return;
  // isUpdatingImage_ covers draws made during UpdateImage, and imageUpdated_ the first one after
  // it. Without them each renewal would schedule the next, and the canvas would never come to
  // rest.
  isUpdatingImage_ = true;
  imageUpdated_ = true;
  desktop_->UpdateImage();
  isUpdatingImage_ = false;
}

void TScreen::HandleBrowserChanged(TNotification *) {
  // Only a thumbnail that can be seen and a desktop marked dirty need work, and then without the
  // second's wait that HandleDraw allows.
  if (desktop_ && desktop_->IsThumbnailLatentlyVisible() && desktop_->IsDirty()) ScheduleScreenChanged(0);
}

void TScreen::HandleWindowResized(TNotification *) { ConstrainObjects(); }

void TScreen::ConstrainObjects() {
  // A desktop shows the objects of its grid within the canvas without
  // moving their places; the other objects are pushed inside it.
  auto *desktop = dynamic_cast<TDesktop *>(desktop_);
  if (desktop) desktop->ShowObjectsWithinCanvas();
  // Constrain may move objects and so disturb the table, which is why a copy is walked. When the
  // desktop isn't a TDesktop, every object in it is constrained.
  TObjectArray *table = CopyOf(GetObjectTable());
  if (!table) return;
  for (CFIndex i = 0; i < table->Count(); ++i)
    if (TDesktopObject *object = AsDesktopObject(table->GetValue(i)); object && !(desktop && object->IsPlacedOnGrid()))
      object->Constrain();
  table->Release();
}

void TScreen::HandleViewSizeChanged() {
  inherited::HandleViewSizeChanged();
  // At once: an object outside the canvas would not show until it is placed.
  ConstrainObjects();
  // Comes after the objects have been placed, since which of them are in sight depends on where
  // they now lie.
  if (auto *desktop = dynamic_cast<TDesktop *>(desktop_)) desktop->SendPreviewsInSight();
}

void TScreen::HandleScrolledTo(CGPoint origin) {
  inherited::HandleScrolledTo(origin);
  // Scrolling moves no object but brings others into view, so only the previews need attention.
  if (auto *desktop = dynamic_cast<TDesktop *>(desktop_)) desktop->SendPreviewsInSight();
}

void TScreen::HandleActivationChanged() {
  inherited::HandleActivationChanged();
  // While a band is being drawn the selection changes with each move, so its images are left alone
  // until a later change of activation.
  if (IsSelectionEmpty() || IsTrackingSelection()) return;
  for (CFIndex i = 0; i < GetSelectionObjectCount(); ++i) {
    if (TDesktopObject *object = AsDesktopObject(selection_->GetValue(i))) {
      // The selection image is brought up to date before the object is marked for compositing, so
      // that the next pass shows the new one.
      object->UpdateSelectionImage();
      object->SetNeedsComposite();
    }
  }
}
