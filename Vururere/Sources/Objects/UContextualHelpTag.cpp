/*
 * Shows a single shared text tag near the mouse pointer and words what it says about a drag. Show
 * and ShowRefusal meet in Place, which makes the tag when none exists, sets its text and look,
 * measures it and moves it to a spot clear of the shown sprites where there is one. TellRefusal
 * adds a printed line and a delayed removal. Hide ends the tag, so the next call makes a new one.
 * The pasteboard functions turn dragged items into a noun phrase and build the sentences on it.
 */
#include "UContextualHelpTag.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <CoreFoundation/CFStringStd.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Application.h"
#include "CGUtilities.h"
#include "FileCreationUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCLayer.h"
#include "SCTag.h"
#include "TPreferencesUnit.h"

namespace {

// How far beside the pointer the tag shows, and the steps in which a clear
// place is looked for above and below it.
constexpr CGFloat kPointerGap = 24;
constexpr CGFloat kRowStep = 4;

// The help tag's text whole, in as many lines of the tag's width as it
// takes: a sentence that says why a drop or a paste was refused says
// nothing once it is cut short.
class THelpTextTag : public TTextTag {
  TOBJECT_CLASS(THelpTextTag, TTextTag)
 public:
  CGSize GetContentSize() override {
    const CGSize text = TextSize();
    return AdjustContentSize(CGSizeMake(text.width + 22, text.height + 6));
  }
  void HandleDraw(CGContextRef context) override {
    TContextualArrowTag::HandleDraw(context);
    // Laid out at the width it was measured at, its lines centred in the tag.
    const CGRect background = GetBackgroundFrame();
    // The rectangle takes the full maximum width even for a short text, so lines break where
    // TextSize broke them. With the background's middle at 100 and a maximum of 240 it runs from
    // -20 to 220.
    CGRect rect = CGRectMake(CGRectGetMidX(background) - GetMaximumWidth() / 2, 0, GetMaximumWidth(),
                             TextSize().height);
    HandleDrawText(context, CGUtilities::CGRectCenterY(rect, background));
  }
  void HandleDrawText(CGContextRef context, CGRect rect) override {
    CFStringRef text = GetText();
    if (!text) return;
    CGUtilities::NSGraphicsContextOpenCGContext(context);
    // Fully shown, the text is opaque over the half-transparent background.
    if (GetOpacity() == GetMaximumOpacity()) CGContextSetAlpha(context, 1);
    NSMutableDictionary *attributes = NSMutableDictionary::dictionaryWithDictionary(GetTextAttributes());
    attributes->setObjectForKey(GetColor(), NSForegroundColorAttributeName);
    NSStringDrawing::drawInRectWithAttributes(NSString::fromCF(text), rect, attributes);
    CGUtilities::NSGraphicsContextCloseCGContext(context);
  }

 private:
  // The text's lines at most the tag's width wide.
  CGSize TextSize() {
    CFStringRef text = GetText();
    if (!text) return CGSizeZero;
    // The huge height leaves only the width as a limit, and the line fragment option makes the
    // measuring wrap the text over several lines instead of treating it as one.
    const CGRect bounds = NSStringDrawing::boundingRectWithSizeOptionsAttributes(
        NSString::fromCF(text), CGSizeMake(GetMaximumWidth(), 2147483647), NSStringDrawingUsesLineFragmentOrigin,
        GetTextAttributes());
    // Rounded up, since a size cut down could lose part of the last line: 80.3 by 27.5 becomes 81
    // by 28.
    return CGSizeMake(std::ceil(std::min(bounds.size.width, GetMaximumWidth())), std::ceil(bounds.size.height));
  }
};
TOBJECT_IMPLEMENT(THelpTextTag);

}  // namespace

TTextTag *TContextualHelpTag::tag_ = nullptr;

