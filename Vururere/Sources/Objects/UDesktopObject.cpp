/*
 * Gives a desktop object its title, selection, mouse handling, positions per display, moves,
 * animations and drag data. A change of location reaches HandleFrameChanged, which writes it into
 * the configurations it holds for; RestorePosition reads it back when the object joins a layer or
 * the canvas changes size. ShowAt marks a location as the desktop's choice, so it is not recorded
 * as the object's own. Screen and desktop are looked up through the canvas at each use and are
 * null without one. Selecting goes through the screen, while SetSelected changes only the object's
 * own flag and look.
 */
#include "UDesktopObject.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Application.h"
#include "CFUtilities.h"
#include "NSPasteboardUtilities.h"
#include "SCAnimator.h"
#include "SCAnimators.h"
#include "TArchiverUnit.h"
#include "UObjectArranger.h"
#include "TPreferencesUnit.h"
#include "TTimerUnit.h"
#include "ToolboxAll.h"

TOBJECT_IMPLEMENT(TDesktopObject);
TOBJECT_REGISTER(TDesktopObject);

namespace {

// Preferences read each time they matter; a program without its application
// object (a test, a tool) reads them as unset.
bool PreferenceFlag(const char *key) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs && prefs->GetBooleanValue(key);
}

double AnimationDuration() {
  TPreferenceHandler *prefs = TApplication::Prefs();
  return prefs ? double(prefs->GetFloatValue("ObjectAnimationDuration")) : 0.0;
}

// A press on the title held longer than a quarter of a second starts a rename.
constexpr uint32_t kTitlePressMicroseconds = 250000;
constexpr double kEditDelay = 1.0 / 30;
// How far a popping copy of the object reaches beyond its frame.
constexpr CGFloat kPopOutset = 92;

// The keys held with the event the canvas is handling.
bool CommandOrShiftDown(TSpriteCanvasProtocol *canvas) {
  const uint32_t flags = canvas ? canvas->CursorState().modifierFlags : 0;
  return (flags & (NSEventModifierFlagCommand | NSEventModifierFlagShift)) != 0;
}

// Adds a key frame and returns it already released: the caller owns nothing, and the pointer lasts
// as long as the animator holds the frame. Without withSize only the location is set.
TSpriteAnimationFrame *AppendFrame(TSpriteAnimator *animator, CGRect frame, bool withSize, double opacity) {
  TSpriteAnimationFrame *key = TSpriteAnimationFrame::Create();
  if (withSize)
    key->SetFrame(frame);
  else
    key->SetLocation(frame.origin);
  key->SetOpacity(opacity);
  animator->AppendFrame(key);
  key->Release();
  return key;
}

}  // namespace

// ---- Life ----------------------------------------------------------------------------

void TDesktopObject::Initialize() {
  inherited::Initialize();
  // An object read from a document comes here with the configurations DecodeData kept, and they
  // must not be replaced.
  if (!configurations_) {
    configurations_ = TObjectArray::Create();
    TScreenFrameConfiguration *configuration = TScreenFrameConfiguration::Create(NSScreen::mainScreen());
    configurations_->AppendValue(configuration);
    configuration->Release();
  }
  metrics_ = Globals::StandardObjectMetrics();
  AlignVerticalAxis();
  SetSupportsArchiving(true);
  SetObjectPropertiesArchivable(true);
  ObserveNotification("kNotificationWindowDidChangeBackingProperties",
                      TMethod(&TDesktopObject::HandleBackingPropertiesChanged));
}

void TDesktopObject::Deallocate() {
  if (title_) CFRelease(title_);
  title_ = nullptr;
  if (truncatedTitle_) CFRelease(truncatedTitle_);
  truncatedTitle_ = nullptr;
  if (selectionImage_) CGImageRelease(selectionImage_);
  selectionImage_ = nullptr;
  TObjectUnit::ReleaseObject(configurations_);
  // A timer left running would call HandleEditTimer on a deleted object.
  TTimer::Invalidate(editTimer_);
  inherited::Deallocate();
}

