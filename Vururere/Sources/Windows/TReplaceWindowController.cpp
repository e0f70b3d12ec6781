/*
 * Asks, one item at a time, what to do with sources whose names are already taken at the
 * destination. currentIndex points at the item in question; a button files its path in the list
 * for that answer, or in none, and advanceFile moves to the next. Running past the last item
 * closes the window, and so does Stop. windowWillClose is therefore the single way out: it passes
 * the collected lists to replaceAction and then releases the controller.
 */
#include "TReplaceWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSString.h>

#include <cstring>

#include "CocoaViewUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"

namespace {

constexpr CGFloat kWidth = 600;
constexpr CGFloat kHeight = 140;

// What each interface holds: the message format (one %@ for the item's
// name), a question under it and the optional controls.
struct Interface {
  const char *name;
  const char *message;
  const char *question;
  bool applyAll, skip, dontReplace, merge;
};

// The flags stand in the order applyAll, skip, dontReplace, merge. The first entry is also the
// fallback for a name that isn't found.
const Interface kInterfaces[] = {
    {"ReplaceFile", "An item named \"%@\" already exists in this location.",
     "Do you want to replace it with the one you are moving?", false, false, false, false},
    {"ReplaceFolder", "A folder named \"%@\" already exists in this location.",
     "Do you want to replace it, or merge the two folders?", false, false, false, true},
    {"ReplaceAdvanced", "An item named \"%@\" already exists in this location.",
     "What do you want to do with it?", true, true, true, true},
};

// Gives null when the folder can't be listed, for instance because the path is a plain file. The
// error itself is dropped, as the caller needs only that fact.
NSArray *Names(NSString *folder) {
  NSError *error = nullptr;
  return NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(folder, &error);
}

// A null list becomes an empty array, so the receiver of the action never meets null. The caller
// must release the result.
TTypeArray *PathArray(NSArray *paths) { return paths ? TTypeArray::Create(paths->cf()) : TTypeArray::Create(); }

}

// One source gets the simple file or folder question. Several sources, none or a null array get
// the advanced layout.
const char *TReplaceWindowController::InterfaceNameForSources(NSArray *sources) {
  if (!sources || sources->count() != 1) return "ReplaceAdvanced";
  return NSStringFileObjectUtilities::isFolder(static_cast<NSString *>(sources->objectAtIndex(0))) ? "ReplaceFolder"
                                                                                                 : "ReplaceFile";
}

TReplaceWindowController *TReplaceWindowController::CreateWithSources(NSArray *sources, NSString *destination) {
  auto *window = new NSWindow(NSMakeRect(0, 0, kWidth, kHeight), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                              NSBackingStoreBuffered, false);
  window->setReleasedWhenClosed(false);
  auto *controller = new TReplaceWindowController(window, InterfaceNameForSources(sources), sources, destination);
  window->release();
  controller->loadWindow();
  controller->awakeFromNib();
  controller->centerWindow();
  controller->showWindow(nullptr);
  return controller;
}

TReplaceWindowController::TReplaceWindowController(NSWindow *window, const char *interface, NSArray *items,
                                                   NSString *folder)
    : TApplicationUtilityWindowController(window) {
  // Null arguments are replaced here, so the other methods can use sources and destination without
  // testing them. Both are owned and released in the destructor.
  sources = items ? items->retain() : NSArray::array()->retain();
  destination = folder ? folder->copy() : NSSTR("")->retain();
  const Interface *layout = &kInterfaces[0];
  for (const Interface &candidate : kInterfaces)
    if (std::strcmp(candidate.name, interface) == 0) layout = &candidate;
  window->setTitle(NSSTR(""));
  imageView = addView(new NSImageView(NSMakeRect(20, kHeight - 68, 48, 48)));
  messageField =
      addLabel(NSMakeRect(84, kHeight - 42, kWidth - 100, 22), NSString::stringWithUTF8String(layout->message));
  addLabel(NSMakeRect(84, kHeight - 66, kWidth - 100, 22), NSString::stringWithUTF8String(layout->question));
  if (layout->applyAll) {
    applyAllButton = addView(new NSButton(NSMakeRect(84, 48, 240, 20)));
    applyAllButton->setButtonType(NSButtonTypeSwitch);
    applyAllButton->setTitle(NSSTR("Apply to All"));
  }
  // Buttons from the right edge leftwards (layoutButtons places them).
  auto button = [&](const char *title, void (TReplaceWindowController::*action)(NSObject *), const char *name) {
    // Width is estimated from the title, at 7 points a character plus 24: "Replace" gets 7 * 7 +
    // 24 = 73. The x of 0 is temporary until layoutButtons runs.
    const CGFloat width = CGFloat(std::strlen(title)) * 7 + 24;
    auto *made = addView(new NSButton(NSMakeRect(0, 12, width, 28)));
    buttons.push_back(made);
    made->setTitle(NSString::stringWithUTF8String(title));
    made->setTarget(this);
    made->setAction(SEL(action, name));
    return made;
  };
  button("Replace", &TReplaceWindowController::replace, "replace:");
  if (layout->merge) mergeButton = button("Merge", &TReplaceWindowController::merge, "merge:");
  keepBothButton = button("Keep Both", &TReplaceWindowController::keepBoth, "keepBoth:");
  if (layout->dontReplace)
    dontReplaceButton = button("Don't Replace", &TReplaceWindowController::dontReplace, "dontReplace:");
  if (layout->skip) skipButton = button("Skip", &TReplaceWindowController::skip, "skip:");
  button("Stop", &TReplaceWindowController::stop, "stop:");
  layoutButtons();
}

