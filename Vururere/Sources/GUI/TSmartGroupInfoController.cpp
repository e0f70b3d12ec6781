/*
 * Edits a smart group's query through a name field, a kind pop-up and a token field. loadView
 * builds the controls and awakeFromNib fills them from the group; the values travel back in the
 * destructor, so the group sees no change until the last reference to the editor is gone. In
 * between, the change handlers end in update, which keeps a kind other than 0 and a list of
 * extensions from standing together. The group may disappear at any time, so it is fetched from
 * the weak reference and tested before use.
 */
#include "TSmartGroupInfoController.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTokenField.h>
#include <Foundation/NSCharacterSet.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/CFNumber.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSString.h>

#include <cstdio>

#include "NSFormRows.h"
#include "UDesktop.h"
#include "USmartGroupObject.h"
#include "UtilityPanel.h"

namespace {

// kEditorRow is the step from one row to the next: loadView splits its 34 points into a row of 28
// and a gap of 6.
constexpr CGFloat kEditorWidth = 340, kEditorHeight = 170, kEditorMargin = 14, kEditorLabelWidth = 110,
                  kEditorRow = 34;

// The kinds in the order of the pop-up, with the tag each item carries.
struct QueryKindChoice {
  const char *title;
  // The tag, not the position, is what goes into the group's "kind" field. Entries can change
  // places, but a changed tag would give stored queries another meaning.
  NSInteger tag;
};
constexpr QueryKindChoice kQueryKinds[] = {
    {"Extensions", 0}, {"Applications", 1}, {"Volumes", 2}, {"Text Documents", 3}, {"Folders", 4},
    {"Images", 5},     {"Audio", 6},        {"PDF Documents", 7}, {"Movies", 8},
};

}  // namespace

TSmartGroupInfoController::TSmartGroupInfoController(TSmartGroupObject *group) : group_(group) {}

TSmartGroupObject *TSmartGroupInfoController::group() const { return group_.Get(); }

NSWindow *TSmartGroupInfoController::showInPanel(NSViewController *editor, NSView *positioningView) {
  // The name takes the keyboard first.
  auto *own = dynamic_cast<TSmartGroupInfoController *>(editor);
  return ShowInUtilityPanel(editor, "Edit Smart Group", positioningView ? positioningView->window() : nullptr, [&] {
    // An editor of another class still gets its panel, only without this choice of first
    // responder.
    if (own && own->view()->window()) own->view()->window()->makeFirstResponder(own->nameField());
  });
}

TSmartGroupInfoController::~TSmartGroupInfoController() {
  diagnostics::Trace("TSmartGroupInfoController.dealloc");
  // The query applies as the editor goes; a group that went first is left alone.
  TSmartGroupObject *target = group_.Get();
  // Without a loaded view the controls are null and nothing can have been edited, so the group's
  // query stays as it is.
  if (target && isViewLoaded()) {
    NSString *name = nameField_->stringValue();
    target->SetQueryField("name", name ? name->cf() : CFSTR(""));
    // CFNumberCreate reads exactly 32 bits through the pointer, so the tag is narrowed to a
    // variable of that size first.
    int32_t kind = int32_t(SelectedKind());
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &kind);
    target->SetQueryField("kind", number);
    CFRelease(number);
    // Tokens that are not strings are left out. With no tokens an empty array is still written, so
    // that extensions the user deleted do not survive in the query.
    NSArray *tokens = extensionsField_->tokens();
    CFMutableArrayRef extensions = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (NSUInteger i = 0; tokens && i < tokens->count(); ++i)
      if (NSObject *token = tokens->objectAtIndex(i); token && token->isKindOfClass<NSString>())
        CFArrayAppendValue(extensions, static_cast<NSString *>(token)->cf());
    target->SetQueryField("extensions", extensions);
    CFRelease(extensions);
    // Marking the desktop and gathering come after all three fields are set, so the group gathers
    // its files once, with the complete query.
    if (TDesktopProtocol *desktop = target->GetDesktop()) desktop->SetDirty(true);
    target->SyncFiles(true);
  }
  if (nameField_) nameField_->release();
  if (kindButton_) kindButton_->release();
  if (extensionsField_) extensionsField_->release();
}