void TDesktopObject::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  if (auto *object = dynamic_cast<TDesktopObject *>(source)) SetTitle(object->GetTitle());
}

namespace {

// The latest act order given or read, for the next act to come after.
int32_t gLastActOrder = 0;

// An order read from a document: a positive number, else none.
int32_t ValidActOrder(CFTypeRef value) {
  int32_t order = 0;
  // A number that does not fit 32 bits or has a fraction makes CFNumberGetValue return false and
  // counts as no order, like a value of another type.
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &order) || order < 0)
    return 0;
  // Reading pushes the counter up: after orders 7, 12 and 3 it stands at 12, and the next
  // MarkActedOn gives 13.
  gLastActOrder = std::max(gLastActOrder, order);
  return order;
}

}  // namespace

void TDesktopObject::MarkActedOn() {
  // Past the largest number a document holds, the latest acts share it.
  if (gLastActOrder < std::numeric_limits<int32_t>::max()) ++gLastActOrder;
  actOrder_ = gLastActOrder;
}

// Reads the order from an archive without building the object; this too can push the counter up.
int32_t TDesktopObject::ArchivedActOrder(CFDictionaryRef archive) {
  return archive && CFGetTypeID(archive) == CFDictionaryGetTypeID()
             ? ValidActOrder(CFDictionaryGetValue(archive, CFSTR("actOrder")))
             : 0;
}

void TDesktopObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  archiver->SetRectValue("frame", GetFrame());
  archiver->SetBooleanValue("newFlag", newFlag_);
  configurations_->ArchiveObject(archiver, "configurations");
  if (title_) archiver->SetValue("title", title_);
  if (actOrder_ > 0) archiver->SetIntegerValue("actOrder", actOrder_);
}

void TDesktopObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // Only the size: the position comes from the configuration of the display.
  SetSize(archiver->GetRectValue("frame").size);
  newFlag_ = archiver->GetBooleanValue("newFlag");
  actOrder_ = ValidActOrder(archiver->GetValue("actOrder"));
  // A document edited by hand may hold anything under the key: only
  // configurations are kept, and none at all gives a fresh one in Initialize.
  TObject *decoded = TObjectUnit::AllocateFromArchive(archiver, "configurations", GetInitializationParameters());
  if (auto *array = dynamic_cast<TObjectArray *>(decoded)) {
    TObjectArray *configurations = TObjectArray::Create();
    for (CFIndex i = 0; i < array->Count(); ++i)
      if (auto *configuration = dynamic_cast<TScreenFrameConfiguration *>(array->GetObjectValue(i)))
        configurations->AppendValue(configuration);
    // The loops over configurations_ cast each entry without testing it, so only this filtered
    // array may take its place. When nothing passes, configurations_ stays as it was.
    if (configurations->Count() > 0)
      TObjectUnit::RetainObject(configurations_, configurations);
    configurations->Release();
  }
  if (decoded) decoded->Release();
  CFStringRef title = archiver->CopyStringValue("title");
  SetTitle(title);
  if (title) CFRelease(title);
}

void TDesktopObject::Show() {
  const std::string title = title_ ? CFUtilities::PCFStr(title_).str() : std::string();
  diagnostics::Output(title + " (" + ClassName().str() + ")");
}

void TDesktopObject::SetTitle(CFStringRef title) {
  // Copied before the old title is released, so handing in the object's own title works too.
  CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : nullptr;
  if (title_) CFRelease(title_);
  title_ = copy;
}

// ---- Relations ------------------------------------------------------------------------

TScreenProtocol *TDesktopObject::GetScreen() { return dynamic_cast<TScreenProtocol *>(GetCanvas()); }

TDesktopProtocol *TDesktopObject::GetDesktop() {
  TScreenProtocol *screen = GetScreen();
  return screen ? screen->GetDesktop() : nullptr;
}

