/*
 * Shows a desktop folder as a plain icon or as a stack picture of its contents, opens it, and
 * files what is dropped on it. Reload watches the folder and queues a TStackImageRequest; a worker
 * composes the picture, and the main thread hands it to HandleGeneratedStackImage, which drops it
 * if stackGeneration_ has moved on. Drops end in HandlePerformDragOperation, which sends paths to
 * AddFiles and other content to AddFileWithPasteboardItem. Names already taken wait for the
 * replace window, whose answer returns through TFolderDropReply. Unload must run before the object
 * dies, because the watch holds a plain pointer to it.
 */
#include "UFolderObject.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSDragging.h>
#include <AppKit/NSFilePromiseReceiver.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <AppKit/NSPopover.h>
#include <Carbon/Folders.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <LaunchServices/IconServices.h>
#include <QuickLook/QuickLook.h>

#include <cstdio>

#include "UContextualHelpTag.h"
#include <exception>

#include "Application.h"
#include "CGUtilities.h"
#include "CocoaViewUtilities.h"
#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "FolderWatch.h"
#include "Globals.h"
#include "NSFileManagerUtilities.h"
#include "NSObjectWrapper.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "SCCanvasView.h"
#include "TQuickFindController.h"
#include "SCGlobals.h"
#include "StackImageGenerator.h"
#include "TArchiverUnit.h"
#include "TFolderMenu.h"
#include "TPreferencesUnit.h"
#include "TReplaceWindowController.h"
#include "TTaskUnit.h"
#include "TTimerUnit.h"
#include "UDesktop.h"
#include "UDiskOperationList.h"

TOBJECT_IMPLEMENT(TFolderObject);
TOBJECT_REGISTER(TFolderObject);
TOBJECT_IMPLEMENT(TObjectMoveFileOperation);
TOBJECT_REGISTER(TObjectMoveFileOperation);

namespace FileObject = NSStringFileObjectUtilities;

namespace {

// The drag hovers over the folder: its icon is drawn highlighted.
constexpr int16_t kTransformSelected = 0x4000;
// The popup points to the icon with this much room around it.
constexpr CGFloat kPopupOutset = 10;

TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

// Without a preference handler the flag counts as off.
bool PreferenceFlag(const char *key) {
  TPreferenceHandler *prefs = Prefs();
  return prefs && prefs->GetBooleanValue(key);
}

// The item's picture for a stack: the missing-item icon when nothing is at
// the path, else its thumbnail in icon form, else its icon. Runs on the
// stack worker.
void DrawImageForFile(CGContextRef context, CGRect rect, void *item, void *) {
  auto path = static_cast<CFStringRef>(item);
  NSString *file = path ? NSString::fromCF(path) : nullptr;
  IconRef icon = nullptr;
  if (!file || !FileObject::isFound(file)) {
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, kUnknownFSObjectIcon, &icon);
  } else {
    CGImageRef thumbnail = nullptr;
    // Icon mode asks Quick Look for a thumbnail dressed as a document icon instead of a bare page
    // image.
    const void *keys[] = {kQLThumbnailOptionIconModeKey};
    const void *values[] = {kCFBooleanTrue};
    CFDictionaryRef options = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    // The exception is caught here so that options is released below and the worker goes on with
    // the file's icon instead.
    try {
      if (NSURL *url = NSURL::fileURLWithPath(file)) thumbnail = QLThumbnailImageCreate(nullptr, url->cf(), rect.size, options);
    } catch (const std::exception &) {
      thumbnail = nullptr;
    }
    CFRelease(options);
    if (thumbnail) {
      // The thumbnail keeps its proportions: it is scaled to fit the rect and centred, so a wide
      // picture leaves room above and below.
      const CGSize fitted = CGUtilities::CGSizeScaleToFit(CGUtilities::CGImageGetSize(thumbnail), rect.size);
      CGContextDrawImage(context, CGUtilities::CGRectCenter(CGRectMake(0, 0, fitted.width, fitted.height), rect),
                         thumbnail);
      CGImageRelease(thumbnail);
      return;
    }
    // Reached when there is no thumbnail. The generic document icon stands in if the file has no
    // icon of its own.
    icon = FileObject::copyFileIcon(file);
    if (!icon) GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericDocumentIcon, &icon);
  }
  if (!icon) return;
  CGUtilities::CGContextDrawIcon(context, rect, icon);
  // Whichever branch supplied the icon, its reference is given up here.
  ReleaseIconRef(icon);
}

}  // namespace

// One stack image to compose: the folder and the style as they were when it
// was asked for, and the object to hand the image to. The worker composes
// into the request; only the main thread gives the image to the object, which
// then owns it alone, so no image is ever drawn by one thread while another
// releases it.
class TStackImageRequest : public TResponder {
  TOBJECT_CLASS(TStackImageRequest, TResponder)
 public:
  // Copies the path and retains the folder object on the calling thread, so the worker never has
  // to read the object's state while the main thread may be changing it.
  static TStackImageRequest *Create(TFolderObject *object, CFStringRef folder, int32_t style, uint64_t generation) {
    TStackImageRequest *request = Create();
    request->object_ = object;
    object->Retain();
    request->folder_ = CFStringCreateCopy(nullptr, folder);
    request->style_ = style;
    request->generation_ = generation;
    return request;
  }

