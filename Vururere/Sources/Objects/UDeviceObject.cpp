/*
 * Answers for a mounted volume by asking the workspace anew at each call, so nothing here has to
 * be kept up to date when volumes come and go. ReadVolumeFacts is the one query behind the
 * writable, unmountable and removable answers, each of which asks for a single flag. The
 * contextual menu is built from the same answers, and both its own selector and ProcessMenuCommand
 * end in Eject().
 */
#include "UDeviceObject.h"

#include <AppKit/NSMenu.h>
#include <AppKit/NSWorkspace.h>
#include <Carbon/Folders.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>

#include <string>

#include "CarbonUtilities.h"
#include "CocoaViewUtilities.h"
#include "TObjectUnit.h"

TOBJECT_IMPLEMENT(TDeviceObject);
TOBJECT_REGISTER(TDeviceObject);

namespace {

const std::string &ActionName(const NSMenuItem *item) {
  // Static, so that the reference returned for a null item outlives the call; its empty name
  // matches none of the actions compared below.
  static const std::string none;
  return item ? item->action().name() : none;
}

}  // namespace

void TDeviceObject::Initialize() {
  inherited::Initialize();
  // Set after the inherited initialization, so that no value given there stands over it.
  SetStacked(false);
}

bool TDeviceObject::IsMountedFromVolumesDirectory() {
  CFStringRef path = GetPath();
  // The startup volume is ruled out before the workspace is asked, whether or not its list names
  // "/". A path such as "/Volumes/Data" counts only while it is in that list.
  if (!path || CFStringCompare(path, CFSTR("/"), 0) == kCFCompareEqualTo) return false;
  NSArray *volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
  return volumes && volumes->containsObject(NSString::fromCF(path));
}

bool TDeviceObject::ReadVolumeFacts(bool *removable, bool *writable, bool *unmountable) {
  // Existence is tested first, so the workspace is never asked about a path with nothing at it.
  // Callers pass null for the flags they do not want.
  return Exists() && NSWorkspace::sharedWorkspace()->getFileSystemInfoForPath(NSString::fromCF(GetPath()), removable,
                                                                              writable, unmountable, nullptr, nullptr);
}

bool TDeviceObject::IsWriteable() {
  bool writable = false;
  // The flag counts only when the query succeeded; a volume the workspace does not know reads as
  // not writable. The two tests below follow the same pattern.
  return ReadVolumeFacts(nullptr, &writable, nullptr) && writable;
}

bool TDeviceObject::IsUnmountable() {
  bool unmountable = false;
  return ReadVolumeFacts(nullptr, nullptr, &unmountable) && unmountable;
}

bool TDeviceObject::IsRemovable() {
  bool removable = false;
  return ReadVolumeFacts(&removable, nullptr, nullptr) && removable;
}

void TDeviceObject::Eject() {
  if (GetPath()) NSWorkspace::sharedWorkspace()->unmountAndEjectDeviceAtPath(NSString::fromCF(GetPath()));
}

CFStringRef TDeviceObject::GetDestinationPath() {
  TDesktopProtocol *desktop = GetDesktop();
  return desktop ? desktop->GetFolderPath() : inherited::GetDestinationPath();
}

void TDeviceObject::ReloadIcon() {
  // In the sandbox a volume's own icon cannot be read: a generic one stands
  // in, and an icon the object already has stays.
  if (IsMountedFromVolumesDirectory() && NSApplicationUtilities::isSandboxed()) {
    if (!GetIcon()) SetIcon(CarbonUtilities::GenericVolumeIcon(IsUnmountable()));
    return;
  }
  inherited::ReloadIcon();
}

CFStringRef TDeviceObject::GetContextualHelpTagTargetString() {
  // A null title becomes an empty string, since the format would otherwise print a null marker
  // between the quotes. A title Data gives "Data" with its quotes. The created string is handed to
  // the autorelease pool, so callers must not release it.
  CFStringRef quoted = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("\"%@\""), GetTitle() ? GetTitle() : CFSTR(""));
  return static_cast<CFStringRef>(TObjectUnit::CFAutorelease(quoted));
}

NSMenu *TDeviceObject::AllocateContextualMenu() {
  auto *menu = new TContextualDeviceObjectMenu(this);
  menu->build();
  return menu;
}

bool TDeviceObject::ValidateMenuItem(NSMenuItem *item) {
  const std::string &action = ActionName(item);
  if (action == "moveToTrash:" || action == "compress:" || action == "duplicate:") return false;
  // An eject item on a volume that is not removable is not refused here: the inherited validation
  // decides on it.
  if (action == "eject:" && IsRemovable()) return true;
  return inherited::ValidateMenuItem(item);
}

void TDeviceObject::ProcessMenuCommand(NSMenuItem *item) {
  inherited::ProcessMenuCommand(item);
  if (ActionName(item) == "eject:") Eject();
}

// ---- The menu ----

TDeviceObject *TContextualDeviceObjectMenu::deviceObject() const {
  return dynamic_cast<TDeviceObject *>(desktopObject());
}

void TContextualDeviceObjectMenu::addItems() {
  TDeviceObject *device = deviceObject();
  if (device && device->IsUnmountable()) {
    addActionItem("Eject", SEL(&TContextualDeviceObjectMenu::eject, "eject:"));
    addItem(NSMenuItem::separatorItem());
  }
  TContextualFileSystemObjectMenu::addItems();
}

void TContextualDeviceObjectMenu::eject(NSObject *) {
  if (TDeviceObject *device = deviceObject()) device->Eject();
}