CGRect TDesktopObject::GetCell() {
  TDesktopProtocol *desktop = GetDesktop();
  // Falls back to the frame when no cell is remembered or the object no longer sits in it.
  // AlignToGrid and MoveToDropLocation compare against this result to tell whether the object is
  // already in place.
  CGRect cell = cell_;
  if (!CGRectIsEmpty(cell_) && desktop && desktop->IsObjectAlignedWithCell(this, cell)) return cell;
  return GetFrame();
}

TObject *TDesktopObject::GetContainerArranger() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop ? desktop->FindObjectArranger(this) : nullptr;
}

int32_t TDesktopObject::GetLabelPosition() {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return 0;
  // An object in a container lays out as its container's list does.
  if (auto *arranger = dynamic_cast<TObjectArranger *>(GetContainerArranger())) return arranger->GetLabelPosition();
  return desktop->GetLabelPosition();
}

bool TDesktopObject::IsShowingCaption() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && desktop->IsShowingItemInfo();
}

bool TDesktopObject::IsEnabled() {
  TScreenProtocol *screen = GetScreen();
  if (!screen) return false;
  if (screen->IsTrackingSelection()) return true;
  return screen->IsActivated();
}

bool TDesktopObject::IsGrouped() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && desktop->FindGroupForObject(this) != nullptr;
}

bool TDesktopObject::IsCapturingScreenThumbnail() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && desktop->IsUpdatingImage();
}

// ---- Selection -------------------------------------------------------------------------

void TDesktopObject::SetSelected(bool flag) {
  if (selected_ == flag) return;
  selected_ = flag;
  HandleSelectionChanged();
}

void TDesktopObject::HandleSelectionChanged() {
  TTimer::Invalidate(editTimer_);
  AlignVerticalAxis();
  if (!selected_) momentarySelection_ = false;
  TScreenProtocol *screen = GetScreen();
  // During tracking the cached image is not rebuilt here, and its flag stays as it is for a later
  // change.
  if (screen && screen->IsTrackingSelection()) {
    SetNeedsComposite();
    SetNeedsDisplay();
    return;
  }
  if (selectionImageNeedsDisplay_) {
    UpdateSelectionImage();
    selectionImageNeedsDisplay_ = false;
  }
  // The object's composited image holds its look: the selection (drawn
  // into it) shows only once it is composited again.
  SetNeedsComposite();
}

bool TDesktopObject::SelectionTest(CGRect rect) { return CGRectIntersectsRect(rect, GetFrame()); }

void TDesktopObject::Select() {
  TScreenProtocol *screen = GetScreen();
  // Tested before ClearSelection, so that an object that cannot be selected leaves the present
  // selection alone.
  if (!screen || !IsSelectable()) return;
  screen->ClearSelection();
  screen->AppendSelection(this);
}

void TDesktopObject::AddToSelection() {
  if (TScreenProtocol *screen = GetScreen(); screen && IsSelectable()) screen->AppendSelection(this);
}

void TDesktopObject::RemoveFromSelection() {
  if (TScreenProtocol *screen = GetScreen()) screen->RemoveSelection(this);
}

bool TDesktopObject::HandleRemoving() {
  // Has to come before the base removal: the screen is found through the canvas, which the object
  // may have left afterwards.
  RemoveFromSelection();
  return inherited::HandleRemoving();
}

