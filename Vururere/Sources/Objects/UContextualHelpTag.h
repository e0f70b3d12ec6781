#pragma once

// The one help tag that follows the pointer while something is dragged over
// the desktop or one of its objects ("Copy "notes.txt" to desktop"), shown
// only when the preference "ShowContextualHelpTags" is on (a refusal always),
// and the words for
// what a drag's pasteboard holds.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObjCRuntime.h>

#include "ShortString.h"

class NSPasteboard;
class NSString;
class TSpriteLayerProtocol;
class TTextTag;

class TContextualHelpTag {
 public:
  // Shows the text in the layer beside the pointer (the tag is made on first
  // use and moved by every later call).
  static void Show(CFStringRef text, TSpriteLayerProtocol *layer);
  // The same for why a drag is refused: it shows whatever that preference says.
  static void ShowRefusal(CFStringRef text, TSpriteLayerProtocol *layer);
  // Why something the user did was not done (a paste refused, a save that
  // cannot be made): said on standard output, and shown in the tag beside
  // the pointer for the seconds given, unless a drag takes the tag before.
  static void TellRefusal(CFStringRef text, TSpriteLayerProtocol *layer, double seconds);
  // Takes the tag away; harmless without one.
  static void Hide();
  // The tag while it shows; nil otherwise.
  static TTextTag *Tag() { return tag_; }

 private:
  static void Place(CFStringRef text, TSpriteLayerProtocol *layer);
  static TTextTag *tag_;  // owned
};

namespace NSContextualHelpTagPasteboard {
// A short noun phrase for what the pasteboard holds: "file", "folder",
// "device", "3 documents", "image", "2 URL", "item".
ShortString contextualHelpContentDescription(const NSPasteboard *board);
// "Copy %@ to %@" for a copy (1), "Move %@ to %@" otherwise, with what is
// dragged (a single file by its quoted name), at most 32 characters of it.
NSString *contextualHelpDescriptonForDragOperation(const NSPasteboard *board, NSUInteger operation,
                                                   const NSString *target);
// "Cannot copy %@ to %@: only moves are made here", for a copy refused while
// disk operations are off.
NSString *contextualHelpRefusalForCopy(const NSPasteboard *board, const NSString *target);
}  // namespace NSContextualHelpTagPasteboard