  // Worker: lists the folder's visible entries; two or more make a stack.
  void Compose(TObject *) {
    // The listing can be null when the folder cannot be read; the loop then adds nothing and no
    // image is made.
    NSArray *entries =
        NSFileManagerUtilities::directoryContents(NSFileManager::defaultManager(), NSString::fromCF(folder_));
    TTypeArray *paths = TTypeArray::Create();
    for (NSUInteger i = 0; entries && i < entries->count(); ++i) {
      auto *entry = entries->objectAtIndex(i)->as<NSString>();
      if (entry && !FileObject::isHidden(entry)) paths->AppendValue(entry->cf());
    }
    // With one visible entry or none, image_ stays null. Composed still reports that, so a stack
    // left over from a fuller folder is replaced by the ordinary icon.
    if (paths->Count() > 1)
      image_ = StackImageGenerator::CompositeStackImageFromItems(
          style_, CGSizeMake(TFolderObject::kStackImageSize, TFolderObject::kStackImageSize), paths, true,
          DrawImageForFile, nullptr);
    paths->Release();
  }

  // Main thread.
  void Composed(TObject *) {
    // The image is moved out of the field before it is handed over, otherwise Deallocate would
    // release it a second time.
    CGImageRef image = image_;
    image_ = nullptr;
    if (object_) {
      object_->HandleGeneratedStackImage(generation_, image);
      TObjectUnit::ReleaseObject(object_);
    } else if (image) {
      CGImageRelease(image);
    }
  }

  void Deallocate() override {
    // An image is still here only if Composed did not run, as when the request was cancelled after
    // composing.
    if (image_) CGImageRelease(image_);
    if (folder_) CFRelease(folder_);
    // A cancelled request ends wherever its queue lets go of it; the sprite
    // it held goes on the main thread.
    TObject *object = object_;
    object_ = nullptr;
    ReleaseObjectOnMainThread(object);
    inherited::Deallocate();
  }

 private:
  TFolderObject *object_ = nullptr;  // retained
  CFStringRef folder_ = nullptr;
  int32_t style_ = 1;
  uint64_t generation_ = 0;
  CGImageRef image_ = nullptr;
};

TOBJECT_IMPLEMENT(TStackImageRequest);

// The name-conflict window's answer comes back here: the folder may be gone
// by then, the folder's path stays.
class TFolderDropReply : public TObject {
  TOBJECT_CLASS(TFolderDropReply, TObject)
 public:
  // The reply keeps a weak reference to the folder and lives on the reference made by Create.
  // Moved or Copied gives that reference up at its end, so a reply must not be used after it has
  // been called.
  static TFolderDropReply *Create(TFolderObject *folder) {
    TFolderDropReply *reply = Create();
    reply->folder_ = folder;
    return reply;
  }
  void Moved(ReplaceFileInfo *info) {
    // When the folder object has gone in the meantime the answer is dropped, and only the reply
    // itself is cleaned up.
    if (TFolderObject *folder = folder_.Get()) folder->HandleMoveOperationReplaced(info);
    Release();
  }
  void Copied(ReplaceFileInfo *info) {
    if (TFolderObject *folder = folder_.Get()) folder->HandleCopyOperationReplaced(info);
    Release();
  }

 private:
  TWeak<TFolderObject> folder_;
};

TOBJECT_IMPLEMENT(TFolderDropReply);

// ---- Life ----------------------------------------------------------------------------------

void TFolderObject::Initialize() {
  inherited::Initialize();
  // The preference decides only for new folders; an archived one gets its setting from DecodeData.
  if (!DidInitializeFromArchive()) stacked_ = PreferenceFlag("ShowFoldersAsStacksButton");
  ObserveNotification("TPreferenceWindowController.StackStyleChanged",
                      TMethod(&TFolderObject::HandleStackStyleChanged));
  ObserveNotification("kNotificationApplicationWillBecomeActive",
                      TMethod(&TFolderObject::HandleApplicationWillBecomeActive));
}

// Everything that could call back into the object is stopped first: notifications, the
// spring-loading timer, and through Unload the folder watch, which was given a plain pointer to
// this object. The inherited part goes last.
void TFolderObject::Deallocate() {
  StopObservingNotifications();
  TTimer::Invalidate(springLoadTimer_);
  springLoadTimer_ = nullptr;
  Unload();
  inherited::Deallocate();
}

void TFolderObject::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  // The key says openInPopup, but the value is the stacked setting as a whole: it governs both the
  // stack picture and the popup.
  archiver->SetBooleanValue("openInPopup", stacked_);
}

void TFolderObject::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // A folder saved as a plain file object has no say: it looks as new ones do.
  stacked_ = archiver->ContainsKey("openInPopup") ? archiver->GetBooleanValue("openInPopup")
                                                  : PreferenceFlag("ShowFoldersAsStacksButton");
}

void TFolderObject::HandleDidAddToLayer(TSpriteLayerProtocol *layer) {
  inherited::HandleDidAddToLayer(layer);
  // The first stack image is requested here, once the folder is in a layer.
  Reload();
}

void TFolderObject::HandleStackStyleChanged(TNotification *) { Reload(); }

