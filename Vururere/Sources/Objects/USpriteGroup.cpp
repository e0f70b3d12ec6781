/*
 * Keeps an ordered array of hidden sprites and draws them as one cached stack image. A reference
 * moves between three states: DecodeData leaves it in pendingReferences_, UnarchiveReferences
 * turns it into a member of sprites_ or an entry of awaited_, and EncodeData writes them back. The
 * UUID property on the sprite ties these together, so it has to outlast every step that still
 * needs the reference. Membership changes leave image_ as it is; a new picture takes a call to
 * Reload.
 */
#include <Foundation/Diagnostics.h>

#include "USpriteGroup.h"

#include <cstdio>

#include "CGUtilities.h"
#include "StackImageGenerator.h"
#include "TArchiverUnit.h"

TOBJECT_IMPLEMENT(TSpriteGroup);
TOBJECT_REGISTER(TSpriteGroup);

namespace {

constexpr const char *kUUIDProperty = "TSpriteGroup.uuid";

void WarnArchive(const char *what) {
  diagnostics::WarningFormat("a sprite group's archive holds %s; it is read as absent", what);
}

}  // namespace

// ---- Grouping operations of sprites ---------------------------------------------------------

void TSpriteGroupHelper::SetGrouped(TSprite *sprite, bool flag) {
  // An ungrouped sprite loses its UUID, so grouping it later gives it a new one. Whoever still
  // needs the old reference must take it before passing false.
  if (!sprite) return;
  if (flag) {
    UpdateUUID(sprite);
    sprite->SetVisible(false);
  } else {
    sprite->RemoveProperty(kUUIDProperty);
    sprite->SetOpacity(1.0);
    sprite->SetVisible(true);
  }
}

CFStringRef TSpriteGroupHelper::GetUUID(TSprite *sprite) {
  // A property of another type counts as no UUID, and UpdateUUID then replaces it with a fresh
  // string.
  CFTypeRef value = sprite ? sprite->GetTypeProperty(kUUIDProperty) : nullptr;
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? static_cast<CFStringRef>(value) : nullptr;
}

void TSpriteGroupHelper::UpdateUUID(TSprite *sprite) {
  // An existing UUID stays, because archived and awaited references match a sprite only by that
  // same text.
  if (!sprite || GetUUID(sprite)) return;
  CFUUIDRef uuid = CFUUIDCreate(nullptr);
  CFStringRef text = CFUUIDCreateString(nullptr, uuid);
  sprite->SetTypeProperty(kUUIDProperty, text);
  CFRelease(text);
  CFRelease(uuid);
}

// ---- Life cycle and archives ------------------------------------------------------------------

void TSpriteGroup::Initialize() {
  inherited::Initialize();
  // An array that is already there is kept with its members; only the style goes back to 0.
  if (!sprites_) sprites_ = TObjectArray::Create();
  style_ = 0;
}

void TSpriteGroup::Deallocate() {
  TObjectUnit::ReleaseObject(sprites_);
  if (image_) CGImageRelease(image_);
  image_ = nullptr;
  if (pendingReferences_) CFRelease(pendingReferences_);
  pendingReferences_ = nullptr;
  if (awaited_) CFRelease(awaited_);
  awaited_ = nullptr;
  inherited::Deallocate();
}

void TSpriteGroup::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (archiveReferences_) {
    // Unresolved references take precedence over the member list, so saving before
    // UnarchiveReferences has run does not lose them.
    if (pendingReferences_) {
      // Read back and never resolved: saved again as they were.
      archiver->SetValue("references", pendingReferences_);
    } else {
      CFMutableArrayRef references = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      // Members come first in group order, then the awaited ones: members A and B with C awaited
      // give A, B, C.
      for (CFIndex i = 0; i < GetSpriteCount(); ++i)
        if (CFStringRef uuid = TSpriteGroupHelper::GetUUID(GetSpriteAtIndex(i))) CFArrayAppendValue(references, uuid);
      // Read back, those not found are awaited again.
      if (awaited_) CFArrayAppendArray(references, awaited_, CFRangeMake(0, CFArrayGetCount(awaited_)));
      archiver->SetValue("references", references);
      CFRelease(references);
    }
    // The archiver may hold the other form from an earlier encoding; removing it keeps DecodeData
    // from reading both.
    archiver->Remove("sprites");
  } else {
    if (sprites_) sprites_->ArchiveObject(archiver, "sprites");
    archiver->Remove("references");
  }
}