namespace {

// The frames of what the canvas shows in its layers but the tag's own.
std::vector<CGRect> ShownFrames(TSpriteCanvas *canvas, TSpriteLayerProtocol *own) {
  std::vector<CGRect> frames;
  TArray *layers = canvas->GetLayers();
  for (CFIndex i = 0; layers && i < layers->Count(); ++i) {
    auto *layer = dynamic_cast<TSpriteLayer *>(static_cast<TObject *>(const_cast<void *>(layers->GetValue(i))));
    // Leaving out the whole layer keeps the tag from blocking the place it already has; other
    // sprites in that layer do not count either.
    if (!layer || layer == own) continue;
    for (CFIndex j = 0; j < layer->GetSpriteCount(); ++j)
      if (TSprite *sprite = layer->GetSpriteAtIndex(j); sprite && sprite->IsVisible() && sprite->GetOpacity() > 0)
        frames.push_back(sprite->ConvertRectToCanvas(sprite->GetBounds()));
  }
  return frames;
}

// Where a tag of the size shows near the pointer over none of the objects
// shown (a tag over their titles hides what it speaks of): beside the
// pointer when that is clear, else the clear place nearest to it, row by
// row, in the part of the canvas in sight. Beside the pointer when none is.
CGPoint ClearPlace(TSpriteCanvas *canvas, TSpriteLayerProtocol *own, CGPoint pointer, CGSize size) {
  // Only the fallback uses this point whole. For a pointer at (500, 300) it is (524, 300), while a
  // tag 20 high is first tried at (524, 290), centred on the pointer's height.
  const CGPoint beside = CGPointMake(pointer.x + kPointerGap, pointer.y);
  if (!canvas) return beside;
  const CGRect sight = canvas->GetVisibleRect();
  const std::vector<CGRect> frames = ShownFrames(canvas, own);
  auto clear = [&](CGPoint origin) {
    const CGRect frame = CGRect{origin, size};
    if (!CGRectContainsRect(sight, frame)) return false;
    return std::none_of(frames.begin(), frames.end(), [&](CGRect shown) { return CGRectIntersectsRect(shown, frame); });
  };
  // In order of preference within a row. For a pointer at 500, a tag 120 wide and a sight from 0
  // to 1000 these are 524, 356, 440, 24 and 856.
  const CGFloat lefts[] = {beside.x, pointer.x - kPointerGap - size.width, pointer.x - size.width / 2,
                           CGRectGetMinX(sight) + kPointerGap, CGRectGetMaxX(sight) - kPointerGap - size.width};
  // Rows go outwards from the pointer, so the nearest row wins even when only its far columns are
  // clear. With the first row at 290 the next ones are 294, 286, 298 and 282.
  for (CGFloat step = 0; step < sight.size.height; step += kRowStep)
    for (CGFloat y : {pointer.y - size.height / 2 + step, pointer.y - size.height / 2 - step})
      for (CGFloat x : lefts)
        if (clear(CGPointMake(x, y))) return CGPointMake(x, y);
  return beside;
}

}  // namespace

void TContextualHelpTag::Show(CFStringRef text, TSpriteLayerProtocol *layer) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  // The early return leaves a tag that already shows as it is.
  if (!prefs || !prefs->GetBooleanValue("ShowContextualHelpTags")) return;
  Place(text, layer);
}

void TContextualHelpTag::ShowRefusal(CFStringRef text, TSpriteLayerProtocol *layer) { Place(text, layer); }

void TContextualHelpTag::TellRefusal(CFStringRef text, TSpriteLayerProtocol *layer, double seconds) {
  // Kept as a string of its own because the delayed check runs after this call, when the caller's
  // text may be gone.
  const std::string shown = CFStringToStdString(text);
  diagnostics::Output(shown);
  Hide();
  ShowRefusal(text, layer);
  NSPerformAfterDelay(
      [shown] {
        // The text tells whether the tag is still this refusal's: if a drag has put other words in
        // it meanwhile, it stays.
        if (tag_ && tag_->GetText() && CFStringToStdString(tag_->GetText()) == shown) Hide();
      },
      seconds);
}

void TContextualHelpTag::Place(CFStringRef text, TSpriteLayerProtocol *layer) {
  if (!layer) return;
  if (!tag_) tag_ = TContextualTag::CreateFor<THelpTextTag>(nullptr, CGRectZero, layer);
  tag_->SetOpacity(0.5);
  tag_->SetFont(NSFont::boldSystemFontOfSize(11));
  // Set before the measuring below, as GetContentSize measures the text the tag holds at that
  // time.
  tag_->SetText(text);
  if (tag_->GetLayer() != layer) tag_->SetLayer(layer);
  const CGPoint pointer = TSpriteCanvas::MouseLocation();
  auto *canvas = dynamic_cast<TSpriteCanvas *>(layer->GetCanvas());
  tag_->AlignWithTarget(ClearPlace(canvas, layer, pointer, tag_->GetContentSize()));
}