// Carries out a reload that FolderChanged put off. Several changes in the meantime share the one
// flag and cost a single reload.
void TFolderObject::HandleApplicationWillBecomeActive(TNotification *) {
  if (!reloadPending_) return;
  reloadPending_ = false;
  Reload();
}

// ---- Stack image -------------------------------------------------------------------------------

void TFolderObject::Unload() {
  // Requests still out answer for a state that is gone.
  ++stackGeneration_;
  if (stackImage_) {
    // Only a folder that had a stack image needs redrawing here, since dropping the image brings
    // back the ordinary icon.
    CGImageRelease(stackImage_);
    stackImage_ = nullptr;
    SetNeedsComposite();
  }
  FolderWatch::Stop(folderStream_);
}

// May be called at any time. An existing watch is kept, while a new image is requested on each
// call; the old image stays on show until the new one arrives. A folder that is not stacked or no
// longer exists drops both image and watch.
void TFolderObject::Reload() {
  if (!IsStacked() || !Exists() || !GetPath()) {
    Unload();
    return;
  }
  // Only the folder's own path counts (FolderChanged): the folders below it
  // are not watched.
  if (!folderStream_)
    folderStream_ = FolderWatch::Start(GetPath(), FolderChangedCallback, this, 1.0,
                                       kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagNoDefer |
                                           kFSEventStreamCreateFlagRootsOnly);
  TPreferenceHandler *prefs = Prefs();
  // The style is read at each request, which is why a change of the preference needs nothing more
  // than a Reload.
  const int32_t style = prefs ? prefs->GetIntegerValue("StackedImageKind") : StackImageGenerator::kStackImageNested;
  // The counter is raised before its value is passed on. If request 4 is still out when this one
  // becomes 5, the answer to 4 no longer matches and is thrown away, even if it arrives last.
  TStackImageRequest *request = TStackImageRequest::Create(this, GetPath(), style, ++stackGeneration_);
  TTaskInvocationMethod *item = TTaskInvocationMethod::InvokeMethod(
      TMethod(&TStackImageRequest::Compose), TMethod(&TStackImageRequest::Composed), request);
  // The work item keeps its request, whatever the tasks' ownership setting.
  item->SetTarget(request, true);
  // The task is found by name, which lets CancelPreviewOperations reach the same queue without
  // keeping a pointer to it.
  TTask *task = TTask::StartedGlobalTask(kStackTaskName);
  task->AppendQueue(item);
  task->ProcessQueue();
  // Balances Create; from here the work item alone keeps the request alive.
  request->Release();
}

// Takes ownership of the image in every case: it is either kept in stackImage_ or released.
// Callers must not release it afterwards.
void TFolderObject::HandleGeneratedStackImage(uint64_t generation, CGImageRef image) {
  if (generation != stackGeneration_) {
    if (image) CGImageRelease(image);
    return;
  }
  // Compares before the old image is released. Going from no image to no image asks for no redraw.
  const bool changed = image || stackImage_;
  if (stackImage_) CGImageRelease(stackImage_);
  stackImage_ = image;
  if (changed) {
    SetNeedsComposite();
    SetNeedsDisplay();
  }
}

void TFolderObject::CancelPreviewOperations() {
  // The cancellation goes to the named task, so it is not limited to requests made by this folder.
  if (TTask *task = TTask::FindTask(kStackTaskName)) task->CancelQueue(true);
}

// The info pointer is the folder that Reload passed to FolderWatch::Start. The paths can be cast
// to a CFArray only because the stream was created with kFSEventStreamCreateFlagUseCFTypes.
void TFolderObject::FolderChangedCallback(ConstFSEventStreamRef, void *info, size_t, void *paths,
                                          const FSEventStreamEventFlags[], const FSEventStreamEventId[]) {
  if (auto *folder = static_cast<TFolderObject *>(info)) folder->FolderChanged(static_cast<CFArrayRef>(paths));
}

void TFolderObject::FolderChanged(CFArrayRef paths) {
  // Both sides are standardised before comparing, so /a/Docs/ and /a/Docs are the same folder,
  // while a change reported for /a/Docs/Sub matches nothing and is ignored.
  NSString *own = GetPath() ? NSString::fromCF(GetPath())->stringByStandardizingPath() : nullptr;
  if (!own || !paths) return;
  for (CFIndex i = 0; i < CFArrayGetCount(paths); ++i) {
    CFTypeRef value = CFArrayGetValueAtIndex(paths, i);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) continue;
    NSString *changed = NSString::fromCF(static_cast<CFStringRef>(value))->stringByStandardizingPath();
    // The stream reports the folder with a trailing slash or without.
    if (!changed->isEqualToString(own)) continue;
    // While updates are not wanted the change is just noted; HandleApplicationWillBecomeActive
    // picks it up.
    if (Globals::IsAvailableForUpdates())
      Reload();
    else
      reloadPending_ = true;
    // One match is enough: a second one in the same batch would ask for the same image again.
    return;
  }
}

// ---- Drawing ---------------------------------------------------------------------------------