void TDesktopObject::UpdateSelectionImage() {
  // Dropped first, so an empty size or a failed compositing leaves null, and HandleRender then
  // draws in full.
  if (selectionImage_) CGImageRelease(selectionImage_);
  selectionImage_ = nullptr;
  const CGSize size = GetSize();
  if (size.width <= 0 || size.height <= 0) return;
  // The image is made in pixels: 64 by 80 at a scale of 2 gives 128 by 160, and the scaled context
  // lets the drawing go on in points.
  const CGFloat scale = GetBackingScaleFactor() > 0 ? GetBackingScaleFactor() : 1;
  CGCompositingContext compositing;
  if (!CGUtilities::CGContextBeginCompositing(CGSizeMake(size.width * scale, size.height * scale),
                                             kCGCompositingOptionFlipVertically, compositing))
    return;
  CGContextScaleCTM(compositing.context, scale, scale);
  updatingSelectionImage_ = true;
  const bool wasSelected = selected_;
  // Set directly, since SetSelected would call HandleSelectionChanged, which can come back into
  // this method. The drawing sees a selected object, and the real state returns right after.
  selected_ = true;
  HandleUpdateSelectionImage(compositing.context);
  selected_ = wasSelected;
  updatingSelectionImage_ = false;
  selectionImage_ = CGUtilities::CGContextEndCompositing(compositing);
}

void TDesktopObject::HandleBackingPropertiesChanged(TNotification *notification) {
  NSWindow *window = GetWindow();
  // The observation names no window, so changes of other windows can arrive here as well and are
  // passed over.
  if (!notification || !window || notification->GetObject() != window) return;
  selectionImageNeedsDisplay_ = true;
  SetNeedsComposite();
}

void TDesktopObject::HandleGridSizeChanged() {
  ResetTitleFrame();
  selectionImageNeedsDisplay_ = true;
}

// ---- Mouse --------------------------------------------------------------------------------

void TDesktopObject::HandleMouseDown(CGPoint point, uint32_t clickCount, int32_t &status) {
  SCGlobals::DispatchHold hold{this};
  inherited::HandleMouseDown(point, clickCount, status);
  if (CGRectContainsPoint(GetTitleFrame(), point)) {
    titleClickTime_ = ToolboxAll::Microseconds();
    titleClicked_ = true;
  }
  // Comes after the title press is noted, because HandleDoubleClicked clears that note, and the
  // double-click then starts no rename.
  if (clickCount == 2) HandleDoubleClicked(point, status);
  if (status != kSpriteEventHandled) {
    if (TScreenProtocol *screen = GetScreen()) {
      // Command or Shift toggles this object within the selection. A plain press on an object
      // already selected changes nothing, so a selection of several survives it.
      if (CommandOrShiftDown(screen)) {
        if (selected_)
          screen->RemoveSelection(this);
        else if (IsSelectable())
          screen->AppendSelection(this);
      } else if (!selected_) {
        Select();
      }
    }
  }
  newFlag_ = false;
}

void TDesktopObject::HandleMouseUp(CGPoint point, int32_t &status) {
  SCGlobals::DispatchHold hold{this};
  inherited::HandleMouseUp(point, status);
  // A press of 300,000 microseconds arms the rename, one of 200,000 or of exactly 250,000 does
  // not. The short delay leaves time for HandleSelectionChanged or HandleDoubleClicked to cancel
  // it, and an armed timer is not armed twice.
  if (titleClicked_ && !editTimer_ &&
      ToolboxAll::ElapsedMicroseconds(titleClickTime_, ToolboxAll::Microseconds()) > kTitlePressMicroseconds)
    TTimer::InvokeOnce(editTimer_, kEditDelay, TMethod(&TDesktopObject::HandleEditTimer), this);
  titleClicked_ = false;
  titleClickTime_ = 0;
}

void TDesktopObject::HandleEditTimer(TTimer *) {
  editTimer_ = nullptr;  // a one-shot timer is gone once it fired
  EditTitle();
}

// Leaves the status as it is, so HandleMouseDown still goes on to select the object after a
// double-click that nothing else handled.
void TDesktopObject::HandleDoubleClicked(CGPoint, int32_t &) {
  titleClicked_ = false;
  titleClickTime_ = 0;
  TTimer::Invalidate(editTimer_);
}