void TSpriteGroup::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  if (archiver->ContainsKey("references")) {
    CFTypeRef value = archiver->GetValue("references");
    if (value && CFGetTypeID(value) == CFArrayGetTypeID()) {
      auto *array = static_cast<CFArrayRef>(value);
      CFMutableArrayRef references = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      bool foreign = false;
      // Entries that are not strings are dropped and the rest keep their order, so
      // UnarchiveReferences can cast each entry without checking.
      for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        CFTypeRef entry = CFArrayGetValueAtIndex(array, i);
        if (entry && CFGetTypeID(entry) == CFStringGetTypeID())
          CFArrayAppendValue(references, entry);
        else
          foreign = true;
      }
      if (foreign) WarnArchive("references that are no strings");
      if (pendingReferences_) CFRelease(pendingReferences_);
      pendingReferences_ = references;
      // Read from references, written as references again.
      archiveReferences_ = true;
    } else {
      WarnArchive("references that are no list");
    }
  }
  if (archiver->ContainsKey("sprites")) {
    // The decoded array is only a source: its sprites are copied into a new array, and it is
    // released at the end whether or not it was a list.
    TObject *decoded = TObjectUnit::AllocateFromArchive(archiver, "sprites", this);
    if (auto *array = dynamic_cast<TObjectArray *>(decoded)) {
      TObjectArray *sprites = TObjectArray::Create();
      for (CFIndex i = 0; i < array->Count(); ++i)
        if (auto *sprite = dynamic_cast<TSprite *>(array->GetObjectValue(i))) {
          // Members read back are hidden like added ones, and one without a UUID gets it here.
          TSpriteGroupHelper::SetGrouped(sprite, true);
          sprites->AppendValue(sprite);
        }
      // Skipped entries show up as a difference in count: five entries with one that is no sprite
      // leave four, and the warning is logged.
      if (sprites->Count() != array->Count()) WarnArchive("sprites that are no sprites");
      // The old array is replaced only once the new one is complete; when the value is no list,
      // the group keeps the array it had.
      TObjectUnit::ReleaseObject(sprites_);
      sprites_ = sprites;
    } else {
      WarnArchive("sprites that are no list");
    }
    if (decoded) decoded->Release();
  }
}

void TSpriteGroup::Show() {
  if (GetSpriteCount() > 0)
    sprites_->Show();
  else
    inherited::Show();
}

// ---- Members ----------------------------------------------------------------------------------

void TSpriteGroup::AddSprite(TSprite *sprite) {
  if (!sprite) return;
  // Grouping comes first because it makes sure the sprite has the UUID that StopAwaiting looks up
  // below.
  TSpriteGroupHelper::SetGrouped(sprite, true);
  sprites_->AppendValue(sprite);
  StopAwaiting(TSpriteGroupHelper::GetUUID(sprite));
}

void TSpriteGroup::LetGo(TSprite *sprite) {
  if (!sprite || !ContainsSprite(sprite)) return;
  // The reference has to be noted before RemoveSprite, which strips the UUID from the sprite.
  if (CFStringRef uuid = TSpriteGroupHelper::GetUUID(sprite)) Await(uuid);
  RemoveSprite(sprite);
}

bool TSpriteGroup::IsAwaiting(TSprite *sprite) const {
  CFStringRef uuid = TSpriteGroupHelper::GetUUID(sprite);
  return uuid && awaited_ && CFArrayContainsValue(awaited_, CFRangeMake(0, CFArrayGetCount(awaited_)), uuid);
}

void TSpriteGroup::Await(CFStringRef reference) {
  if (!reference) return;
  // Taking out an equal reference first keeps each one in the list once and makes it the newest.
  // It also frees a place: awaiting one of 100 held references again pushes out no other, while a
  // new one drops the oldest at index 0.
  StopAwaiting(reference);
  if (!awaited_) awaited_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (CFArrayGetCount(awaited_) >= kMostAwaited) CFArrayRemoveValueAtIndex(awaited_, 0);
  CFArrayAppendValue(awaited_, reference);
}

void TSpriteGroup::StopAwaiting(CFStringRef reference) {
  if (!reference || !awaited_) return;
  // The array compares strings by content, so another string object with the same text is found. A
  // missing one gives -1.
  const CFIndex at = CFArrayGetFirstIndexOfValue(awaited_, CFRangeMake(0, CFArrayGetCount(awaited_)), reference);
  if (at >= 0) CFArrayRemoveValueAtIndex(awaited_, at);
}

