#pragma once

// A file opened as a resource file: typed values stored as resources, either
// by four-character type and 16-bit id or by name under four fixed types.
// The object does not close the file by itself: call Close before releasing.

#include <Carbon/Files.h>
#include <Carbon/Resources.h>

#include <cstddef>
#include <cstdint>

#include "ShortString.h"
#include "TObjectUnit.h"

class TBinaryResource : public TObject {
  TOBJECT_CLASS(TBinaryResource, TObject)
 public:
  // Types of the named values.
  static constexpr ResType kBooleanType = FOUR_CHAR_CODE("PBOL");
  static constexpr ResType kStringType = FOUR_CHAR_CODE("PSTR");
  static constexpr ResType kIntegerType = FOUR_CHAR_CODE("PINT");
  static constexpr ResType kDataType = FOUR_CHAR_CODE("PDTA");

  // Opens the file and reports the result in error; the object comes back
  // whatever the result, to be released by the caller in both cases.
  static TBinaryResource *Create(const FSRef &file, OSErr &error);

  virtual void Synchronize();
  virtual OSErr Open(const FSRef &file);
  virtual void Close();
  virtual void Update();
  virtual bool ContainsValue(const ShortString &name, ResType type);

  // Named values.
  virtual void SetStringValue(const ShortString &name, const ShortString &value);
  virtual void SetIntegerValue(const ShortString &name, int32_t value);
  virtual void SetBooleanValue(const ShortString &name, bool value);
  virtual void SetDataValue(const ShortString &name, const void *data, size_t size);
  virtual ShortString GetStringValue(const ShortString &name);
  virtual int32_t GetIntegerValue(const ShortString &name);
  virtual bool GetBooleanValue(const ShortString &name);
  virtual void GetDataValue(const ShortString &name, void *buffer, size_t size);
  // A Memory Manager block owned by the caller (DisposePtr), or nil.
  virtual Ptr CopyDataValue(const ShortString &name);

  // Values by type and id.
  virtual void SetStringValue(ResType type, ResID id, const ShortString &value);
  // Mac Roman bytes, except UTF-8 for the type 'utf8'; nothing when the
  // string has no representation in that encoding.
  virtual void SetStringValue(ResType type, ResID id, CFStringRef value);
  virtual void SetIntegerValue(ResType type, ResID id, int32_t value);
  virtual void SetBooleanValue(ResType type, ResID id, bool value);
  virtual void SetDataValue(ResType type, ResID id, const void *data, size_t size);
  virtual void SetDataValue(ResType type, ResID id, CFDataRef data);
  virtual ShortString GetStringValue(ResType type, ResID id);
  virtual int32_t GetIntegerValue(ResType type, ResID id);
  virtual bool GetBooleanValue(ResType type, ResID id);
  virtual void GetDataValue(ResType type, ResID id, void *buffer, size_t size);

  // Low-level operations on the current resource file.
  virtual OSErr Write(const void *data, size_t size, ResType type, ResID id, const ShortString &name);
  virtual Ptr CopyIndexed(ResType type, ResID id);
  virtual Ptr CopyNamed(ResType type, const ShortString &name);
  // Copies at most size bytes (the whole resource for size 0) into buffer.
  virtual OSErr GetIndexed(ResType type, ResID id, size_t size, void *buffer, long &actualSize);
  virtual OSErr GetNamed(ResType type, const ShortString &name, size_t size, void *buffer, long &actualSize);
  virtual OSErr RemoveNamed(ResType type, const ShortString &name);
  virtual OSErr Remove(ResType type, ResID id);
  virtual OSErr RemoveAll(ResType type);

  ResFileRefNum GetResourceFile() const { return resourceFile_; }
  const FSSpec &GetSpec() const { return spec_; }
  // The result of the last typed read or write.
  OSErr GetError() const { return error_; }

 private:
  Handle Find(ResType type, ResID id, const ShortString &name);
  OSErr Read(Handle resource, size_t size, void *buffer, long &actualSize);
  Ptr CopyHandle(Handle resource);
  OSErr Remove(Handle resource);

  FSRef file_{};
  FSSpec spec_{};
  ResFileRefNum resourceFile_ = 0;
  ResFileRefNum previousResourceFile_ = 0;
  bool foundOpen_ = false;
  OSErr error_ = noErr;
};
