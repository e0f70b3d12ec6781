#pragma once

// The base class of the object framework: manual retain counts with deferred
// release, named properties, methods registered by name, a delegate, copying,
// archive hooks and the class registry.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ShortString.h"
#include "TMethod.h"

class TObject;
class TArchiver;
struct FSRef;
class NSObjectWrapper;

// One initialization parameter handed to a class allocated by name.
struct ParameterType {
  int32_t integer = 0;
  ShortString string;
  void *pointer = nullptr;
  bool boolean = false;
};
using ParameterArray = std::vector<ParameterType>;

// The class of a TObject: its name, its parent and a factory that makes a
// zero-filled instance. Virtual constructors (Create, Allocate, Instance) go
// through it, so a class found by name can be instantiated.
class TObjectClass {
 public:
  using Factory = TObject *(*)();

  TObjectClass(const char *name, const TObjectClass *parent, Factory factory)
      : name_(name), parent_(parent), factory_(factory) {}
  TObjectClass(const TObjectClass &) = delete;
  TObjectClass &operator=(const TObjectClass &) = delete;

  const char *Name() const { return name_; }
  ShortString ClassName() const { return ShortString(name_); }
  const TObjectClass *Parent() const { return parent_; }
  bool InheritsFrom(const TObjectClass &other) const;

  // A new instance with retain count 1, not initialized.
  TObject *Allocate() const;
  // A new initialized instance, owned by the caller.
  TObject *Create() const;
  // A new initialized instance, autoreleased.
  TObject *Instance() const;

 private:
  const char *name_;
  const TObjectClass *parent_;
  Factory factory_;
};

// Declares the class machinery of a TObject descendant inside its body:
// its metaclass, `inherited`, and the typed constructors Create, Allocate and
// Instance. Pair it with TOBJECT_IMPLEMENT in the source file.
#define TOBJECT_CLASS(Self, Parent)                                                    \
 public:                                                                               \
  using inherited = Parent;                                                            \
  static const TObjectClass &StaticClass();                                            \
  const TObjectClass &GetClass() const override { return StaticClass(); }              \
  static Self *Create() { return TObject::CreateInstance<Self>(); }                   \
  static Self *Allocate() { return TObject::AllocateInstance<Self>(); }               \
  static Self *Instance() { return TObject::InstanceOf<Self>(); }                     \
                                                                                       \
 private:

#define TOBJECT_IMPLEMENT(Self)                                                        \
  const TObjectClass &Self::StaticClass() {                                            \
    static const TObjectClass metaclass(#Self, &inherited::StaticClass(),              \
                                        []() -> TObject * { return new Self(); });     \
    return metaclass;                                                                  \
  }