void TContextualHelpTag::Hide() {
  if (!tag_) return;
  // The shared pointer is emptied before Remove, so that anything run by the removal already finds
  // no tag and cannot release it twice.
  TTextTag *tag = tag_;
  tag_ = nullptr;
  tag->Remove();
  tag->Release();
}

namespace NSContextualHelpTagPasteboard {

namespace {

NSString *FilePath(NSPasteboardItem *item) {
  NSString *text = item->stringForType(NSPasteboardTypeFileURL);
  NSURL *url = text ? NSURL::URLWithString(text) : nullptr;
  return url && url->isFileURL() ? url->path() : nullptr;
}

const char *KindName(NSPasteboardItem *item) {
  NSDictionary *attributes = FileCreationUtilities::FileCreationAttributesForPasteboardItem(item);
  NSObject *value = attributes ? attributes->objectForKey(FileCreationUtilities::KFILECREATIONKEYTYPE) : nullptr;
  // Missing attributes, a missing key and a value that is no number all come out as 0.
  const int type = value && value->isKindOfClass<NSNumber>() ? static_cast<NSNumber *>(value)->intValue() : 0;
  switch (type) {
    case FileCreationUtilities::kFileCreationText: return "text clipping";
    case FileCreationUtilities::kFileCreationImage: return "image";
    case FileCreationUtilities::kFileCreationWebAddress: return "URL";
    case FileCreationUtilities::kFileCreationMailMessage: return "email";
    case FileCreationUtilities::kFileCreationCalendarEvent: return "calendar event";
    case FileCreationUtilities::kFileCreationContactCard: return "contact";
    default: return "item";
  }
}

}  // namespace

ShortString contextualHelpContentDescription(const NSPasteboard *board) {
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  const NSUInteger count = items ? items->count() : 0;
  NSUInteger files = 0;
  NSString *onlyFile = nullptr;
  std::string kind = "item";
  for (NSUInteger i = 0; i < count; ++i) {
    auto *item = static_cast<NSPasteboardItem *>(items->objectAtIndex(i));
    if (NSString *path = FilePath(item)) {
      ++files;
      onlyFile = path;
    } else {
      // The last item that is no file names the kind, so two images followed by a web address give
      // "3 URL".
      kind = KindName(item);
    }
  }
  // One file decides the phrase whatever else is there, and two or more count only the files:
  // three files and an image are "3 documents". An empty or null board falls through to "item".
  if (files == 1) {
    // Tested before the folder, because a mounted volume's path is a directory too.
    if (NSStringPathUtilities::isMountedRemovableMedia(onlyFile)) return ShortString("device");
    return ShortString(NSStringFileObjectUtilities::isFolder(onlyFile) ? "folder" : "file");
  }
  if (files > 1) return ShortString((std::to_string(files) + " documents").c_str());
  if (count > 1) return ShortString((std::to_string(count) + " " + kind).c_str());
  return ShortString(kind.c_str());
}

NSString *contextualHelpDescriptonForDragOperation(const NSPasteboard *board, NSUInteger operation,
                                                   const NSString *target) {
  const NSString *subject = NSString::stringWithUTF8String(contextualHelpContentDescription(board).str().c_str());
  NSArray *items = board ? board->pasteboardItems() : nullptr;
  if (items && items->count() == 1)
    if (NSString *path = FilePath(static_cast<NSPasteboardItem *>(items->objectAtIndex(0))))
      subject = NSString::stringWithFormat("\"%@\"", path->lastPathComponent());
  // The quotation marks are already part of the subject and count towards the 32 characters; the
  // target is not shortened here.
  subject = NSStringUtilities::stringByTruncatingCharacters(subject, 32);
  return NSString::stringWithFormat(operation == 1 ? "Copy %@ to %@" : "Move %@ to %@", subject, target);
}

NSString *contextualHelpRefusalForCopy(const NSPasteboard *board, const NSString *target) {
  // Operation 1 makes the sentence begin with "Copy", whose first letter is cut below and given
  // back in lower case. A new wording there needs a change here.
  NSString *copy = contextualHelpDescriptonForDragOperation(board, 1, target);
  // "Copy ..." as "copy ..." after "Cannot".
  return NSString::stringWithFormat("Cannot c%@: only moves are made here", copy->substringFromIndex(1));
}

}  // namespace NSContextualHelpTagPasteboard