void TFolderObject::HandleDrawIcon(CGContextRef context) {
  // Without a stack image, or at a size not meant for previews, the folder is drawn like any other
  // file object.
  if (!stackImage_ || !IsIconSizeValidForPreview()) {
    inherited::HandleDrawIcon(context);
    return;
  }
  // A folder that is being worked on is drawn half transparent.
  if (IsBusy() || IsCopying() || IsPerformingOperation()) CGContextSetAlpha(context, 0.5);
  const CGRect frame = GetActualIconFrame();
  SCGlobals::CanvasDrawImage(context, frame, stackImage_);
  // For the drag highlight the image is drawn a second time over itself in difference mode at half
  // strength, which darkens it within its own outline. The saved state keeps the blend mode from
  // reaching later drawing.
  if (GetIconTransform() == kTransformSelected) {
    CGContextSaveGState(context);
    CGContextSetBlendMode(context, kCGBlendModeDifference);
    CGContextSetAlpha(context, 0.5);
    SCGlobals::CanvasDrawImage(context, frame, stackImage_);
    CGContextRestoreGState(context);
  }
}

int16_t TFolderObject::GetIconTransform() { return IsTrackingDrag() ? kTransformSelected : 0; }

// A folder under a drag looks selected without being added to the screen's selection.
bool TFolderObject::IsSelected() { return IsTrackingDrag() || inherited::IsSelected(); }

IconRef TFolderObject::GetTemporaryIcon() {
  IconRef icon = nullptr;
  if (GetIconRef(kOnSystemDisk, kSystemIconsCreator, kGenericFolderIcon, &icon) != noErr) return nullptr;
  // The reference obtained from GetIconRef is not released here, so it passes to the caller.
  return icon;
}

CGImageRef TFolderObject::GetQuickLookImage() { return stackImage_ ? stackImage_ : inherited::GetQuickLookImage(); }

CGImageRef TFolderObject::GetSpriteGroupImage(TSpriteGroup *group, bool plain) {
  // Retained and autoreleased, so the image stays valid for the caller even if a new stack
  // replaces stackImage_ meanwhile. GetQuickLookImage, in contrast, lends the field's own image.
  if (stackImage_ && !plain)
    return static_cast<CGImageRef>(const_cast<void *>(TObjectUnit::CFAutorelease(CGImageRetain(stackImage_))));
  return inherited::GetSpriteGroupImage(group, plain);
}

bool TFolderObject::IsDeletable() {
  // Adds to the inherited rule that the folder itself must be writeable. Delete and
  // DeleteImmediately both ask this before they act.
  return inherited::IsDeletable() && GetPath() && Globals::IsDirectoryWriteable(NSString::fromCF(GetPath()));
}

// ---- Opening ----------------------------------------------------------------------------------

CGRect TFolderObject::GetPopupPositioningRect() {
  // A negative inset enlarges the rect: an icon 64 wide at x 100 gives a rect 84 wide at x 90.
  return CGRectInset(ConvertRectToCanvas(GetActualIconFrame()), -kPopupOutset, -kPopupOutset);
}

void TFolderObject::Open(int32_t mode) {
  // Only a double click opens the popup. Spring loading and the menu's Open pass other modes and
  // reach the inherited Open even for a stacked folder, as does a double click when the preference
  // asks for the Finder.
  if (IsStacked() && mode == kFolderOpenDoubleClick && !PreferenceFlag("OpenStacksInFinderButton")) {
    OpenPopup(GetPopupPositioningRect(), false);
    return;
  }
  inherited::Open(mode);
}

// False means just that the folder is not shown as a stack. True does not promise that a popup
// appeared: without a delegate or a resolved path nothing is shown.
bool TFolderObject::OpenPopup(CGRect positioningRect, bool startKeyboardSelection) {
  if (!IsStacked()) return false;
  TDesktopProtocol *desktop = GetDesktop();
  TDesktopUIDelegate *delegate = desktop ? desktop->GetUIDelegate() : nullptr;
  if (!delegate) return true;
  CFStringRef resolved = CopyResolvedPath();
  if (!resolved) return true;
  NSDictionary *options = NSDictionary::dictionaryWithObjectsAndKeys({NSString::fromCF(resolved), NSSTR("path"),
                                                                      NSNumber::numberWithBool(startKeyboardSelection),
                                                                      NSSTR("startKeyboardSelection")});
  // The dictionary holds its own reference to the path, so the copy can be released before the
  // options are used.
  CFRelease(resolved);
  TSpriteCanvasView *view = desktop->GetScreenView();
  TSpriteCanvasProtocol *canvas = GetCanvas();
  // The popup stands beside the rect in the view's own coordinates.
  const CGRect inView = canvas ? canvas->ConvertRectToView(positioningRect) : positioningRect;
  // NSMaxXEdge asks for the popup at the right-hand side of the rect.
  delegate->desktopDisplayFolderObject(desktop->GetCocoaObject(), GetCocoaObject(), options, inView, view, NSMaxXEdge);
  return true;
}

void TFolderObject::HandleKeyDown(uint32_t modifiers, uint32_t keyCode, const ShortString &character,
                                  int32_t &status) {
  // The inherited handler has the first say; a key it has handled is not looked at again.
  inherited::HandleKeyDown(modifiers, keyCode, character, status);
  TScreenProtocol *screen = GetScreen();
  // Space opens the popup for a lone folder only. With several objects selected the key is left
  // unhandled here.
  if (status == kSpriteEventHandled || keyCode != kSpaceKeyCode || (screen && screen->GetSelectionObjectCount() > 1))
    return;
  if (IsStacked() && !PreferenceFlag("OpenStacksInFinderButton")) {
    OpenPopup(GetPopupPositioningRect(), true);
    status = kSpriteEventHandled;
  }
}