void TSpriteGroup::RemoveSprite(TSprite *sprite) {
  if (!sprite || !ContainsSprite(sprite)) return;
  // The sprite is changed while the array still holds it, since removal may give up the last
  // reference to it.
  TSpriteGroupHelper::SetGrouped(sprite, false);
  sprites_->RemoveValue(sprite);
}

bool TSpriteGroup::ContainsSprite(TSprite *sprite) const { return sprites_ && sprites_->ContainsValue(sprite); }

TSprite *TSpriteGroup::GetSpriteAtIndex(CFIndex index) const {
  if (!sprites_ || index < 0 || index >= sprites_->Count()) return nullptr;
  return static_cast<TSprite *>(sprites_->GetObjectValue(index));
}

void TSpriteGroup::Ungroup() {
  // The awaited references go too, unlike in RemoveSprite, so no sprite rejoins a group that was
  // dissolved.
  for (CFIndex i = 0; i < GetSpriteCount(); ++i) TSpriteGroupHelper::SetGrouped(GetSpriteAtIndex(i), false);
  sprites_->RemoveAllValues();
  if (awaited_) CFRelease(awaited_);
  awaited_ = nullptr;
}

void TSpriteGroup::RemoveAll() {
  // The array keeps the sprites alive while they leave their canvas.
  TObjectArray *sprites = TObjectArray::Create(sprites_);
  // Ungroup empties sprites_, which is why the loop below walks the copy.
  Ungroup();
  for (CFIndex i = 0; i < sprites->Count(); ++i) static_cast<TSprite *>(sprites->GetObjectValue(i))->Remove();
  sprites->Release();
}

// ---- Image ------------------------------------------------------------------------------------

void TSpriteGroup::Reload() {
  // An empty group ends with no image, and Draw then paints nothing.
  if (image_) CGImageRelease(image_);
  image_ = nullptr;
  if (GetSpriteCount() > 0)
    image_ = StackImageGenerator::CompositeStackImageFromItems(style_, GetImageSize(), sprites_, true,
                                                               DrawGroupSpriteImage, this);
}

void TSpriteGroup::Draw(CGContextRef context, CGRect rect, bool flipped) {
  // The image is composed on the first draw and reused until Reload is called.
  if (!image_) Reload();
  if (!image_ || !context) return;
  if (flipped)
    CGUtilities::CGContextDrawFlippedImage(context, rect, image_);
  else
    CGContextDrawImage(context, rect, image_);
}

CGImageRef TSpriteGroup::GroupImageForSprite(TSprite *sprite, bool plain) {
  if (!sprite) return nullptr;
  // The delegate asked here is the sprite itself, not the group's object delegate.
  if (auto *delegate = dynamic_cast<ISpriteGroupImageDelegate *>(sprite))
    return delegate->GetSpriteGroupImage(this, plain);
  return sprite->GetImage();
}

void TSpriteGroup::UnarchiveReferences(void *context) {
  if (!pendingReferences_) return;
  CFArrayRef references = pendingReferences_;
  // The field is cleared before the delegate is called, so a nested call returns at once and an
  // encoding made meanwhile lists members and awaited references. With A, B and C pending and B
  // not found, A and C join, B is awaited, and the next archive reads A, C, B.
  pendingReferences_ = nullptr;
  if (auto *delegate = dynamic_cast<ISpriteGroupReferenceDelegate *>(ObjectDelegate()))
    for (CFIndex i = 0; i < CFArrayGetCount(references); ++i) {
      auto uuid = static_cast<CFStringRef>(CFArrayGetValueAtIndex(references, i));
      if (TSprite *sprite = delegate->FindSpriteWithReference(this, context, uuid))
        AddSprite(sprite);
      else
        Await(uuid);
    }
  CFRelease(references);
}

bool TSpriteGroup::CompareSpriteWithUUID(TSprite *sprite, CFStringRef uuid) {
  CFStringRef own = TSpriteGroupHelper::GetUUID(sprite);
  return own && uuid && CFStringCompare(own, uuid, 0) == kCFCompareEqualTo;
}

void DrawGroupSpriteImage(CGContextRef context, CGRect rect, void *sprite, void *group) {
  // The void pointers must be exactly what Reload hands the compositor: items of sprites_ and the
  // group itself. A sprite without an image leaves its place blank.
  auto *owner = static_cast<TSpriteGroup *>(group);
  if (CGImageRef image = owner->GroupImageForSprite(static_cast<TSprite *>(sprite), true))
    CGContextDrawImage(context, rect, image);
}
