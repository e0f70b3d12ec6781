/*
 * Gives a set of file objects one typed name from a popover with a field and a button. The factory
 * copies the objects, loadView builds the controls, and both the field's action and the button
 * lead to rename. That method checks the text, asks for confirmation, compares the typed extension
 * with those of the objects, asks at most one question about them, and then moves the files one by
 * one. The answers are all in before the first move, so a cancelled confirmation leaves every file
 * as it was.
 */
#include "TRenameSelectionController.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSSound.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFUserNotification.h>
#include <Foundation/NSString.h>

#include "Application.h"
#include "FSUtilities.h"
#include "FileCreationUtilities.h"
#include "TPreferencesUnit.h"
#include "TUserNotificationUnit.h"
#include "UFileSystemObject.h"

namespace {

// The array stores untyped pointers, so the element is first taken as a TObject and then checked:
// one that is not a file object comes back as null, which the callers have to expect.
TFileSystemObject *FileAt(TArray *objects, CFIndex index) {
  return dynamic_cast<TFileSystemObject *>(static_cast<TObject *>(const_cast<void *>(objects->GetValue(index))));
}

// The object's extension as a string, nil when it has none.
NSString *ExtensionOf(TFileSystemObject *file) {
  // An empty extension counts as none, so callers need to test only for nil.
  CFStringRef extension = file ? file->GetExtension() : nullptr;
  return extension && CFStringGetLength(extension) > 0 ? NSString::fromCF(extension) : nullptr;
}

CFArrayRef Arguments(std::initializer_list<const NSString *> texts) {
  std::vector<const void *> values;
  // The array's callbacks retain each value, which a null pointer would not survive; a nil text
  // therefore goes in as an empty string.
  for (const NSString *text : texts) values.push_back(text ? text->cf() : CFSTR(""));
  return static_cast<CFArrayRef>(
      TObjectUnit::CFAutorelease(CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks)));
}

// The answer to a caution-level question of the base key: 0 the first button.
CFOptionFlags Ask(const char *key, const char *first, const char *second, CFArrayRef arguments) {
  TUserNotification *question = TUserNotification::CreateWithLocalized(
      kCFUserNotificationCautionAlertLevel, key, NSSTR(first)->cf(), NSSTR(second)->cf(), arguments);
  // When no question could be made the result is 1, as for the second button, so the confirmation
  // in rename then closes the panel without moving a file.
  return question ? question->GetResponse() : 1;
}

bool IsAcceptableName(const NSString *name) {
  // The length is tested first because an empty string has no character 0 to look at. A prefilled
  // ".txt" that the user leaves as it stands is refused by the next test, since its name part is
  // still missing.
  if (!name || name->length() == 0) return false;
  if (name->characterAtIndex(0) == '.') return false;
  // The name is later appended to a folder path, where a slash would lead into another folder.
  for (NSUInteger i = 0; i < name->length(); ++i)
    if (name->characterAtIndex(i) == '/' || name->characterAtIndex(i) == 0) return false;
  return true;
}

}  // namespace

TRenameSelectionController *TRenameSelectionController::controllerWithObjects(TArray *objects) {
  auto *controller = new TRenameSelectionController();
  // A copy: the caller's array (the selection) changes as files move.
  controller->objects_ = objects ? TObjectArray::Create(objects) : TObjectArray::Create();
  controller->autorelease();
  return controller;
}

TRenameSelectionController::~TRenameSelectionController() {
  // The fields hold the references from new in loadView, apart from those the content view took in
  // addSubview. They are null if the view never loaded.
  if (renameField) renameField->release();
  if (renameButton) renameButton->release();
  TObjectUnit::ReleaseObject(objects_);
}

void TRenameSelectionController::loadView() {
  auto *content = new NSView(NSMakeRect(0, 0, 260, 36));
  renameField = new NSTextField(NSMakeRect(8, 6, 164, 24));
  // Otherwise leaving the field, and not just pressing Return, would start a rename.
  renameField->setSendsActionOnEndEditing(false);
  renameField->setTarget(this);
  renameField->setAction(SEL(&TRenameSelectionController::rename, "rename:"));
  if (NSString *extension = defaultExtensionForObjects())
    renameField->setStringValue(NSString::stringWithFormat(".%@", extension));
  renameButton = new NSButton(NSMakeRect(180, 4, 72, 28));
  renameButton->setTitle(NSSTR("Rename"));
  renameButton->setTarget(this);
  renameButton->setAction(SEL(&TRenameSelectionController::rename, "rename:"));
  content->addSubview(renameField);
  content->addSubview(renameButton);
  setView(content);
  content->release();
  NSPopoverViewController::loadView();
}