void TDesktopObject::HandleContextualClick(CGPoint point, int32_t &status) {
  inherited::HandleContextualClick(point, status);
  // The menu is owned here and must be released on each way out. The object is selected even when
  // the menu proves empty, but not when there is none.
  NSMenu *menu = AllocateContextualMenu();
  if (!menu) return;
  Select();
  // A menu without items would show as an empty box.
  if (menu->numberOfItems() == 0) {
    menu->release();
    return;
  }
  if (TSpriteCanvas *canvas = TSpriteCanvas::SharedCanvas()) canvas->PopupContextMenu(menu);
  menu->release();
}

// Unlike HandleContextualClick, leaves the selection alone.
void TDesktopObject::PopupContextualMenu() {
  NSMenu *menu = AllocateContextualMenu();
  if (!menu) return;
  if (menu->numberOfItems() > 0)
    if (TSpriteCanvas *canvas = TSpriteCanvas::SharedCanvas()) canvas->PopupContextMenu(menu);
  menu->release();
}

void TDesktopObject::HandleAnimationEnded(TSpriteAnimatorProtocol *animator) {
  inherited::HandleAnimationEnded(animator);
  if (!pendingEdit_) return;
  // Cleared before the edit starts, so the end of a later animation does not start it again.
  pendingEdit_ = false;
  EditTitle();
}

// ---- Positions per display --------------------------------------------------------------

NSScreen *TDesktopObject::GetConfigurationScreen() {
  NSWindow *window = GetCanvas() ? GetWindow() : nullptr;
  NSScreen *screen = window ? window->screen() : nullptr;
  return screen ? screen : NSScreen::mainScreen();
}

ScreenFrameDisplay TDesktopObject::GetConfigurationDisplay() {
  return TScreenFrameConfiguration::DisplayOfScreen(GetConfigurationScreen());
}

void TDesktopObject::HandleFrameChanged(CGRect oldFrame) {
  inherited::HandleFrameChanged(oldFrame);
  TDesktopProtocol *desktop = GetDesktop();
  // Without a desktop nothing is recorded, which keeps the stored positions intact until the
  // object is placed.
  if (!desktop) return;
  const CGPoint location = GetLocation();
  // Where the desktop shows it (also as it is drawn there, or resized
  // there) is not its place; a move elsewhere is.
  if (showsWhereDesktopPutIt_) {
    if (CGPointEqualToPoint(location, shownAt_)) return;
    showsWhereDesktopPutIt_ = false;
  }
  const uint32_t displayID = GetConfigurationDisplay().displayID;
  const bool unique = PreferenceFlag("UniqueObjectFramesForDisplayID");
  for (CFIndex i = 0; i < configurations_->Count(); ++i) {
    auto *configuration = static_cast<TScreenFrameConfiguration *>(configurations_->GetObjectValue(i));
    // The configuration of the current display takes the location in each case. With the
    // preference off, one without a position or one whose area holds the point takes it too; with
    // it on, other displays keep what they have.
    const bool here = configuration->IsDefinedForDisplay(displayID);
    if (here || (!unique && (!configuration->HasDefinedPosition() || configuration->ContainsPoint(location))))
      configuration->SetPosition(location);
  }
  desktop->SetDirty(true);
}

TScreenFrameConfiguration *TDesktopObject::ActiveConfiguration() {
  const ScreenFrameDisplay display = GetConfigurationDisplay();
  for (CFIndex i = 0; i < configurations_->Count(); ++i) {
    auto *configuration = static_cast<TScreenFrameConfiguration *>(configurations_->GetObjectValue(i));
    // A display ID of 0 marks a configuration not yet tied to a display. Asking for the active one
    // ties it to the current display, so this look-up changes state.
    if (configuration->GetDisplayID() == 0) configuration->SetDisplay(display);
  }
  return TScreenFrameConfiguration::ActiveConfiguration(display, configurations_);
}

