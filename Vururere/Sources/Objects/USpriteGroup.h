#pragma once

// A set of sprites shown as one composed stack image. Every grouped sprite
// stays on its canvas, hidden, and its owner draws the group's image. A group
// is archived with its sprites, or, when they are archived elsewhere in the
// same document, with references to them: the UUID string each grouped
// sprite carries under the object property "TSpriteGroup.uuid".

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "SCSprite.h"
#include "TArrayUnit.h"

class TSpriteGroup;

// Finds a grouped sprite again by its reference when a group is read back.
class ISpriteGroupReferenceDelegate {
 public:
  virtual ~ISpriteGroupReferenceDelegate() = default;
  virtual TSprite *FindSpriteWithReference(TSpriteGroup *group, void *context, CFStringRef reference) = 0;
};

// The image a sprite wants to show inside group images; autoreleased.
class ISpriteGroupImageDelegate {
 public:
  virtual ~ISpriteGroupImageDelegate() = default;
  virtual CGImageRef GetSpriteGroupImage(TSpriteGroup *group, bool plain) = 0;
};

class TSpriteGroup : public TObject {
  TOBJECT_CLASS(TSpriteGroup, TObject)
 public:
  // ---- Added, in this order ----
  virtual CGSize GetImageSize() { return CGSizeMake(128, 128); }
  // The most items a stack image shows.
  virtual int32_t GetImageCount() { return 9; }

  void Initialize() override;
  void Deallocate() override;
  // "references" (UUIDs in group order) with archive references on,
  // "sprites" (the sprites themselves) with it off; never both.
  void EncodeData(TArchiver *archiver) override;
  // Values of the wrong type read as absent: only strings are taken from
  // "references", only sprites from "sprites".
  void DecodeData(TArchiver *archiver) override;
  void Show() override;

  void SetStyle(int32_t style) { style_ = style; }
  int32_t GetStyle() const { return style_; }
  void SetArchiveReferences(bool flag) { archiveReferences_ = flag; }
  bool IsArchivingReferences() const { return archiveReferences_; }

  // A sprite whose reference the group awaits joins it again here.
  void AddSprite(TSprite *sprite);
  void RemoveSprite(TSprite *sprite);
  // The sprite leaves the group for now (its file left the folder, to the
  // trash say): the group keeps its reference, archives it with the
  // others, and takes the sprite back should one with it show again.
  void LetGo(TSprite *sprite);
  // Whether the sprite carries a reference the group awaits.
  bool IsAwaiting(TSprite *sprite) const;
  // The references awaited, oldest first; nil when none.
  CFArrayRef GetAwaitedReferences() const { return awaited_; }
  // The most references a group awaits: the oldest goes beyond it.
  static constexpr CFIndex kMostAwaited = 100;
  bool ContainsSprite(TSprite *sprite) const;
  CFIndex GetSpriteCount() const { return sprites_ ? sprites_->Count() : 0; }
  // The array itself, not retained.
  TObjectArray *GetSprites() const { return sprites_; }
  TSprite *GetSpriteAtIndex(CFIndex index) const;
  // Every sprite shows again and the group is empty; it awaits none.
  void Ungroup();
  // As Ungroup, and every sprite also leaves its canvas.
  void RemoveAll();

  // The cached image, not retained; nil until composed or when empty.
  CGImageRef GetImage() const { return image_; }
  void Reload();
  void Draw(CGContextRef context, CGRect rect, bool flipped);
  // What the sprite contributes: its delegate's image when it has one, else
  // its own image. Plain asks for the bare icon. Not retained.
  CGImageRef GroupImageForSprite(TSprite *sprite, bool plain);

  // The references read from an archive and not yet resolved; nil when none.
  CFArrayRef GetPendingReferences() const { return pendingReferences_; }
  // Asks the object delegate for every pending reference in order; those
  // found join the group, the group awaits the others (see LetGo). The
  // pending references are gone afterwards, delegate or not.
  void UnarchiveReferences(void *context);
  static bool CompareSpriteWithUUID(TSprite *sprite, CFStringRef uuid);

 private:
  TObjectArray *sprites_ = nullptr;  // owned
  CGImageRef image_ = nullptr;       // owned
  bool archiveReferences_ = false;
  CFArrayRef pendingReferences_ = nullptr;  // owned
  CFMutableArrayRef awaited_ = nullptr;     // owned; nil when none
  void Await(CFStringRef reference);
  void StopAwaiting(CFStringRef reference);
  int32_t style_ = 0;
};

// The grouping operations of every sprite.
namespace TSpriteGroupHelper {
// Grouped: the sprite gets a UUID when it has none and hides. Not grouped:
// it forgets its UUID and shows at full opacity.
void SetGrouped(TSprite *sprite, bool flag);
// The sprite's "TSpriteGroup.uuid" property, not retained; nil when none.
CFStringRef GetUUID(TSprite *sprite);
void UpdateUUID(TSprite *sprite);
}  // namespace TSpriteGroupHelper

// The compositor's drawing callback: the sprite (item) of the group (user
// context) drawn plain into the rect.
void DrawGroupSpriteImage(CGContextRef context, CGRect rect, void *sprite, void *group);