void TReplaceWindowController::layoutButtons() {
  // The shown buttons close up from the right edge: a hidden one leaves no gap.
  CGFloat right = kWidth - 16;
  // The order of creation is the order from right to left. Starting at 584, "Replace" lands at 584
  // - 73 = 511. "Merge", 59 wide, follows at 511 - 8 - 59 = 444, and if it is hidden "Keep Both",
  // 87 wide, takes 416 instead.
  for (NSButton *button : buttons) {
    if (button->isHidden()) continue;
    NSRect frame = button->frame();
    right -= frame.size.width;
    frame.origin.x = right;
    button->setFrame(frame);
    right -= 8;
  }
}

TReplaceWindowController::~TReplaceWindowController() {
  // Some of these are null if awakeFromNib never ran or no added files were set, hence the test.
  for (NSObject *object : std::initializer_list<NSObject *>{sources, messageFormat, replaceFiles, duplicateFiles,
                                                           mergeDirectories, addFiles, destination})
    if (object) object->release();
}

void TReplaceWindowController::awakeFromNib() {
  // advanceFile increments first, so -1 makes the first source number 0.
  currentIndex = -1;
  // The field still holds the text with %@ at this point. It must be copied before advanceFile
  // overwrites it with the first item's name.
  messageFormat = messageField->stringValue()->copy();
  replaceFiles = NSMutableArray::array()->retain();
  duplicateFiles = NSMutableArray::array()->retain();
  mergeDirectories = NSMutableArray::array()->retain();
  advanceFile();
}

void TReplaceWindowController::showWindow(NSObject *sender) {
  // With no sources, advanceFile closes the window while it is still being created. The closing
  // test then stops CreateWithSources from showing it.
  if (shown || closing) return;
  shown = true;
  if (NSApp) NSApp->activateIgnoringOtherApps(true);
  TApplicationUtilityWindowController::showWindow(sender);
}

NSString *TReplaceWindowController::currentSource() const {
  // Null means that no item is current, and the loops in replace and keepBoth use it as their end.
  if (currentIndex < 0 || NSUInteger(currentIndex) >= sources->count()) return nullptr;
  return static_cast<NSString *>(sources->objectAtIndex(NSUInteger(currentIndex)));
}

void TReplaceWindowController::advanceFile() {
  ++currentIndex;
  const NSUInteger count = sources->count();
  if (NSUInteger(currentIndex) >= count) {
    close();
    return;
  }
  NSString *source = currentSource();
  // The name goes in as text, never as a format.
  NSString *name = const_cast<NSString *>(NSStringUtilities::stringByTruncatingCharacters(source->lastPathComponent(), 60));
  // Built from the saved template each time, because the field's own text lost its %@ with the
  // first item.
  messageField->setStringValue(messageFormat->stringByReplacingOccurrencesOfStringWithString(NSSTR("%@"), name));
  imageView->setImage(NSStringFileObjectUtilities::fileImage(source, 32));
  // Every item starts from the same state: the box offered while items
  // follow, the Merge button only for a folder that has something to merge.
  const bool last = NSUInteger(currentIndex) + 1 == count;
  // With three sources the box is offered for the first two and hidden for the third, where
  // nothing follows to apply the answer to.
  if (applyAllButton) applyAllButton->setHidden(count == 1 || last);
  if (skipButton) skipButton->setHidden(count == 1);
  if (mergeButton) {
    if (NSStringFileObjectUtilities::isFolder(source))
      updateMergeButtonState();
    else
      mergeButton->setHidden(true);
  }
  // Any of the buttons may just have been hidden or shown, so the row is closed up again.
  layoutButtons();
}