void TDesktopObject::RestorePosition() {
  if (!ShouldRestorePosition()) return;
  TScreenFrameConfiguration *active = ActiveConfiguration();
  if (active->HasDefinedPosition()) {
    SetLocation(active->GetPosition());
  } else if (TDesktopProtocol *desktop = GetDesktop()) {
    // An object with no place yet gets the next preferred cell, which HandleFrameChanged can then
    // record as its place.
    SetLocation(desktop->FindNextPreferredCell().origin);
  }
  positionRestored_ = true;
}

bool TDesktopObject::GetStoredLocation(CGPoint &location) {
  TScreenFrameConfiguration *active = ActiveConfiguration();
  if (!active->HasDefinedPosition()) return false;
  location = active->GetPosition();
  return true;
}

void TDesktopObject::ShowAt(CGPoint point) {
  // Both marks are set before SetLocation, because HandleFrameChanged reads them to tell this from
  // a move of the object's own.
  showsWhereDesktopPutIt_ = true;
  shownAt_ = point;
  SetLocation(point);
  // As the canvas truncates it.
  shownAt_ = GetLocation();
}

bool TDesktopObject::IsShownAwayFromPlace() {
  CGPoint place;
  // Without a stored place the answer is false. Shown at (100, 100) with (1800, 100) stored, it is
  // true.
  return showsWhereDesktopPutIt_ && GetStoredLocation(place) && !CGPointEqualToPoint(place, shownAt_);
}

void TDesktopObject::ResetScreenConfiguration() {
  // Positions remembered for other displays are lost here; one configuration, made for the main
  // screen, remains.
  configurations_->RemoveAllValues();
  TScreenFrameConfiguration *configuration = TScreenFrameConfiguration::Create(NSScreen::mainScreen());
  configurations_->AppendValue(configuration);
  configuration->Release();
}

void TDesktopObject::ForcePositionForAllScreens() {
  ResetScreenConfiguration();
  for (CFIndex i = 0; i < configurations_->Count(); ++i)
    static_cast<TScreenFrameConfiguration *>(configurations_->GetObjectValue(i))->SetPosition(GetLocation());
}

void TDesktopObject::HandleDidAddToLayer(TSpriteLayerProtocol *layer) {
  inherited::HandleDidAddToLayer(layer);
  RestorePosition();
}

void TDesktopObject::HandleCanvasSizeChanged() {
  inherited::HandleCanvasSizeChanged();
  // An object of the grid is shown by the desktop once the canvas has its
  // size (TDesktop::ShowObjectsWithinCanvas): one it shows stays meanwhile,
  // and none is pushed in here, which would take where it is pushed as its
  // place and lose the user's for a wider canvas.
  if (!IsPlacedOnGrid() || !showsWhereDesktopPutIt_) RestorePosition();
  if (!IsPlacedOnGrid()) Constrain();
}

// ---- Moving ---------------------------------------------------------------------------------

void TDesktopObject::MoveTo(CGPoint point, bool animated) {
  if (!animated) {
    SetLocation(point);
    return;
  }
  // The object takes its new location at once and the animation only shows the way there, from the
  // frame saved before the move. Both key frames carry opacity 1 against the 0 set at the start.
  const CGRect from = GetFrame();
  SetLocation(point);
  SetOpacity(0);
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  animator->SetDuration(AnimationDuration());
  AppendFrame(animator, from, false, 1);
  AppendFrame(animator, GetFrame(), false, 1);
  animator->Start(this);
  animator->Release();
}

bool TDesktopObject::OverlapsOthers() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop && IsVisible() && ConsumesGridCells() && !desktop->IsPlaceClear(GetFrame(), this);
}

void TDesktopObject::MoveClearOfOthers(bool animated) {
  if (!OverlapsOthers()) return;
  // GetDesktop needs no test here: OverlapsOthers is true only with a desktop.
  const CGRect cell = GetDesktop()->FindNearestClearCell(CGUtilities::CGRectGetMidPoint(GetFrame()), this);
  MoveTo(CGUtilities::CGRectCenter(GetFrame(), cell).origin, animated);
  AlignVerticalAxis();
}