// ---- Drops --------------------------------------------------------------------------------------

bool TFolderObject::AcceptsDrops() { return !IsPerformingOperation() && Exists() && IsWriteable(); }

SpriteDragOperation TFolderObject::DragOperationForPasteboard(NSPasteboard *pasteboard) {
  const NSUInteger operation = Globals::DragOperationForPasteboardAndDestination(pasteboard, GetFileRef());
  // Refusing also sets the "not allowed" cursor, which HandleDraggingExited turns back into the
  // arrow.
  if (!GetPath() || !NSFileManager::defaultManager()->isWritableFileAtPath(NSString::fromCF(GetPath()))) {
    NSCursor::operationNotAllowedCursor()->set();
    return kSpriteDragOperationNone;
  }
  // Content that is not made of moveable files, such as dragged text, can only be copied in,
  // whatever operation was worked out above.
  if (!Globals::PasteboardContainsMoveableFiles(pasteboard)) return SpriteDragOperation(NSDragOperationCopy);
  TObject *dragged = nullptr;
  // The class is looked up by name at run time. ClassRegistered has to come first, because the
  // result of FindClass is dereferenced straight away.
  if (NSPasteboardCommonTypes::getPointer(pasteboard, &dragged, "TGroupObject.GroupObject") && dragged &&
      TObjectUnit::ClassRegistered("TSmartGroupObject") &&
      TObjectUnit::MemberOfClass(dragged, *TObjectUnit::FindClass("TSmartGroupObject"))) {
    NSCursor::arrowCursor()->set();
    return SpriteDragOperation(NSDragOperationGeneric);
  }
  return SpriteDragOperation(operation);
}

SpriteDragOperation TFolderObject::HandleDraggingEntered(NSDraggingInfo *info) {
  if (!AcceptsDrops() || !info) return kSpriteDragOperationNone;
  const SpriteDragOperation operation = DragOperationForPasteboard(info->draggingPasteboard());
  if (operation != kSpriteDragOperationNone) {
    // The highlight appears only for a drag the folder would take. Exit and drop both clear it
    // again.
    SetTrackingDrag(true);
    SetNeedsComposite();
  }
  return operation;
}

SpriteDragOperation TFolderObject::HandleDraggingUpdated(NSDraggingInfo *info) {
  if (!AcceptsDrops() || !info) return kSpriteDragOperationNone;
  NSEvent *event = NSApp ? NSApp->currentEvent() : nullptr;
  // Pressing space during the drag opens the folder at once instead of waiting for the
  // spring-loading delay.
  if (event && event->type() == NSEventTypeKeyDown && event->keyCode() == kSpaceKeyCode) Open(kFolderOpenSpringLoaded);
  const CGPoint location = info->draggingLocation();
  if (springLoadTimer_) {
    // The delay counts from the moment the pointer stops.
    if (!CGPointEqualToPoint(location, lastDragLocation_)) springLoadTimer_->Reset();
  } else {
    TPreferenceHandler *prefs = Prefs();
    // Without preferences the pointer has to rest for 1.5 seconds.
    const double delay = prefs ? prefs->GetFloatValue("SpringLoadedFolderDelay") : 1.5;
    TTimer::InvokeOnce(springLoadTimer_, delay, TMethod(&TFolderObject::HandleDragTimer), this);
  }
  const SpriteDragOperation operation = DragOperationForPasteboard(info->draggingPasteboard());
  // This comes after the timer is set up, so a folder that refuses the copy still springs open.
  if (Globals::DiskOperationsDisabled() && operation == SpriteDragOperation(NSDragOperationCopy))
    return kSpriteDragOperationNone;
  if (operation != kSpriteDragOperationNone) ShowContextualHelpTagForDragOperation(info->draggingPasteboard(), operation);
  // Stored at the end because the comparison above needs the position of the previous call.
  lastDragLocation_ = location;
  return operation;
}

void TFolderObject::HandleDragTimer(TObject *) {
  // The timer has fired and goes by itself.
  springLoadTimer_ = nullptr;
  Open(kFolderOpenSpringLoaded);
}

// Undoes what entering and updating set up: cursor, highlight, timer and help tag. The timer must
// go, or the folder would spring open after the pointer has left it.
void TFolderObject::HandleDraggingExited(NSDraggingInfo *info) {
  inherited::HandleDraggingExited(info);
  if (NSCursor::currentCursor() == NSCursor::operationNotAllowedCursor()) NSCursor::arrowCursor()->set();
  SetTrackingDrag(false);
  SetNeedsComposite();
  TTimer::Invalidate(springLoadTimer_);
  springLoadTimer_ = nullptr;
  HideContextualHelpTag();
}

bool TFolderObject::HandleAcceptDropTarget(NSDraggingInfo *info) {
  if (!info) return false;
  if (Globals::DiskOperationsDisabled() &&
      DragOperationForPasteboard(info->draggingPasteboard()) == SpriteDragOperation(NSDragOperationCopy))
    return false;
  // The folder never takes itself.
  NSPasteboard *pasteboard = info->draggingPasteboard();
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  // The items are compared by object, not by path: a pointer equal to this on the pasteboard means
  // the folder is being dropped on itself, even among other items.
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    TObject *dragged = nullptr;
    if (NSPasteboardItemCommonTypes::getPointer(static_cast<NSPasteboardItem *>(items->objectAtIndex(i)), &dragged,
                                                Globals::kDesktopObjectPasteboardType) &&
        dragged == this)
      return false;
  }
  return true;
}

