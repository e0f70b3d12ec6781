#include "UContextualHelpTag.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSPasteboardItem.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Application.h"
#include "CGUtilities.h"
#include "FileCreationUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "SCCanvas.h"
#include "SCTag.h"
#include "TPreferencesUnit.h"

namespace {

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
    const CGRect bounds = NSStringDrawing::boundingRectWithSizeOptionsAttributes(
        NSString::fromCF(text), CGSizeMake(GetMaximumWidth(), 2147483647), NSStringDrawingUsesLineFragmentOrigin,
        GetTextAttributes());
    return CGSizeMake(std::ceil(std::min(bounds.size.width, GetMaximumWidth())), std::ceil(bounds.size.height));
  }
};
TOBJECT_IMPLEMENT(THelpTextTag);

}  // namespace

TTextTag *TContextualHelpTag::tag_ = nullptr;

void TContextualHelpTag::Show(CFStringRef text, TSpriteLayerProtocol *layer) {
  TPreferenceHandler *prefs = TApplication::Prefs();
  if (!prefs || !prefs->GetBooleanValue("ShowContextualHelpTags")) return;
  Place(text, layer);
}

void TContextualHelpTag::ShowRefusal(CFStringRef text, TSpriteLayerProtocol *layer) { Place(text, layer); }

void TContextualHelpTag::Place(CFStringRef text, TSpriteLayerProtocol *layer) {
  if (!layer) return;
  if (!tag_) tag_ = TContextualTag::CreateFor<THelpTextTag>(nullptr, CGRectZero, layer);
  tag_->SetOpacity(0.5);
  tag_->SetFont(NSFont::boldSystemFontOfSize(11));
  tag_->SetText(text);
  if (tag_->GetLayer() != layer) tag_->SetLayer(layer);
  const CGPoint pointer = TSpriteCanvas::MouseLocation();
  tag_->AlignWithTarget(CGPointMake(pointer.x + 24, pointer.y));
}

void TContextualHelpTag::Hide() {
  if (!tag_) return;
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
      kind = KindName(item);
    }
  }
  if (files == 1) {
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
  subject = NSStringUtilities::stringByTruncatingCharacters(subject, 32);
  return NSString::stringWithFormat(operation == 1 ? "Copy %@ to %@" : "Move %@ to %@", subject, target);
}

NSString *contextualHelpRefusalForCopy(const NSPasteboard *board, const NSString *target) {
  NSString *copy = contextualHelpDescriptonForDragOperation(board, 1, target);
  // "Copy ..." as "copy ..." after "Cannot".
  return NSString::stringWithFormat("Cannot c%@: only moves are made here", copy->substringFromIndex(1));
}

}  // namespace NSContextualHelpTagPasteboard