void TDesktopObject::AlignToGrid(bool animated) {
  TDesktopProtocol *desktop = GetDesktop();
  if (!desktop) return;
  const CGRect cell = desktop->FindNearestCellForObject(this);
  if (CGRectEqualToRect(cell, GetCell())) return;
  MoveTo(CGUtilities::CGRectCenter(GetFrame(), cell).origin, animated);
}

CGPoint TDesktopObject::GetDragOffset(CGPoint point) {
  // For an object at (100, 100) and a point at (120, 130) this is (-20, -30): what to add to the
  // point to find the origin again.
  const CGPoint origin = ConvertRectToCanvas(GetBounds()).origin;
  return CGPointMake(origin.x - point.x, origin.y - point.y);
}

bool TDesktopObject::MoveToDropLocation(CGPoint point) {
  // dragFrame_ is relative to the drop point: a drop at (500, 300) with an origin of (-20, -30)
  // puts the object at (480, 270).
  const CGPoint location = CGPointMake(point.x + dragFrame_.origin.x, point.y + dragFrame_.origin.y);
  // Counted as an act even when the object is dropped on its own cell and false is returned below.
  MarkActedOn();
  TDesktopProtocol *desktop = GetDesktop();
  if (desktop && desktop->IsSnappingToGrid()) {
    const CGPoint target = GetDragTargetFrame().origin;
    CGRect cell = desktop->FindCellAtPoint(CGPointMake(location.x + target.x, location.y + target.y));
    if (CGRectEqualToRect(cell, GetCell())) return false;
    if (!desktop->IsCellAvailable(cell)) cell = desktop->FindNearestClearCell(TSpriteCanvas::MouseLocation(), this);
    // Placed where it was dropped first, so the animated move to the cell starts there and not at
    // the old place.
    SetLocation(location);
    AlignVerticalAxis();
    Constrain();
    MoveTo(cell.origin, true);
    return true;
  }
  SetLocation(location);
  AlignVerticalAxis();
  Constrain();
  return true;
}

// ---- Animations -------------------------------------------------------------------------------

void TDesktopObject::Fade(bool fadeIn) {
  // With the preference off nothing changes at all, so a caller cannot count on Fade to hide or
  // show the object.
  if (!PreferenceFlag("FadeObjectAnimations")) return;
  if (fadeIn) {
    SetHidden(false);
    SetOpacity(0);
    TSpriteFadeAnimator::Animate(this, 1, AnimationDuration(), 0);
  } else {
    TSpriteFadeAnimator::Animate(this, 0, AnimationDuration(), 0);
  }
}

void TDesktopObject::FadeInto(CGRect targetRect, bool hideOriginal) {
  TSprite *target = this;
  // The object vanishes at once and a separate sprite plays the fade; without such a sprite it is
  // hidden with no animation.
  if (hideOriginal) {
    SetHidden(true);
    SetOpacity(0);
    target = AuxiliaryAnimationSprite();
  }
  if (!target) return;
  // Half the size off each side leaves an empty rectangle at the middle: (100, 100, 40, 20)
  // becomes (120, 110, 0, 0).
  const CGRect end = CGRectInset(targetRect, targetRect.size.width / 2, targetRect.size.height / 2);
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  animator->SetDuration(AnimationDuration());
  AppendFrame(animator, GetFrame(), true, 1);
  AppendFrame(animator, end, true, 0);
  // Only the separate sprite goes after the animation; otherwise the target is this object, which
  // has to stay.
  if (hideOriginal) animator->SetRemoveTargetAfterAnimation(true);
  animator->Start(target);
  animator->Release();
}