// For abstract classes that are never instantiated through their metaclass.
#define TOBJECT_IMPLEMENT_ABSTRACT(Self)                                               \
  const TObjectClass &Self::StaticClass() {                                            \
    static const TObjectClass metaclass(#Self, &inherited::StaticClass(), nullptr);    \
    return metaclass;                                                                  \
  }

// Registers a class with the class registry when the program starts.
#define TOBJECT_REGISTER(Self)                                                         \
  static const bool Self##Registered = (TObjectUnit::RegisterClass(Self::StaticClass()), true)

// The twelve property operations, as an interface.
class IObjectProperties {
 public:
  virtual ~IObjectProperties() = default;
  virtual void SetTypeProperty(const ShortString &key, CFTypeRef value) = 0;
  virtual void SetIntegerProperty(const ShortString &key, int32_t value) = 0;
  virtual void SetStringProperty(const ShortString &key, const ShortString &value) = 0;
  virtual void SetBooleanProperty(const ShortString &key, bool value) = 0;
  virtual void SetDataProperty(const ShortString &key, size_t length, const void *bytes) = 0;
  virtual CFTypeRef GetTypeProperty(const ShortString &key) = 0;
  virtual bool GetBooleanProperty(const ShortString &key) = 0;
  virtual ShortString GetStringProperty(const ShortString &key) = 0;
  virtual int32_t GetIntegerProperty(const ShortString &key) = 0;
  virtual bool GetDataProperty(const ShortString &key, void *buffer, size_t capacity) = 0;
  virtual void RemoveProperty(const ShortString &key) = 0;
  virtual bool ContainsProperty(const ShortString &key) = 0;
};

// A shared cell that points at a live object and is cleared when it dies; the
// storage behind weak references.
struct TWeakCell {
  std::atomic<TObject *> object{nullptr};
};

// A reference that does not own its object and reads nil once the object is gone.
template <class T>
class TWeak {
 public:
  TWeak() = default;
  TWeak(T *object) { *this = object; }
  TWeak &operator=(T *object);
  T *Get() const {
    return cell_ ? static_cast<T *>(cell_->object.load(std::memory_order_acquire)) : nullptr;
  }
  explicit operator bool() const { return Get() != nullptr; }
  T *operator->() const { return Get(); }

 private:
  std::shared_ptr<TWeakCell> cell_;
};

namespace TObjectUnit {
void DrainAutoreleaseTable();
}

class TObject : public IObjectProperties {
 public:
  static const TObjectClass &StaticClass();
  virtual const TObjectClass &GetClass() const { return StaticClass(); }
  using inherited = TObject;

  // Virtual constructors, called on a class.
  static TObject *Create() { return CreateInstance<TObject>(); }
  static TObject *Allocate() { return AllocateInstance<TObject>(); }
  static TObject *Instance() { return InstanceOf<TObject>(); }

  template <class T>
  static T *CreateInstance() {
    T *object = new T();
    object->Initialize();
    return object;
  }
  template <class T>
  static T *AllocateInstance() {
    T *object = new T();
    object->DidAllocate();
    return object;
  }
  template <class T>
  static T *InstanceOf() {
    T *object = CreateInstance<T>();
    object->Autorelease();
    return object;
  }

  // Lifetime.
  virtual bool AllowArchiving() { return true; }
  virtual TObject *Retain();
  virtual TObject *Autorelease();
  virtual void Release();
  int32_t GetRetainCount() const { return retainCount_.load(std::memory_order_relaxed); }
  void SetRetainCount(int64_t count) { retainCount_.store(static_cast<int32_t>(count)); }
  bool IsAutoreleasing() const { return autoreleaseEntries_.load() > 0; }
  TObject *CacheObject(TObject *object);

  // Initialization, copying and archiving hooks.
  virtual void Initialize();
  void RequestInitialization();
  virtual void Deallocate();
  virtual void CopyInstanceVariables(TObject *source);
  virtual void InitializeParameter(int index, const ParameterType &parameter);
  virtual void EncodeData(TArchiver *archiver);
  virtual void DecodeData(TArchiver *archiver);
  void DecodeAndInitializeFromArchive(TArchiver *archiver, void *parameters);
  // A new archiver filled by EncodeData, owned by the caller (TArchiver::Release).
  TArchiver *CopyArchive();
  // Stores this object's archive under the key / appends it to "system.objects",
  // unless AllowArchiving answers False.
  void ArchiveObject(TArchiver *archiver, const ShortString &key);
  void ArchiveObject(TArchiver *archiver);
  // XML property-list data of CopyArchive, autoreleased.
  CFDataRef GetArchivedData();
  bool DidInitializeFromArchive() const { return fromArchive_; }
  bool DidInitializeFromCopying() const { return fromCopy_; }
  void *GetInitializationParameters() const { return initializationParameters_; }
  void *GetCopyParameters() const { return copyParameters_; }
  void SetCopyParameters(void *parameters) { copyParameters_ = parameters; }

  TObject *Copy(void *parameters);
  TObject *Copy() { return Copy(nullptr); }
  TObject *CopyOfClass(const TObjectClass &cls);

  // Properties.
  void SetTypeProperty(const ShortString &key, CFTypeRef value) override;
  void SetIntegerProperty(const ShortString &key, int32_t value) override;
  void SetStringProperty(const ShortString &key, const ShortString &value) override;
  void SetBooleanProperty(const ShortString &key, bool value) override;
  void SetDataProperty(const ShortString &key, size_t length, const void *bytes) override;
  CFTypeRef GetTypeProperty(const ShortString &key) override;
  bool GetBooleanProperty(const ShortString &key) override;
  ShortString GetStringProperty(const ShortString &key) override;
  int32_t GetIntegerProperty(const ShortString &key) override;
  // Copies the stored bytes into the buffer when they fit in its capacity;
  // a value that does not fit reads as absent.
  bool GetDataProperty(const ShortString &key, void *buffer, size_t capacity) override;
  void RemoveProperty(const ShortString &key) override;
  bool ContainsProperty(const ShortString &key) override;
  void SetObjectPropertiesArchivable(bool flag) { objectPropertiesArchivable_ = flag; }
  bool GetObjectPropertiesArchivable() const { return objectPropertiesArchivable_; }
  // The property store itself, or nil; for the archiver.
  CFMutableDictionaryRef GetPropertyStore() const { return properties_; }
  void SetPropertyStore(CFDictionaryRef store);

  // Methods by name.
  void RegisterMethod(const ShortString &name, TMethod method);
  void RegisterVoidMethod(const ShortString &name, TMethod method) { RegisterMethod(name, method); }
  TMethod FindMethod(const ShortString &name) const;
  bool IsMethodRegistered(const ShortString &name) const;
  void *InvokeMethod(const TMethod &method, void *argument);
  void *InvokeMethod(const TMethod &method, TObject *argument) {
    return InvokeMethod(method, static_cast<void *>(argument));
  }
  void *InvokeMethod(const TMethod &method);
  void *InvokeMethod(const ShortString &name, void *argument);
  void *InvokeMethod(const ShortString &name, TObject *argument) {
    return InvokeMethod(name, static_cast<void *>(argument));
  }
  void *InvokeMethod(const ShortString &name);
  virtual bool GetMethodResponse(const ShortString &name);

  // Delegate.
  void SetDelegate(TObject *delegate, bool retain);
  void SetDelegate(TObject *delegate) { SetDelegate(delegate, true); }
  TObject *ObjectDelegate() const;
  void RemoveDelegate();
  void InvokeDelegate(const ShortString &name, void *argument);
  void InvokeDelegate(const ShortString &name, TObject *argument) {
    InvokeDelegate(name, static_cast<void *>(argument));
  }
  void InvokeDelegate(const ShortString &name);

  // Description and identity.
  ShortString GetDebugString() const;
  ShortString GetDebugString(bool brief) const;
  virtual CFStringRef CopyDescription();
  virtual void Show();
  virtual bool IsEqual(TObject *other);
  bool IsMember(const TObjectClass &cls) const;
  bool IsMember(const ShortString &className) const;
  bool IsMember(const TObject *other) const;
  ShortString ClassName() const { return GetClass().ClassName(); }

  // The Cocoa object that carries this object through platform collections.
  void SetMaintainCocoaObject(bool flag) { holdCocoaWrapper_ = flag; }
  NSObjectWrapper *GetCocoaObject();

  // The cell behind weak references to this object.
  std::shared_ptr<TWeakCell> WeakCell();

 protected:
  TObject() = default;
  virtual ~TObject();
  TObject(const TObject &) = delete;
  TObject &operator=(const TObject &) = delete;

 private:
  friend class TObjectClass;
  friend void TObjectUnit::DrainAutoreleaseTable();
  void DidAllocate();
  void WriteMemoryNote(const char *note) const;
  CFMutableDictionaryRef PropertyStore(bool create);

  CFMutableDictionaryRef methods_ = nullptr;  // name -> index into methodTable_
  std::vector<TMethod> methodTable_;
  CFMutableDictionaryRef properties_ = nullptr;
  CFMutableArrayRef cache_ = nullptr;
  std::atomic<int32_t> autoreleaseEntries_{0};  // entries in an autorelease table
  std::atomic<int32_t> retainCount_{0};
  bool initialized_ = false;
  bool fromArchive_ = false;
  bool fromCopy_ = false;
  void *initializationParameters_ = nullptr;
  void *copyParameters_ = nullptr;
  TObject *delegate_ = nullptr;  // owned when delegateRetained_
  TWeak<TObject> weakDelegate_;  // used when the delegate is not retained
  bool objectPropertiesArchivable_ = false;
  bool delegateRetained_ = false;
  bool holdCocoaWrapper_ = false;
  NSObjectWrapper *cocoaWrapper_ = nullptr;
  std::shared_ptr<TWeakCell> weakCell_;
};

template <class T>
TWeak<T> &TWeak<T>::operator=(T *object) {
  cell_ = object ? static_cast<TObject *>(object)->WeakCell() : nullptr;
  return *this;
}

// A TObject that owns one Core Foundation object, so that it can be autoreleased.
class TCFType : public TObject {
  TOBJECT_CLASS(TCFType, TObject)
 public:
  static TCFType *Create(CFTypeRef value);
  CFTypeRef GetValue() const { return value_; }
  void Deallocate() override;

 private:
  CFTypeRef value_ = nullptr;
};

// Thrown by ReleaseObject on something that is not a TObject of this framework,
// and by Fatal.
class TObjectException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace TObjectUnit {

// Object variables.
void ReleaseObject(TObject *&variable);
template <class T>
void ReleaseObject(T *&variable) {
  TObject *object = variable;
  ReleaseObject(object);
  variable = static_cast<T *>(object);
}
void RetainObject(TObject *&variable, TObject *object);
template <class T, class U>
void RetainObject(T *&variable, U *object) {
  TObject *held = variable;
  RetainObject(held, static_cast<TObject *>(object));
  variable = static_cast<T *>(held);
}
template <class T, class U>
void AssignObject(T *&variable, U *object) {
  if (variable) static_cast<TObject *>(variable)->Release();
  variable = object;
}
void CFRelease(std::initializer_list<CFTypeRef> values);
CFTypeRef CFAutorelease(CFTypeRef value);
TObject *Transform(TObject *object, const TObjectClass &cls);
void ToggleMemoryNotes();
bool MemoryNotesShown();

// Autorelease table of the calling thread. The main thread's table is drained
// at the end of each turn of the event loop, never inside a nested loop opened
// during that turn; other threads drain their own (a task's work runs inside
// such a drain).
void DrainAutoreleaseTable();

// Class registry.
void RegisterClass(const ShortString &name, const TObjectClass &cls);
void RegisterClass(const TObjectClass &cls);
bool ClassRegistered(const ShortString &name);
const TObjectClass *FindClass(const ShortString &name);
const TObjectClass *FindClass(CFStringRef name);
TObject *AllocateClass(const ShortString &name);
TObject *AllocateClass(const ShortString &name, const ParameterArray &parameters);
bool MemberOfClass(const TObject *object, const TObjectClass &cls);
bool MemberOfClass(const TObject *object, const ShortString &name);
ShortString InstanceVarName(const TObjectClass &cls, const ShortString &name);

// Re-creation from archives: the class named under "system.class" is
// allocated, decodes itself and is then initialized. Each answers a new object
// owned by the caller, or nil (no such dictionary, no registered class). The
// parameters reach every object re-created in the same pass.
TObject *AllocateFromArchive(TArchiver *archiver, void *parameters);
inline TObject *AllocateFromArchive(TArchiver *archiver) { return AllocateFromArchive(archiver, nullptr); }
TObject *AllocateFromArchive(TArchiver *archiver, const ShortString &key, void *parameters);
inline TObject *AllocateFromArchive(TArchiver *archiver, const ShortString &key) {
  return AllocateFromArchive(archiver, key, nullptr);
}
inline TObject *AllocateFromArchive(TArchiver *archiver, const char *key) {
  return AllocateFromArchive(archiver, ShortString(key), nullptr);
}
// The element at the index of "system.objects".
TObject *AllocateFromArchive(TArchiver *archiver, CFIndex index, void *parameters);
// Entries of archived lists that decoding on this thread left out: a value
// that is no object, an object of no registered class, or one of a kind its
// list does not hold (each list that checks its kinds notes those). A reader
// of a whole file takes the count before and after, and keeps a copy of a
// file that lost entries, since its next save would not hold them.
void NoteEntriesLeftOut(CFIndex count);
CFIndex EntriesLeftOut();
// From the property-list file: the object under the key, or the file's root
// object when the key is "system.class". The error receives the result of
// TArchiver::Load (-1 when the file cannot be read or parsed).
TObject *AllocateFromArchive(const FSRef &file, const ShortString &key, void *parameters, OSStatus &error);
inline TObject *AllocateFromArchive(const FSRef &file, const ShortString &key, void *parameters) {
  OSStatus error = 0;
  return AllocateFromArchive(file, key, parameters, error);
}
inline TObject *AllocateFromArchive(const FSRef &file, const ShortString &key) {
  return AllocateFromArchive(file, key, nullptr);
}
inline TObject *AllocateFromArchive(const FSRef &file, const char *key) {
  return AllocateFromArchive(file, ShortString(key), nullptr);
}
inline TObject *AllocateFromArchive(const FSRef &file, void *parameters, OSStatus &error) {
  return AllocateFromArchive(file, "system.class", parameters, error);
}
inline TObject *AllocateFromArchive(const FSRef &file, void *parameters) {
  return AllocateFromArchive(file, "system.class", parameters);
}
inline TObject *AllocateFromArchive(const FSRef &file) { return AllocateFromArchive(file, "system.class"); }
TObject *AllocateFromDictionary(CFDictionaryRef dictionary, void *parameters);
TObject *AllocateFromXMLData(CFDataRef data, void *parameters);

}  // namespace TObjectUnit