bool TFolderObject::HandlePerformDragOperation(NSDraggingInfo *info) {
  // Stopped before anything else, so a folder does not spring open after the drop has been made.
  TTimer::Invalidate(springLoadTimer_);
  springLoadTimer_ = nullptr;
  if (!info) return false;
  NSPasteboard *pasteboard = info->draggingPasteboard();
  // The operation is worked out once for the whole drop, so items dragged together are all copied
  // or all moved.
  const bool copy = DragOperationForPasteboard(pasteboard) == SpriteDragOperation(NSDragOperationCopy);
  if (Globals::DiskOperationsDisabled() && copy) {
    diagnostics::Output("block copy operations");
    SetTrackingDrag(false);
    SetNeedsComposite();
    return false;
  }
  bool result = false;
  TTypeArray *paths = static_cast<TTypeArray *>(TTypeArray::Create()->Autorelease());
  NSArray *items = pasteboard ? pasteboard->pasteboardItems() : nullptr;
  // Each item is tried in order as a desktop object, as a file path, and as content to make a file
  // from. The first form that fits ends the search, so an item is not added twice.
  for (NSUInteger i = 0; items && i < items->count(); ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    TObject *dragged = nullptr;
    if (NSPasteboardItemCommonTypes::getPointer(item, &dragged, Globals::kDesktopObjectPasteboardType) && dragged) {
      if (auto *file = dynamic_cast<TFileSystemObject *>(dragged)) {
        // A file that already has an operation running is passed over. The continue below applies
        // to it as well, so its path is not picked up by the next test.
        if (!file->IsPerformingOperation() && file->GetPath()) paths->AppendValue(file->GetPath());
        continue;
      }
    }
    if (NSString *path = NSPasteboardItemCommonTypes::filePathType(item)) {
      paths->AppendValue(path->cf());
      continue;
    }
    bool promised = false;
    if (AddFileWithPasteboardItem(item, promised)) {
      result = true;
    } else if (promised && GetPath()) {
      // Content only its source can write: it writes it into the folder
      // while the desktop goes on; a file that does not come is told here.
      if (NSFilePromiseReceiver *receiver = NSFilePromiseReceiver::receiverForItem(item)) {
        // The source may deliver long after this method has returned, so the handler holds the
        // folder weakly and says nothing if it is gone by then.
        receiver->receivePromisedFilesAtDestination(
            NSURL::fileURLWithPath(NSString::fromCF(GetPath())), [weak = TWeak<TFolderObject>(this)](NSURL *, NSError *error) {
              TFolderObject *folder = weak.Get();
              if (error && folder) TContextualHelpTag::ShowRefusal(error->localizedDescription()->cf(), folder->GetLayer());
            });
        result = true;
      }
    }
  }
  if (paths->Count() > 0) result = AddFiles(paths, copy);
  SetTrackingDrag(false);
  SetNeedsComposite();
  return result;
}

// Returns the path of the file it made, or null. A null result with promised set to true tells the
// caller that the content exists but must be requested from its source; otherwise the item gave
// nothing usable.
NSString *TFolderObject::AddFileWithPasteboardItem(NSPasteboardItem *item, bool &promised) {
  using namespace FileCreationUtilities;
  NSDictionary *attributes = FileCreationAttributesForPasteboardItem(item);
  if (!attributes) return nullptr;
  // The two helpers look up an attribute and, for strings, check its class, so a missing or
  // differently typed value arrives as null.
  auto value = [&](NSString *key) { return attributes->objectForKey(key); };
  auto string = [&](NSString *key) { return value(key) ? value(key)->as<NSString>() : nullptr; };
  if (auto *flag = value(KFILECREATIONKEYPROMISEDCONTENT) ? value(KFILECREATIONKEYPROMISEDCONTENT)->as<NSNumber>() : nullptr;
      flag && flag->boolValue()) {
    // Content that only its source can write: the caller asks for it.
    promised = true;
    return nullptr;
  }
  // What the desktop refuses to make of content, a folder on it refuses too.
  if (TDesktop::RefusalOfContent(attributes) != TDesktop::kContentAccepted) return nullptr;
  auto *type = value(KFILECREATIONKEYTYPE) ? value(KFILECREATIONKEYTYPE)->as<NSNumber>() : nullptr;
  const FSRef folder = GetFileRef();
  // A missing type counts as 0; types without a case of their own end in default and create
  // nothing.
  switch (type ? type->intValue() : 0) {
    case kFileCreationText:
      return CreateNewClipping(folder, string(KFILECREATIONKEYPLAINTEXT),
                               value(KFILECREATIONKEYRICHTEXT) ? value(KFILECREATIONKEYRICHTEXT)->as<NSData>() : nullptr,
                               nullptr, string(KFILECREATIONKEYFILENAME));
    case kFileCreationImage:
      return CreateNewFile(folder, value(KFILECREATIONKEYDATA) ? value(KFILECREATIONKEYDATA)->as<NSData>() : nullptr,
                           string(KFILECREATIONKEYFILENAME), string(KFILECREATIONKEYEXTENSION));
    case kFileCreationWebAddress:
      return CreateNewURL(folder, string(KFILECREATIONKEYURL), string(KFILECREATIONKEYFILENAME));
    default:
      return nullptr;
  }
}