void TDesktopObject::Pop(bool grow) {
  TSpriteLayerProtocol *layer = GetLayer();
  if (!layer) return;
  // A copy is animated above the object, whose own frame and opacity are not touched here.
  TSprite *sprite = TSprite::Create(layer);
  sprite->SetImage(GetImage());
  sprite->SetFrame(GetFrame());
  sprite->SetVerticalAxis(GetVerticalAxis() + 100);
  sprite->Autorelease();
  const CGRect frame = GetFrame();
  // A 64 by 64 frame gives an outer one of 248 by 248. With grow the copy closes in from there to
  // the frame, from half to full opacity; without it the copy spreads outwards and fades away.
  const CGRect outer = CGRectInset(frame, -kPopOutset, -kPopOutset);
  TSpriteAnimator *animator = TSpriteAnimator::Create();
  animator->SetDuration(2 * AnimationDuration());
  animator->SetRemoveTargetAfterAnimation(true);
  TSpriteAnimationFrame *first = AppendFrame(animator, grow ? outer : frame, true, grow ? 0.5 : 1);
  first->SetAnchor(CGPointZero);
  AppendFrame(animator, grow ? frame : outer, true, grow ? 1 : 0);
  animator->Start(sprite);
  animator->Release();
}

// ---- Drawing ----------------------------------------------------------------------------------

void TDesktopObject::HandleRender(CGContextRef context) {
  TScreenProtocol *screen = GetScreen();
  // The cached image serves only a selected object during tracking or a momentary selection.
  // Dragging, animating, editing and the capture of a thumbnail need the full drawing, as does a
  // missing image.
  const bool cheap = selectionImage_ && selected_ && !dragging_ && !IsAnimating() && !editing_ &&
                     !IsCapturingScreenThumbnail() &&
                     ((screen && screen->IsTrackingSelection()) || momentarySelection_);
  if (!cheap) {
    inherited::HandleRender(context);
    return;
  }
  CGContextSaveGState(context);
  SCGlobals::CanvasDrawImage(context, GetBounds(), selectionImage_);
  CGContextRestoreGState(context);
}

void TDesktopObject::HandleDidComposite() {
  inherited::HandleDidComposite();
  // What was composited may differ from the cached selection look.
  selectionImageNeedsDisplay_ = true;
}

// ---- Drags ------------------------------------------------------------------------------------

void TDesktopObject::HandleDraggingEnded(NSDraggingInfo *info) {
  inherited::HandleDraggingEnded(info);
  HideContextualHelpTag();
}

SpriteDragOperation TDesktopObject::HandleDraggingUpdated(NSDraggingInfo *info) {
  const SpriteDragOperation operation = inherited::HandleDraggingUpdated(info);
  // An override that shows a help tag has to do it after calling this, as the tag is taken away at
  // each update.
  HideContextualHelpTag();
  return operation;
}

void TDesktopObject::HandleDragPasteboard(NSPasteboardItem *item) {
  // The pasteboard calls take the address of a pointer variable, hence the two locals. What is
  // stored are addresses, which mean something only within this process;
  // containsDesktopObjectsWithClass reads the object's back.
  TObject *object = this;
  TObject *desktop = GetDesktop();
  NSPasteboardItemCommonTypes::setPointerAddress(item, &object, Globals::kDesktopObjectPasteboardType);
  NSPasteboardItemCommonTypes::setPointerAddress(item, &desktop, Globals::kDesktopPasteboardType);
}

void TDesktopObject::HandleAddDragPasteboardItems(NSMutableArray *items) {
  if (!items) return;
  NSPasteboardItem *item = NSPasteboardItem::allocInit();
  HandleDragPasteboard(item);
  items->addObject(item);
  item->release();
}

namespace NSPasteboardDesktopObjectUtilities {

bool containsDesktopObjectsWithClass(const NSPasteboard *board, const TObjectClass &cls) {
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    TObject *object = nullptr;
    // Items that yield no pointer, such as files from another program, fail here before object is
    // looked at. One match is enough, and a null board gives false.
    if (NSPasteboardItemCommonTypes::getPointer(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)), &object,
                                                Globals::kDesktopObjectPasteboardType) &&
        object->IsMember(cls))
      return true;
  }
  return false;
}

}  // namespace NSPasteboardDesktopObjectUtilities