void TReplaceWindowController::setAllowMerging(bool flag) {
  allowMerging = flag;
  // Also correct while a plain file is current: its folder listing fails, the comparison gives
  // true and the button stays hidden.
  updateMergeButtonState();
}

void TReplaceWindowController::updateMergeButtonState() {
  if (!mergeButton) return;
  NSString *source = currentSource();
  mergeButton->setHidden(!allowMerging || !source || compareDirectoriesForDifferences(source));
  // A merge answer covers one folder only, as merge never looks at the box, so the box is not
  // offered beside it.
  if (!mergeButton->isHidden() && applyAllButton) applyAllButton->setHidden(true);
  layoutButtons();
}

// Returns true when there is nothing to merge: either folder can't be listed, or both listings are
// equal. Only the names at the top level count, not the contents of files. A source with a and b
// against a destination with a gives false, so Merge is offered.
bool TReplaceWindowController::compareDirectoriesForDifferences(NSString *source) const {
  NSArray *inDestination = Names(destination->stringByAppendingPathComponent(source->lastPathComponent()));
  if (!inDestination) return true;
  NSArray *inSource = Names(source);
  return !inSource || inSource->isEqualToArray(inDestination);
}

bool TReplaceWindowController::applyToAll() const {
  // A hidden box counts as off even if its tick is still set from an earlier item.
  return applyAllButton && !applyAllButton->isHidden() && NSButtonUtilities::checkedState(applyAllButton);
}

void TReplaceWindowController::record(NSMutableArray *answers) {
  if (NSString *source = currentSource()) answers->addObject(source);
}

void TReplaceWindowController::replace(NSObject *) {
  if (!applyToAll()) {
    record(replaceFiles);
    advanceFile();
    return;
  }
  // The box is not asked again inside the loop, since advanceFile hides it on the last item and
  // that item would be left out. The final advanceFile closes the window, which ends the loop.
  while (currentSource() && !closing) {
    record(replaceFiles);
    advanceFile();
  }
}

void TReplaceWindowController::keepBoth(NSObject *) {
  if (!applyToAll()) {
    record(duplicateFiles);
    advanceFile();
    return;
  }
  // Moves the index directly, without redrawing each item, so it has to close the window itself.
  for (; currentSource(); ++currentIndex) record(duplicateFiles);
  close();
}

void TReplaceWindowController::merge(NSObject *) {
  record(mergeDirectories);
  advanceFile();
}

// The path goes into no list, so the action never hears of this item.
void TReplaceWindowController::skip(NSObject *) { advanceFile(); }

void TReplaceWindowController::dontReplace(NSObject *) {
  // The remaining items get no answer either, so closing is enough; answers given earlier are
  // still delivered.
  if (applyToAll())
    close();
  else
    advanceFile();
}

void TReplaceWindowController::stop(NSObject *) { close(); }

void TReplaceWindowController::setAddFiles(NSArray *paths) {
  // Retains the new array before releasing the old, so passing the same array again doesn't
  // destroy it.
  if (paths) paths->retain();
  if (addFiles) addFiles->release();
  addFiles = paths;
}

void TReplaceWindowController::windowWillClose(NSNotification *) {
  // A second close notification must neither run the action twice nor release the controller
  // twice.
  if (closing) return;
  closing = true;
  // Added files count as an answer on their own. If all four lists are empty, the action is not
  // invoked.
  const bool answered = (addFiles && addFiles->count()) || replaceFiles->count() || duplicateFiles->count() ||
                        mergeDirectories->count();
  if (answered) performReplaceAction();
  // Deferred, because advanceFile, the replace loop or CreateWithSources may still be running on
  // this object.
  autorelease();
}

void TReplaceWindowController::performReplaceAction() {
  ReplaceFileInfo info;
  info.replaceFiles = PathArray(replaceFiles);
  info.duplicateFiles = PathArray(duplicateFiles);
  info.mergeDirectories = PathArray(mergeDirectories);
  info.addFiles = PathArray(addFiles);
  info.dropLocation = dropLocation;
  ResponderActionInfo action = replaceAction;
  // Set on a copy, so the stored action keeps its own parameter. The pointer leads to a local
  // variable and is valid only during the call.
  action.parameter = &info;
  TResponder::InvokeAction(action);
  // Balances the creations in PathArray; a receiver that needs an array after the call must hold
  // its own reference.
  for (TTypeArray *array : {info.replaceFiles, info.duplicateFiles, info.mergeDirectories, info.addFiles})
    array->Release();
}