bool TFolderObject::AddFiles(TTypeArray *paths, bool copy) {
  // Where moves are not accepted the drop becomes a copy, even if the drag asked for a move.
  if (!AcceptsMoveOperations()) copy = true;
  NSString *destination = GetPath() ? NSString::fromCF(GetPath()) : nullptr;
  if (!destination || !paths) return false;
  NSMutableArray *conflicting = NSMutableArray::array();
  NSMutableArray *fresh = NSMutableArray::array();
  NSFileManager *manager = NSFileManager::defaultManager();
  for (CFIndex i = 0; i < paths->Count(); ++i) {
    NSString *path = NSString::fromCF(static_cast<CFStringRef>(paths->GetValue(i)));
    if (!path) continue;
    // Only the last component counts: /a/x.txt dropped on /b is checked as /b/x.txt.
    NSString *target = destination->stringByAppendingPathComponent(path->lastPathComponent());
    // A link that leads nowhere takes its name too.
    const bool taken = manager->fileExistsAtPath(target) || FileObject::isAlias(target);
    (taken ? conflicting : fresh)->addObject(path);
  }
  if (conflicting->count() > 0) {
    // Nothing moves before the user has answered for every name.
    TReplaceWindowController *window = TReplaceWindowController::CreateWithSources(conflicting, destination);
    // Files without a conflict are handed to the window too and come back as addFiles in its
    // answer.
    window->setAddFiles(fresh);
    TFolderDropReply *reply = TFolderDropReply::Create(this);
    window->setReplaceAction(TResponder::DefineAction(
        copy ? TMethod(&TFolderDropReply::Copied) : TMethod(&TFolderDropReply::Moved), reply));
    // Merging is offered for copies only, in step with HandleMoveOperationReplaced, which does not
    // look at mergeDirectories.
    window->setAllowMerging(copy);
  } else {
    const FSRef folder = GetFileRef();
    std::vector<TFileOperation *> operations;
    for (NSUInteger i = 0; i < fresh->count(); ++i) {
      auto *path = fresh->objectAtIndex(i)->as<NSString>();
      FSRef source;
      // A path that no longer leads to a file is skipped, and the others still go ahead.
      if (!FSUtilities::FSGetPathRef(path->cf(), source)) continue;
      operations.push_back(copy ? static_cast<TFileOperation *>(TCopyFileOperation::Create(source, folder))
                                : TObjectMoveFileOperation::OperationForFolder(path->cf(), this));
    }
    RunOperations(operations, copy);
  }
  Globals::PlaySound("copy");
  // True means the drop was taken, not that it is finished: the operations may still be running or
  // the window waiting for an answer.
  return true;
}

// Takes over the caller's reference to each operation and gives it up once the list holds it. Null
// entries are allowed, because OperationForFolder returns null for a path it cannot resolve.
void TFolderObject::RunOperations(const std::vector<TFileOperation *> &operations, bool copy) {
  TFileOperationList *list = copy ? TCopyFileOperationList::Create() : TMoveFileOperationList::Create();
  for (TFileOperation *operation : operations) {
    if (!operation) continue;
    list->AppendOperation(operation);
    operation->Release();
  }
  list->Run();
  list->Release();
}

namespace {

// The operations of one kind for each path of the array, into the folder.
template <class Operation>
void AppendOperations(std::vector<TFileOperation *> &operations, TTypeArray *paths, const FSRef &folder,
                      bool overwrite) {
  // A null array is treated as empty, so the callers can pass the fields of ReplaceFileInfo
  // unchecked.
  for (CFIndex i = 0; paths && i < paths->Count(); ++i) {
    FSRef source;
    if (!FSUtilities::FSGetPathRef(static_cast<CFStringRef>(paths->GetValue(i)), source)) continue;
    Operation *operation = Operation::Create(source, folder);
    // Decided at compile time: the call is compiled only for operations derived from
    // TMoveFileOperation, so the template also accepts kinds that have no SetOverwrite.
    if constexpr (std::is_base_of_v<TMoveFileOperation, Operation>) operation->SetOverwrite(overwrite);
    operations.push_back(operation);
  }
}

}  // namespace

// Runs the user's answer to a move: free names first, then the replacements with overwriting on,
// then the files to be kept beside the existing ones. All go into one list and so run as one job.
void TFolderObject::HandleMoveOperationReplaced(ReplaceFileInfo *info) {
  if (!info) return;
  const FSRef folder = GetFileRef();
  std::vector<TFileOperation *> operations;
  AppendOperations<TMoveFileOperation>(operations, info->addFiles, folder, false);
  AppendOperations<TMoveFileOperation>(operations, info->replaceFiles, folder, true);
  AppendOperations<TDuplicateFileOperation>(operations, info->duplicateFiles, folder, false);
  // A move never merges folders.
  RunOperations(operations, false);
}

