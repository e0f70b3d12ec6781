#pragma once

// Typed preferences under a key prefix (the handler's domain) in the
// application's Core Foundation preferences.

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>

#include "CGUtilities.h"
#include "ShortString.h"
#include "TObjectUnit.h"

class NSFont;
class TArchiver;
class TTypeArray;
class TTypeDictionary;

// Applied to raw data values: order 1 before storing, 2 after reading.
using TPreferenceByteSwapper = void (*)(const ShortString &key, int32_t order, void *data);

class TPreferenceHandler : public TObject {
  TOBJECT_CLASS(TPreferenceHandler, TObject)
 public:
  void Deallocate() override;

  // Writes; each counts one write for Synchronize.
  void SetTypeValue(const ShortString &key, CFPropertyListRef value);
  void SetBooleanValue(const ShortString &key, bool value);
  void SetIntegerValue(const ShortString &key, int32_t value);
  void SetFloatValue(const ShortString &key, float value);
  void SetStringValue(const ShortString &key, const ShortString &value);
  void SetFontValue(const ShortString &key, NSFont *font);
  void SetColorValue(const ShortString &key, const ATSURGBAlphaColor &color);
  // Byte-swaps the caller's buffer in place (order 1) before storing it.
  void SetDataValue(const ShortString &key, void *data, size_t length);
  // Appends to the stored array unless it holds an equal value already.
  void SetArrayValue(const ShortString &key, CFPropertyListRef value);
  void RemoveValue(const ShortString &key);
  bool ToggleBooleanValue(const ShortString &key);
  void ArchiveObject(const ShortString &key, TObject *object);

  // Reads. Missing values read as false, 0, empty or nil.
  CFPropertyListRef GetTypeValue(const ShortString &key);  // owned by the caller
  bool ContainsValue(const ShortString &key);
  bool GetBooleanValue(const ShortString &key);
  int32_t GetIntegerValue(const ShortString &key);
  float GetFloatValue(const ShortString &key);
  ShortString GetStringValue(const ShortString &key);
  NSFont *GetFontValue(const ShortString &key);
  ATSURGBAlphaColor GetColorValue(const ShortString &key);
  // The element (not retained), or nil when there is no array or the index
  // lies outside it.
  CFPropertyListRef GetArrayValue(const ShortString &key, CFIndex index);
  // Copies the stored bytes into destination when they fit in capacity (byte
  // swapped with order 2); false, copying nothing, when missing or too long.
  bool CopyDataValue(const ShortString &key, void *destination, size_t capacity);
  TTypeDictionary *CopyDictionary(const ShortString &key);
  TTypeArray *CopyArray(const ShortString &key);
  TArchiver *CopyArchive(const ShortString &key);
  TObject *AllocateFromArchive(const ShortString &key, void *parameters);
  void ShowValue(const ShortString &key);

  // Settings.
  void SetDomain(const ShortString &prefix);
  const ShortString63 &GetDomain() const { return domain_; }
  void SetApplicationID(CFStringRef identifier);
  CFStringRef GetApplicationID() const;
  void SetLocked(bool locked) { locked_ = locked; }
  bool IsLocked() const { return locked_; }
  void SetByteSwapperCallback(TPreferenceByteSwapper callback) { byteSwapper_ = callback; }
  void SwapBytes(const ShortString &key, int32_t order, void *data);
  void SwapTypeBytes(const ShortString &key, CFPropertyListRef value, int32_t order);
  // Flushes the preferences when something was written since the last call.
  void Synchronize();
  int32_t GetWriteCount() const { return writeCount_; }

 private:
  CFStringRef Key(const ShortString &key) const;
  void SwapValue(CFPropertyListRef value);

  ShortString63 domain_;
  int32_t writeCount_ = 0;
  TPreferenceByteSwapper byteSwapper_ = nullptr;
  bool locked_ = false;
  CFStringRef applicationID_ = nullptr;
};

namespace TPreferencesUnit {
// The key and order of the running SwapTypeBytes.
extern ShortString ByteSwapTypeKey;
extern int32_t ByteSwapOrder;
}  // namespace TPreferencesUnit