void TSmartGroupInfoController::loadView() {
  auto *view = new NSView(NSMakeRect(0, 0, kEditorWidth, kEditorHeight));
  setView(view);
  // The controller holds the view since setView, so the local pointer stays good for the rows
  // below.
  view->release();
  // Rows of a label and its control; a row's controls stand 3 points inside it.
  NSFormRows rows(view, kEditorHeight - kEditorMargin - 3,
                  {.left = kEditorMargin, .width = kEditorWidth - 2 * kEditorMargin, .labelWidth = kEditorLabelWidth,
                   .labelGap = 6, .rowHeight = kEditorRow - 6, .labelHeight = kEditorRow - 12, .labelDrop = 3,
                   .spacing = 6});
  // The controller keeps a reference of its own to each control.
  // A condition on the files' names, not the group's title (which is edited
  // under its icon): said so, with what an empty field means.
  nameField_ = new NSTextField();
  nameField_->setPlaceholderString(NSSTR("any name"));
  rows.row("Name contains:", NSFormRows::Kept(nameField_));
  kindButton_ = new NSPopUpButton();
  for (const QueryKindChoice &choice : kQueryKinds) {
    kindButton_->addItemWithTitle(NSString::stringWithUTF8String(choice.title));
    // The item just added is the last one, hence the count less one as its index.
    kindButton_->itemAtIndex(kindButton_->numberOfItems() - 1)->setTag(choice.tag);
  }
  kindButton_->setTarget(this);
  kindButton_->setAction(SEL(&TSmartGroupInfoController::kindChanged, "kindChanged:"));
  rows.row("Kind:", NSFormRows::Kept(kindButton_));
  extensionsField_ = new NSTokenField();
  // "txt png" is two extensions, as "txt, png" is.
  extensionsField_->setTokenizingCharacterSet(NSCharacterSet::characterSetWithCharactersInString(NSSTR(", \t;")));
  // As the field's delegate, the controller hears of typing in controlTextDidChange.
  extensionsField_->setDelegate(this);
  rows.row("Extensions:", NSFormRows::Kept(extensionsField_));
  // The panel stands above the desktop's window, out of the window manager's
  // reach: its own button closes it.
  rows.add(NSFormRows::Button("Done", SEL(&TSmartGroupInfoController::done, "done:"), this),
           NSMakeRect(kEditorWidth - kEditorMargin - 90, kEditorMargin - 4, 90, 28));
  // The view is built in code, so this is called by hand, and last, because it fills all three
  // controls.
  awakeFromNib();
}

// Query fields come as untyped values, so each one is checked for its type before the cast. A
// missing field or one of the wrong type gives an empty name, kind 0 or no tokens.
void TSmartGroupInfoController::awakeFromNib() {
  TSmartGroupObject *target = group_.Get();
  CFTypeRef name = target ? target->GetQueryField("name") : nullptr;
  nameField_->setStringValue(name && CFGetTypeID(name) == CFStringGetTypeID()
                                 ? NSString::fromCF(static_cast<CFStringRef>(name))
                                 : NSString::string());
  int32_t kind = 0;
  CFTypeRef kindValue = target ? target->GetQueryField("kind") : nullptr;
  if (kindValue && CFGetTypeID(kindValue) == CFNumberGetTypeID())
    CFNumberGetValue(static_cast<CFNumberRef>(kindValue), kCFNumberSInt32Type, &kind);
  // A stored kind without an item, such as 12, falls back to 0, and that is what the destructor
  // then writes.
  if (!kindButton_->selectItemWithTag(kind)) kindButton_->selectItemWithTag(0);
  CFTypeRef extensions = target ? target->GetQueryField("extensions") : nullptr;
  NSMutableArray *tokens = NSMutableArray::array();
  if (extensions && CFGetTypeID(extensions) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(extensions);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      const void *value = CFArrayGetValueAtIndex(array, i);
      if (value && CFGetTypeID(value) == CFStringGetTypeID())
        tokens->addObject(NSString::fromCF(static_cast<CFStringRef>(value)));
    }
  }
  extensionsField_->setTokens(tokens);
  // Settles a query that holds both: kind 5 stored with the extension "txt" opens as kind 0, with
  // the token kept.
  update();
}

NSInteger TSmartGroupInfoController::SelectedKind() const {
  NSMenuItem *item = kindButton_ ? kindButton_->selectedItem() : nullptr;
  return item ? item->tag() : 0;
}

void TSmartGroupInfoController::done(NSObject *) {
  // The test for a loaded view keeps view() from building one just to find that it has no window.
  if (NSWindow *window = isViewLoaded() ? view()->window() : nullptr) window->performClose(nullptr);
}

void TSmartGroupInfoController::kindChanged(NSObject *) {
  // The tokens must go before update runs. With "txt" still in the field, choosing "Images" would
  // jump straight back to "Extensions".
  if (SelectedKind() != 0) extensionsField_->setTokens(NSArray::array());
  update();
}

void TSmartGroupInfoController::controlTextDidChange(NSNotification *notification) {
  // Kind 0 is selected as soon as the text changes, without waiting for update to find a token. A
  // change in another control leaves the kind alone.
  if (notification && notification->objectPointer() == extensionsField_) kindButton_->selectItemWithTag(0);
  update();
}

void TSmartGroupInfoController::update() {
  NSArray *tokens = extensionsField_->tokens();
  // This comes before the field is enabled or disabled, since the next line reads the kind
  // selected here.
  if (tokens && tokens->count() > 0) kindButton_->selectItemWithTag(0);
  extensionsField_->setEnabled(SelectedKind() == 0);
}