void TFolderObject::HandleCopyOperationReplaced(ReplaceFileInfo *info) {
  if (!info) return;
  const FSRef folder = GetFileRef();
  std::vector<TFileOperation *> operations;
  AppendOperations<TCopyFileOperation>(operations, info->addFiles, folder, false);
  AppendOperations<TCopyFileOperation>(operations, info->replaceFiles, folder, true);
  AppendOperations<TDuplicateFileOperation>(operations, info->duplicateFiles, folder, false);
  // Unlike a move, a copy can also carry folders whose contents are to be merged into the existing
  // ones.
  AppendOperations<TMergeFileOperation>(operations, info->mergeDirectories, folder, false);
  RunOperations(operations, true);
}

// ---- Menu -----------------------------------------------------------------------------------------

NSMenu *TFolderObject::AllocateContextualMenu() {
  // No menu at all for a folder that has gone from the disk.
  if (!Exists()) return nullptr;
  auto *menu = new TContextualFolderObjectMenu(this);
  menu->build();
  return menu;
}

TFolderObject *TContextualFolderObjectMenu::folderObject() const {
  return dynamic_cast<TFolderObject *>(desktopObject());
}

// Puts the folder's entries right after the common Open and Open With items.
void TContextualFolderObjectMenu::addOpenItems() {
  TFolderObject *folder = folderObject();
  if (!folder) return;
  TContextualFileSystemObjectMenu::addOpenItems();
  addItem(NSMenuItem::separatorItem());
  NSMenuItem *stack = NSMenuItemUtilities::itemWithTitleActionTarget(
      NSSTR("Show as Stack"), SEL(&TContextualFolderObjectMenu::openInPopup, "openInPopup:"), this);
  // The check mark is right for as long as the menu is open, since menuWillOpen has the items
  // built anew.
  NSMenuItemUtilities::setChecked(stack, folder->IsStacked());
  addItem(stack);
  addItem(NSMenuItemUtilities::itemWithTitleActionTarget(NSSTR("Find..."),
                                                         SEL(&TContextualFolderObjectMenu::find, "find:"), this));
  if (folder->GetPath())
    addItem(TFolderMenu::menuItemWithFolder(NSString::fromCF(folder->GetPath()), NSSTR("Contents")));
}

void TContextualFolderObjectMenu::open(NSObject *) {
  // This mode is not the double-click one, so Open goes past the popup and opens the folder
  // itself.
  if (TFolderObject *folder = folderObject()) folder->Open(kFolderOpenContextualMenu);
}

void TContextualFolderObjectMenu::find(NSObject *) {
  TFolderObject *folder = folderObject();
  if (folder && folder->GetPath()) TQuickFindController::open(NSString::fromCF(folder->GetPath()));
}

void TContextualFolderObjectMenu::openInPopup(NSObject *) {
  TFolderObject *folder = folderObject();
  if (!folder) return;
  // The setting must change before Reload, which reads it: switched on, it requests an image and
  // starts the watch; switched off, it drops both.
  folder->SetStacked(!folder->IsStacked());
  folder->Reload();
}

// ---- TObjectMoveFileOperation ------------------------------------------------------------------

TObjectMoveFileOperation *TObjectMoveFileOperation::OperationForFolder(CFStringRef path, TFolderObject *folder) {
  // Null when the path or folder is missing or the file cannot be found.
  FSRef source;
  if (!path || !folder || !FSUtilities::FSGetPathRef(path, source)) return nullptr;
  auto *operation = Make<TObjectMoveFileOperation>(source, folder->GetFileRef());
  TDesktopProtocol *desktop = folder->GetDesktop();
  auto *object = desktop ? dynamic_cast<TFileSystemObject *>(
                               desktop->FindObject(path, &TFileSystemObject::StaticClass()))
                         : nullptr;
  // The desktop may have no object for the path, for example when the file was dragged in from
  // elsewhere. The move then runs without any animation and sourceObject_ stays null.
  if (object) {
    TObjectUnit::RetainObject(operation->sourceObject_, object);
    // The folder's frame is taken now, in canvas coordinates, so the animation needs no pointer to
    // the folder later.
    operation->targetFrame_ = folder->ConvertRectToCanvas(folder->GetActualIconFrame());
  }
  return operation;
}

void TObjectMoveFileOperation::Deallocate() {
  TObjectUnit::ReleaseObject(sourceObject_);
  inherited::Deallocate();
}

namespace {

// The object a failed move hid is shown again, faded in where fades are on.
void ShowAgain(TFileSystemObject *object) {
  // Moves without a desktop object come through here too, hence the test.
  if (!object) return;
  object->SetHidden(false);
  object->SetOpacity(1);
  object->Fade(true);
}

}  // namespace

void TObjectMoveFileOperation::HandleCanceled() {
  inherited::HandleCanceled();
  // The source file is still in its place after a cancelled move, so its object must not stay
  // hidden.
  ShowAgain(sourceObject_);
}

void TObjectMoveFileOperation::HandleError(int32_t code) {
  inherited::HandleError(code);
  ShowAgain(sourceObject_);
}

void TObjectMoveFileOperation::HandleWillStart() {
  inherited::HandleWillStart();
  // Faded only when the preference is on, whereas ShowAgain runs after a failure either way.
  if (sourceObject_ && PreferenceFlag("FolderMoveAnimations")) sourceObject_->FadeInto(targetFrame_, true);
}
