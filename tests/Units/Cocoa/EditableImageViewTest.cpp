// The image well: a delegate told once per change even when it sets the
// image again, and images that arrive by paste (Command-V or the paste
// action) or by drop only while the well is editable and enabled, from image
// files or image data; anything else leaves the image and warns.

#include <AppKit/NSDragging.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPasteboard.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "NSEditableImageView.h"
#include "StdoutCapture.h"
#include "TestFolder.h"
#include "TestStrings.h"

namespace editableimageviewtest {

// Counts the changes; optionally sets another image while being told.
class CountingDelegate : public NSEditableImageViewDelegate {
 public:
  void imageViewChanged(NSEditableImageView *view) override {
    ++changes;
    // Calls back into the view that is in the middle of telling. If the view told its delegate
    // about this change too, the two would call each other without end.
    if (replacement) view->setImage(replacement);
  }
  int changes = 0;
  NSImage *replacement = nullptr;
};

// A red PNG of 2 x 2 pixels.
NSData *ImageData() {
  static const char kPNG[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x60\x0c\x00\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length comes from the array, because the data contains zero bytes at which a string length
  // would stop. The 1 taken off is the literal's closing zero.
  return NSData::dataWithBytesLength(kPNG, sizeof kPNG - 1);
}

// The board, holding the one type from now on.
NSPasteboard *Declare(NSPasteboard *board, NSString *type) {
  // Declaring replaces what the board held and has to come before the data is set for the type.
  board->declareTypesOwner(NSArray::arrayWithObjects({type}), nullptr);
  return board;
}

void WriteBytes(const std::string &path, const void *bytes, size_t length) {
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read as soon as the function returns.
  std::ofstream(path, std::ios::binary).write(static_cast<const char *>(bytes), std::streamsize(length));
}

// Passes the same text with and without modifiers applied, so "V" reaches the view as a capital in
// both.
NSEvent *Key(const char *key, NSEventModifierFlags flags) {
  return NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, flags, 0, 0, nullptr, S(key), S(key), false, 9);
}

TEST(NSEditableImageView, TheDelegateIsToldOnceEvenWhenItSetsTheImageAgain) {
  NSAutoreleasePool pool;
  auto *view = new NSEditableImageView(NSMakeRect(0, 0, 48, 48));
  CountingDelegate delegate;
  NSImage *first = new NSImage(NSMakeSize(4, 4)), *scaled = new NSImage(NSMakeSize(2, 2));
  view->setImage(first);  // no delegate yet
  view->setDelegate(&delegate);
  delegate.replacement = scaled;
  // The same image is set again and still counts as a change. The delegate is told, answers with
  // scaled, and that inner change is not told: one change, and scaled remains.
  view->setImage(first);
  EXPECT_EQ(delegate.changes, 1);
  EXPECT_EQ(view->image(), scaled) << "the delegate's own image stays";
  view->setDelegate(nullptr);
  view->release();
  first->release();
  scaled->release();
}

// What lies on the pasteboard, and whether the well takes it.
struct Source {
  const char *name;
  std::function<void(NSPasteboard *, const std::string &folder)> fill;
  bool taken;
  // A drag over the well is offered a copy (a file is judged by its name).
  bool offered;
};

class EditableImageViewSources : public ::testing::TestWithParam<Source> {};

TEST_P(EditableImageViewSources, PasteAndDropTakeImagesOnlyWhileEditableAndEnabled) {
  NSAutoreleasePool pool;
  const Source &source = GetParam();
  const std::string folder = testsupport::MakeScratchFolder("image well");
  NSPasteboard *general = NSPasteboard::generalPasteboard();
  NSPasteboard *drag = NSPasteboard::pasteboardWithUniqueName();
  // Both boards get the same content, since pasting reads the general one and the drop reads the
  // one in the dragging info.
  for (NSPasteboard *board : {general, drag}) {
    board->clearContents();
    source.fill(board, folder);
  }
  enum Route { kPasteAction, kCommandV, kDrop };
  // Three routes times four states make twelve runs for each source. Each run has its own view and
  // delegate, so the image starts out null and the count at 0.
  for (Route route : {kPasteAction, kCommandV, kDrop}) {
    for (const bool editable : {false, true}) {
      for (const bool enabled : {false, true}) {
        SCOPED_TRACE(std::string(source.name) + " route " + std::to_string(route) + (editable ? " editable" : "") +
                     (enabled ? " enabled" : ""));
        auto *view = new NSEditableImageView(NSMakeRect(0, 0, 48, 48));
        CountingDelegate delegate;
        view->setDelegate(&delegate);
        view->setEditable(editable);
        view->setEnabled(enabled);
        EXPECT_EQ(view->acceptsFirstResponder(), editable && enabled) << "the keyboard only while it can paste";
        const bool open = editable && enabled;
        NSDragOperation entered = NSDragOperationNone;
        bool dropped = false;
        // Begins after the view is set up, so the text holds just what the paste or drop printed.
        StdoutCapture out;
        // Called directly, with no menu in between that could disable the action, so the view
        // itself has to refuse when it is closed.
        if (route == kPasteAction) view->paste(nullptr);
        if (route == kCommandV) view->keyDown(Key("v", NSEventModifierFlagCommand));
        if (route == kDrop) {
          auto *info = new NSDraggingInfo(nullptr, NSZeroPoint, drag, NSDragOperationCopy, nullptr);
          entered = view->draggingEntered(info);
          // Carried out whatever draggingEntered answered, so the drop has to make its own check
          // of the state and the content.
          dropped = view->performDragOperation(info);
          info->release();
        }
        const std::string said = out.Text();
        if (route == kDrop) {
          EXPECT_EQ(entered, open && source.offered ? NSDragOperationCopy : NSDragOperationNone);
          EXPECT_EQ(dropped, open && source.taken);
        }
        EXPECT_EQ(view->image() != nullptr, open && source.taken);
        EXPECT_EQ(delegate.changes, open && source.taken ? 1 : 0);
        const bool warned = said.find("Warning: ") != std::string::npos;
        // A closed well ignores the content silently; the warning is for an open well that finds
        // nothing it can use.
        EXPECT_EQ(warned, open && !source.taken) << said;
        view->setDelegate(nullptr);
        view->release();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, EditableImageViewSources,
    ::testing::Values(
        Source{"png data", [](NSPasteboard *board, const std::string &) {
                 Declare(board, NSPasteboardTypePNG)->setDataForType(ImageData(), NSPasteboardTypePNG);
               }, true, true},
        Source{"image file", [](NSPasteboard *board, const std::string &folder) {
                 NSData *data = ImageData();
                 WriteBytes(folder + "/badge.png", data->bytes(), data->length());
                 Declare(board, NSPasteboardTypeFileURL)->setStringForType(NSURL::fileURLWithPath(S(folder + "/badge.png"))->absoluteString(),
                                         NSPasteboardTypeFileURL);
               }, true, true},
        Source{"text file", [](NSPasteboard *board, const std::string &folder) {
                 WriteBytes(folder + "/notes.txt", "notes", 5);
                 Declare(board, NSPasteboardTypeFileURL)->setStringForType(NSURL::fileURLWithPath(S(folder + "/notes.txt"))->absoluteString(),
                                         NSPasteboardTypeFileURL);
               }, false, false},
        Source{"broken image file", [](NSPasteboard *board, const std::string &folder) {
                 // The name promises an image and the 12 bytes are plain text, which separates
                 // judging by name from reading the data.
                 WriteBytes(folder + "/broken.png", "not an image", 12);
                 Declare(board, NSPasteboardTypeFileURL)->setStringForType(NSURL::fileURLWithPath(S(folder + "/broken.png"))->absoluteString(),
                                         NSPasteboardTypeFileURL);
               }, false, true},
        Source{"plain text", [](NSPasteboard *board, const std::string &) {
                 Declare(board, NSPasteboardTypeString)->setStringForType(S("a badge"), NSPasteboardTypeString);
               }, false, false}),
    [](const ::testing::TestParamInfo<Source> &info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so "png data" becomes
      // "png_data".
      for (char &c : name) if (c == ' ') c = '_';
      return name;
    });

TEST(NSEditableImageView, OtherKeysAndModifiersDoNotPaste) {
  NSAutoreleasePool pool;
  NSPasteboard *general = NSPasteboard::generalPasteboard();
  // A usable image lies ready, so a key that leaves the view empty was refused for the key and not
  // for the content.
  Declare(general, NSPasteboardTypePNG)->setDataForType(ImageData(), NSPasteboardTypePNG);
  auto *view = new NSEditableImageView(NSMakeRect(0, 0, 48, 48));
  view->setEditable(true);
  view->keyDown(Key("v", 0));
  view->keyDown(Key("v", NSEventModifierFlagCommand | NSEventModifierFlagShift));
  view->keyDown(Key("c", NSEventModifierFlagCommand));
  EXPECT_EQ(view->image(), nullptr);
  // Caps Lock changes the letter to a capital and sets a flag of its own, and neither may stop the
  // paste. Shift with Command is a different shortcut and was refused above.
  view->keyDown(Key("V", NSEventModifierFlagCommand | NSEventModifierFlagCapsLock));
  EXPECT_NE(view->image(), nullptr);
  view->release();
}

}  // namespace editableimageviewtest