NSPopover *TRenameSelectionController::loadPopover() {
  NSPopover *popover = NSPopoverViewController::loadPopover();
  TPreferenceHandler *prefs = TApplication::Prefs();
  popover->setAppearance(prefs ? NSPopoverAppearance(prefs->GetIntegerValue("popoverAppearance"))
                               : NSPopoverAppearanceMinimal);
  return popover;
}

// ---- Extensions -----------------------------------------------------------------------------

NSString *TRenameSelectionController::defaultExtensionForObjects() const {
  // The order of the array decides: "a.txt" before "b.png" gives "txt".
  for (CFIndex i = 0; i < objects_->Count(); ++i)
    if (NSString *extension = ExtensionOf(FileAt(objects_, i))) return extension;
  return nullptr;
}

bool TRenameSelectionController::isExtensionCommonForAllObjects(const NSString *extension) const {
  for (CFIndex i = 0; i < objects_->Count(); ++i) {
    NSString *own = ExtensionOf(FileAt(objects_, i));
    // Files without an extension do not count against the common one: "a.txt" and "README" agree
    // on "txt". The comparison is exact, so "TXT" and "txt" differ.
    if (own && !own->isEqualToString(extension)) return false;
  }
  return true;
}

CFIndex TRenameSelectionController::countObjectsWithoutExtension() const {
  CFIndex count = 0;
  // The comparison adds 0 or 1. An element that is no file object counts as having no extension.
  for (CFIndex i = 0; i < objects_->Count(); ++i) count += ExtensionOf(FileAt(objects_, i)) == nullptr;
  return count;
}

CFIndex TRenameSelectionController::countObjectsWithExtension() const {
  return objects_->Count() - countObjectsWithoutExtension();
}

// ---- Renaming -------------------------------------------------------------------------------

void TRenameSelectionController::rename(NSObject *) {
  NSString *name = renameField ? renameField->stringValue() : nullptr;
  if (!IsAcceptableName(name)) {
    NSBeep();
    return;
  }
  const NSString *count = NSString::stringWithFormat("%d", int(objects_->Count()));
  if (Ask("RenameMultipleDocuments", "Rename", "Cancel", Arguments({count, name})) != 0) {
    close();
    return;
  }
  NSString *extension = name->pathExtension();
  // 0 uses the typed name as it is; 1 lets each file keep the extension it has.
  CFOptionFlags answer = 0;
  bool asked = false;
  // The cases exclude each other. "Trip.jpg" for "a.png" asks about changing, for "a.jpg" and
  // "README" about adding, and "Trip" for "a.png" about removing. If the files already agree with
  // the name, nothing is asked.
  if (extension->length() > 0 && !isExtensionCommonForAllObjects(extension)) {
    answer = Ask("ChangeDocumentExtensions", "Change", "Keep Original", Arguments({extension}));
    asked = true;
  } else if (extension->length() > 0 && countObjectsWithoutExtension() > 0) {
    answer = Ask("AddDocumentExtensions", "Add", "Keep Original", Arguments({extension}));
    asked = true;
  } else if (extension->length() == 0 && countObjectsWithExtension() > 0) {
    // Keeping them is the answer of the Return key: no file loses its
    // extension by a key pressed once too often.
    answer = Ask("RemoveDocumentExtensions", "Keep Original", "Remove", Arguments({})) == 1 ? 0 : 1;
    asked = true;
  }
  // Here 1 means keeping in all three cases, because the removal question has its buttons the
  // other way round and its result was inverted above.
  const bool keepExtension = asked && answer == 1;
  for (CFIndex i = 0; i < objects_->Count(); ++i) {
    TFileSystemObject *file = FileAt(objects_, i);
    TDesktopProtocol *desktop = file ? file->GetDesktop() : nullptr;
    CFStringRef folderPath = desktop ? desktop->GetFolderPath() : nullptr;
    if (!folderPath || !file->GetPath()) continue;
    const FSRef folder = FSUtilities::FSGetPathRef(folderPath);
    // The name is looked up inside the loop, after the earlier moves, because every file asks for
    // the same one and names gathered beforehand could coincide. With "Trip.jpg" typed for
    // "a.png", keeping passes "Trip" and "png"; otherwise "Trip.jpg" goes in whole.
    NSString *component =
        keepExtension ? FileCreationUtilities::UniqueFileNameForDirectory(folder, name->stringByDeletingPathExtension(),
                                                                          ExtensionOf(file))
                      : FileCreationUtilities::UniqueFileNameForDirectory(folder, name, nullptr);
    // A file that gets no name keeps its old one, and the loop goes on with the rest.
    if (!component) continue;
    file->Move(NSString::fromCF(folderPath)->stringByAppendingPathComponent(component)->cf(), true);
  }
  close();
}
