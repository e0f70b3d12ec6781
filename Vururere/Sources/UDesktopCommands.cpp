// The desktop's background menu and the commands addressed to the desktop as
// a whole: new folders, opening the folder in the file manager, editing,
// deleting or removing the desktop.

#include <AppKit/NSApplication.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>


#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "Globals.h"
#include "NSObjectWrapper.h"
#include "TUserNotificationUnit.h"
#include "UDesktop.h"
#include "UFileSystemObject.h"
#include "UScreen.h"

#include <LaunchServices/LSOpen.h>

namespace {

// The actions on the list of desktops are found through the application's delegate. The result is
// null when there is no application object, or when its delegate is not a TDesktopListActions;
// Delete and Remove then do nothing.
TDesktopListActions *ListActions() {
  return NSApp ? dynamic_cast<TDesktopListActions *>(NSApp->delegate()) : nullptr;
}

}  // namespace

// ---- Menu ---------------------------------------------------------------------------------------

TContextualDesktopMenu::TContextualDesktopMenu(TDesktop *desktop) : NSMenu(NSString::string()), desktop_(desktop) {
  setDelegate(this);
  addItems();
}

// Each item targets the menu itself, so a chosen command arrives at one of the methods below,
// which passes it on to desktop_.
NSMenuItem *TContextualDesktopMenu::addItem(const char *title, const SEL &action) {
  NSMenuItem *item = addItemWithTitle(NSString::stringWithUTF8String(title), action, NSString::string());
  item->setTarget(this);
  return item;
}

// Runs once, from the constructor. The conditions on items are therefore settled when the menu is
// made, and OpenContextualMenu makes a new menu for each opening.
void TContextualDesktopMenu::addItems() {
  addItem("New Folder", SEL(&TContextualDesktopMenu::newFolder, "newFolder:"));
  addItem("New Group", SEL(&TContextualDesktopMenu::newGroup, "newGroup:"));
  addItem("New Smart Group", SEL(&TContextualDesktopMenu::newSmartGroup, "newSmartGroup:"));
  // The qualified name is needed: the addItem of this class, which takes a title and an action,
  // hides the one of NSMenu that takes a finished item.
  NSMenu::addItem(NSMenuItem::separatorItem());
  addItem("Clean Up", SEL(&TContextualDesktopMenu::cleanUp, "cleanUp:"));
  if (TDesktopApplication::allowsAppleEvents()) addItem("Get Info", SEL(&TContextualDesktopMenu::getInfo, "getInfo:"));
  NSMenu::addItem(NSMenuItem::separatorItem());
  addItem("Edit...", SEL(&TContextualDesktopMenu::editDesktop, "editDesktop:"));
  if (desktop_ && desktop_->IsFolderFound())
    addItem("Open In File Manager", SEL(&TContextualDesktopMenu::openInFinder, "openInFinder:"));
}

void TContextualDesktopMenu::newFolder(NSObject *) {
  if (desktop_) desktop_->NewFolder();
}

void TContextualDesktopMenu::newGroup(NSObject *) {
  if (desktop_) desktop_->NewGroup();
}

void TContextualDesktopMenu::newSmartGroup(NSObject *) {
  if (desktop_) desktop_->NewSmartGroup();
}

void TContextualDesktopMenu::cleanUp(NSObject *) {
  // A missing desktop and a desktop without a screen both end up as a null screen, so the one test
  // covers both.
  if (TScreenProtocol *screen = desktop_ ? desktop_->GetScreen() : nullptr) screen->CleanUp(nullptr);
}

void TContextualDesktopMenu::getInfo(NSObject *) {
  if (desktop_) Globals::GetFinderInfo(desktop_->GetFolder());
}

void TContextualDesktopMenu::editDesktop(NSObject *) {
  if (desktop_) desktop_->Edit();
}

void TContextualDesktopMenu::openInFinder(NSObject *) {
  if (desktop_) desktop_->OpenInFinder();
}

// ---- Commands -----------------------------------------------------------------------------------

void TDesktop::OpenContextualMenu() {
  TScreenProtocol *screen = GetScreen();
  if (!screen) return;
  auto *menu = new TContextualDesktopMenu(this);
  screen->PopupContextMenu(menu);
  // Gives up the reference that new returned. Whatever needs the menu after PopupContextMenu
  // returns has to hold its own.
  menu->release();
}

void TDesktop::OpenInFinder() {
  // The menu leaves its item out when the folder is not found, but the test is repeated here
  // because the folder can go while the menu is open, and other callers do not pass through the
  // menu.
  if (!IsFolderFound()) return;
  // As Reveal reaches it: the session's file manager shows the folder, or
  // else the application that opens folders opens it. Neither there, the
  // user hears so rather than nothing.
  const FSRef folder = GetFolder();
  if (LSShowFolders(&folder, 1) == noErr) return;
  const void *values[] = {folderPath_};
  // The array retains the path through its callbacks, so releasing the array below leaves the
  // desktop's own reference to folderPath_ intact.
  CFArrayRef arguments = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  if (TUserNotification *alert = TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel,
                                                                        "OpenInFileManagerFailed", arguments))
    alert->GetResponse();
  CFRelease(arguments);
}

void TDesktop::Edit() {
  if (uiDelegate_) uiDelegate_->desktopEditAsWindow(GetCocoaObject());
}

void TDesktop::Edit(CGRect positioningRect, NSView *view, uint32_t preferredEdge) {
  if (uiDelegate_) uiDelegate_->desktopEditAsPopover(GetCocoaObject(), positioningRect, view,
                                                     preferredEdge);
}

void TDesktop::Delete() {
  if (TDesktopListActions *actions = ListActions()) actions->deleteDesktop(GetCocoaObject());
}

void TDesktop::Remove() {
  if (TDesktopListActions *actions = ListActions()) actions->removeDesktop(GetCocoaObject());
}

bool TDesktop::IsWriteable() {
  // Without a folder path the answer is false, and the file manager is not asked.
  return folderPath_ && NSFileManager::defaultManager()->isWritableFileAtPath(NSString::fromCF(folderPath_));
}

// Only joins the two, so "/a/Desk" and "b.txt" give "/a/Desk/b.txt"; whether such a file exists is
// not checked. The string is not owned by the caller, who must retain it to keep it and must not
// release it otherwise.
CFStringRef TDesktop::AbsolutePathForName(CFStringRef name) {
  if (!folderPath_ || !name) return nullptr;
  return NSString::fromCF(folderPath_)->stringByAppendingPathComponent(NSString::fromCF(name))->cf();
}

TDesktopObject *TDesktop::NewFolder() {
  TScreenProtocol *screen = GetScreen();
  // Both are tested before anything is written, since the folder is made on disk first and its
  // object is then created for this screen.
  if (!screen || !IsFolderFound()) return nullptr;
  NSString *path = FileCreationUtilities::CreateNewFolder(GetFolder());
  if (!path) return nullptr;
  TFileSystemObject *object = TFileSystemObject::FileWithPath(path->cf(), screen, false);
  // The new folder is already on disk here, so a null result from this method does not mean that
  // nothing was created.
  if (!object) return nullptr;
  ArrangeNewObject(object);
  SetDirty(true);
  // Comes last, so that the object has been arranged before the user starts to type its name.
  object->EditTitle();
  return object;
}
