/*
 * Implements the root object: class descriptors, reference counting, autorelease, properties,
 * methods by name, delegates and the class registry. An object comes from a class factory with a
 * retain count of 1 and is ready once Initialize has run. Release at zero calls Deallocate, which
 * frees what the object holds and deletes it, so overrides must call the inherited version last.
 * Autorelease puts the object in a table of the current thread, and a drain at the end of the
 * event loop turn gives each entry its Release.
 */
#include "TObjectUnit.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <Foundation/Diagnostics.h>
#include <Foundation/NSRunLoop.h>

#include "CFUtilities.h"
#include "NSObjectWrapper.h"
#include "Testing/TObjectUnitTesting.h"

namespace {

std::atomic<bool> gShowMemoryNotes{false};

// Classes whose memory notes are never written (their own name only).
bool IgnoredForMemoryNotes(const char *className) { return std::strcmp(className, "dTDictionary") == 0; }

// The autorelease table of one thread, and the pass that is draining it.
struct AutoreleaseTable {
  std::vector<TObject *> entries;
  std::vector<TObject *> *draining = nullptr;
  size_t drainIndex = 0;
  bool triggerPending = false;
};

// Each thread has its own table, so no lock is needed and an object is released on the thread that
// autoreleased it.
AutoreleaseTable &ThreadTable() {
  thread_local AutoreleaseTable table;
  return table;
}

void DrainAtEndOfTurn(void *) { TObjectUnit::DrainAutoreleaseTable(); }

// Asks the event loop for a drain at the end of the current turn (a request
// from another thread is ignored: worker threads drain their own tables).
void RequestDrain(AutoreleaseTable &table) {
  // The static initializer registers the observer on the first request only; later requests just
  // ask for the end of the turn.
  static const bool observing = (NSRunLoopAddEndOfTurnObserver(&DrainAtEndOfTurn, nullptr), true);
  (void)observing;
  // Many autoreleases in one turn lead to a single request. The drain clears the flag.
  if (table.triggerPending) return;
  table.triggerPending = true;
  NSRunLoopRequestEndOfTurn();
}

// Removes every entry for an object that is being destroyed, so that no drain
// touches it afterwards.
void ForgetAutoreleasedObject(TObject *object) {
  AutoreleaseTable &table = ThreadTable();
  std::erase(table.entries, object);
  if (table.draining) {
    auto &pass = *table.draining;
    // Slots are set to null, not erased, because the running drain walks this list by index. Slots
    // before drainIndex have already been cleared.
    for (size_t i = table.drainIndex; i < pass.size(); ++i)
      if (pass[i] == object) pass[i] = nullptr;
  }
}

CFStringRef Key(const ShortString &key) { return CFUtilities::CFSTR(key); }

// The transparent comparator std::less<> lets lookups use name.view() without building a
// std::string.
struct Registry {
  std::mutex lock;
  std::map<std::string, const TObjectClass *, std::less<>> classes;
};

// Built on first use, so classes can be registered during static initialization in whatever order
// that happens.
Registry &ClassRegistry() {
  static Registry *registry = new Registry;  // lives until the program ends
  return *registry;
}

}  // namespace

// ---------------------------------------------------------------------------
// TObjectClass

bool TObjectClass::InheritsFrom(const TObjectClass &other) const {
  // Descriptors are compared by address, and the walk starts at the class itself, so a class
  // inherits from itself.
  for (const TObjectClass *c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

// First half of a two-step creation: the object has a retain count of 1 but Initialize has not
// run. The caller can set fields that Initialize depends on and must then call it. A class without
// a factory yields null.
TObject *TObjectClass::Allocate() const {
  if (!factory_) return nullptr;
  TObject *object = factory_();
  object->DidAllocate();
  return object;
}

TObject *TObjectClass::Create() const {
  if (!factory_) return nullptr;
  TObject *object = factory_();
  object->Initialize();
  return object;
}

// The caller gets no reference of its own and must retain the object to keep it beyond the next
// drain.
TObject *TObjectClass::Instance() const {
  TObject *object = Create();
  return object ? object->Autorelease() : nullptr;
}

// ---------------------------------------------------------------------------
// TObject: lifetime

const TObjectClass &TObject::StaticClass() {
  static const TObjectClass metaclass("TObject", nullptr, []() -> TObject * { return new TObject(); });
  return metaclass;
}

TOBJECT_REGISTER(TObject);

TObject::~TObject() = default;

void TObject::DidAllocate() {
  retainCount_.store(1);
  WriteMemoryNote("* alloc ");
}

// Checks the switch first, so that no text is built while notes are off. Relaxed order is enough
// because no other data depends on the flag.
void TObject::WriteMemoryNote(const char *note) const {
  if (!gShowMemoryNotes.load(std::memory_order_relaxed)) return;
  if (IgnoredForMemoryNotes(GetClass().Name())) return;
  diagnostics::Output(note + GetDebugString(true).str());
}

// Sets the count to 1 whatever it was, so a reference taken between Allocate and Initialize would
// be forgotten.
void TObject::Initialize() {
  retainCount_.store(1);
  initialized_ = true;
  WriteMemoryNote("* init ");
}

void TObject::RequestInitialization() {
  if (!initialized_) Initialize();
}

TObject *TObject::Retain() {
  retainCount_.fetch_add(1, std::memory_order_relaxed);
  WriteMemoryNote("* retain ");
  return this;
}

void TObject::Release() {
  // fetch_sub answers the old value, hence the extra subtraction. Going from 1 to 0 destroys the
  // object; going from 0 to -1 puts the count back to 0 and only warns.
  const int32_t count = retainCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  WriteMemoryNote("* release ");
  if (count == 0) {
    Deallocate();
  } else if (count < 0) {
    // Releasing more often than owned: the object was destroyed already or is
    // about to be by its rightful owner. Never destroy twice.
    retainCount_.fetch_add(1, std::memory_order_relaxed);
    diagnostics::WarningFormat("Attempted to release an object with a retain count of %d (%s)", count + 1,
                               GetDebugString().str().c_str());
  }
}

TObject *TObject::Autorelease() {
  // A repeated autorelease is reported but still entered, so two calls lead to two releases and
  // need two references to match.
  if (autoreleaseEntries_.fetch_add(1) > 0)
    diagnostics::WarningFormat("attempting to double-autorelease an object of class %s",
                               GetDebugString().str().c_str());
  AutoreleaseTable &table = ThreadTable();
  table.entries.push_back(this);
  RequestDrain(table);
  return this;
}

// Ties the lifetime of another object to this one. The array retains it through its callbacks and
// releases it when Deallocate frees the array; the caller's own reference is unaffected.
TObject *TObject::CacheObject(TObject *object) {
  if (!object) return object;
  if (!cache_) {
    static const CFArrayCallBacks callbacks = {
        0,
        [](CFAllocatorRef, const void *value) -> const void * {
          return static_cast<TObject *>(const_cast<void *>(value))->Retain();
        },
        [](CFAllocatorRef, const void *value) { static_cast<TObject *>(const_cast<void *>(value))->Release(); },
        nullptr,
        nullptr,
    };
    cache_ = CFArrayCreateMutable(nullptr, 0, &callbacks);
  }
  CFArrayAppendValue(cache_, object);
  return object;
}

void TObject::Deallocate() {
  if (GetRetainCount() > 0) diagnostics::Warning("Trying to deallocate an object with positive retain count");
  // Reached when the object is destroyed while entries for it remain. They have to go, or a later
  // drain would release freed memory. A normal drain lowers the counter before its Release and so
  // does not come here.
  if (autoreleaseEntries_.load() > 0) {
    diagnostics::WarningFormat("Attempted to manually release an object (%s) in the auto-release table!",
                               GetDebugString().str().c_str());
    ForgetAutoreleasedObject(this);
  }
  if (cache_) ::CFRelease(cache_);
  if (methods_) ::CFRelease(methods_);
  if (properties_) ::CFRelease(properties_);
  cache_ = nullptr;
  methods_ = nullptr;
  properties_ = nullptr;
  WriteMemoryNote("* deallocate ");
  if (delegate_ && delegateRetained_) delegate_->Release();
  delegate_ = nullptr;
  if (cocoaWrapper_) cocoaWrapper_->release();
  cocoaWrapper_ = nullptr;
  // Weak references share the cell and may outlive the object; clearing it before the delete makes
  // them read null.
  if (weakCell_) weakCell_->object.store(nullptr, std::memory_order_release);
  delete this;
}

// Created on first request, so objects without weak references carry no cell.
std::shared_ptr<TWeakCell> TObject::WeakCell() {
  if (!weakCell_) {
    weakCell_ = std::make_shared<TWeakCell>();
    weakCell_->object.store(this, std::memory_order_release);
  }
  return weakCell_;
}

// ---------------------------------------------------------------------------
// Copying and archiving hooks

TObject *TObject::Copy(void *parameters) {
  // The order matters: the copy marks and parameters are set before CopyInstanceVariables, so the
  // override can read them, and Initialize runs last, so it sees the copied values and must not
  // reset them.
  TObject *copy = GetClass().Allocate();
  if (!copy) return nullptr;
  copy->fromCopy_ = true;
  if (parameters) copy->copyParameters_ = parameters;
  copy->CopyInstanceVariables(this);
  copy->Initialize();
  return copy;
}

// Copies into an object of another class. CopyInstanceVariables is the target class's version and
// receives this object as a plain TObject, so it has to check what it was given.
TObject *TObject::CopyOfClass(const TObjectClass &cls) {
  TObject *copy = cls.Allocate();
  if (!copy) return nullptr;
  copy->CopyInstanceVariables(this);
  copy->Initialize();
  return copy;
}

void TObject::CopyInstanceVariables(TObject *) {}
void TObject::InitializeParameter(int, const ParameterType &) {}

void TObject::DecodeAndInitializeFromArchive(TArchiver *archiver, void *parameters) {
  // Set before decoding so that DecodeData can rely on them. Initialize runs afterwards, unless
  // decoding has already run it.
  fromArchive_ = true;
  initializationParameters_ = parameters;
  DecodeData(archiver);
  RequestInitialization();
}

// ---------------------------------------------------------------------------
// Properties

CFMutableDictionaryRef TObject::PropertyStore(bool create) {
  // The dictionary is made only when something needs it. With create false the answer may be null.
  if (!properties_ && create)
    properties_ = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  return properties_;
}

void TObject::SetPropertyStore(CFDictionaryRef store) {
  if (properties_) ::CFRelease(properties_);
  properties_ = store ? CFDictionaryCreateMutableCopy(nullptr, 0, store) : nullptr;
}

// A null value is ignored and does not remove an existing entry; RemoveProperty does that. The
// dictionary retains the value, which is why the setters below can release theirs at once.
void TObject::SetTypeProperty(const ShortString &key, CFTypeRef value) {
  if (!value) return;
  CFDictionarySetValue(PropertyStore(true), Key(key), value);
}

void TObject::SetIntegerProperty(const ShortString &key, int32_t value) {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
  SetTypeProperty(key, number);
  ::CFRelease(number);
}

void TObject::SetStringProperty(const ShortString &key, const ShortString &value) {
  SetTypeProperty(key, CFUtilities::CFSTR(value));
}

void TObject::SetBooleanProperty(const ShortString &key, bool value) {
  SetTypeProperty(key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void TObject::SetDataProperty(const ShortString &key, size_t length, const void *bytes) {
  CFDataRef data = CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
  SetTypeProperty(key, data);
  ::CFRelease(data);
}

CFTypeRef TObject::GetTypeProperty(const ShortString &key) {
  return properties_ ? CFDictionaryGetValue(properties_, Key(key)) : nullptr;
}

// Anything stored other than kCFBooleanFalse counts as true, even the number 0. A missing key is
// false.
bool TObject::GetBooleanProperty(const ShortString &key) {
  CFTypeRef value = GetTypeProperty(key);
  return value && value != kCFBooleanFalse;
}

ShortString TObject::GetStringProperty(const ShortString &key) {
  CFTypeRef value = GetTypeProperty(key);
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  return CFUtilities::PCFStr(static_cast<CFStringRef>(value));
}

// Answers -1 when the key is missing or holds no number, and 0 when the number does not convert
// exactly, as with 5000000000, which exceeds 32 bits. A stored -1 looks the same as a missing key.
int32_t TObject::GetIntegerProperty(const ShortString &key) {
  CFTypeRef value = GetTypeProperty(key);
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return -1;
  int32_t result = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result)) return 0;
  return result;
}

bool TObject::GetDataProperty(const ShortString &key, void *buffer, size_t capacity) {
  CFTypeRef value = GetTypeProperty(key);
  if (!value || CFGetTypeID(value) != CFDataGetTypeID()) return false;
  CFDataRef data = static_cast<CFDataRef>(value);
  const size_t length = static_cast<size_t>(CFDataGetLength(data));
  // Data that does not fit is refused whole, with the buffer untouched: 16 bytes into a capacity
  // of 8 answers false. Empty data succeeds and copies nothing.
  if (length > capacity) return false;
  if (length) std::memcpy(buffer, CFDataGetBytePtr(data), length);
  return true;
}

void TObject::RemoveProperty(const ShortString &key) {
  if (!properties_) return;
  CFDictionaryRemoveValue(properties_, Key(key));
  // Removing the last property also drops the dictionary, returning to the state before the first
  // one was set.
  if (CFDictionaryGetCount(properties_) == 0) {
    ::CFRelease(properties_);
    properties_ = nullptr;
  }
}

bool TObject::ContainsProperty(const ShortString &key) {
  return CFDictionaryContainsKey(PropertyStore(true), Key(key));
}

// ---------------------------------------------------------------------------
// Methods by name

void TObject::RegisterMethod(const ShortString &name, TMethod method) {
  // The dictionary maps a name to an index into methodTable_, stored in the pointer itself. The
  // null value callbacks keep Core Foundation from retaining these numbers as objects.
  if (!methods_) methods_ = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, nullptr);
  const void *slot = nullptr;
  // The first method gets index 0, which is stored as a null pointer, so only the IfPresent lookup
  // can tell it from a missing name. Registering a name again overwrites its slot and the table
  // does not grow.
  if (CFDictionaryGetValueIfPresent(methods_, Key(name), &slot)) {
    methodTable_[reinterpret_cast<uintptr_t>(slot)] = method;
  } else {
    CFDictionarySetValue(methods_, Key(name), reinterpret_cast<const void *>(methodTable_.size()));
    methodTable_.push_back(method);
  }
}

TMethod TObject::FindMethod(const ShortString &name) const {
  const void *slot = nullptr;
  if (!methods_ || !CFDictionaryGetValueIfPresent(methods_, Key(name), &slot)) return {};
  return methodTable_[reinterpret_cast<uintptr_t>(slot)];
}

bool TObject::IsMethodRegistered(const ShortString &name) const { return !FindMethod(name).IsNil(); }

void *TObject::InvokeMethod(const TMethod &method, void *argument) {
  // A null argument counts as no argument; a method that takes one then receives null.
  return method.Invoke(this, argument, argument != nullptr);
}

void *TObject::InvokeMethod(const TMethod &method) { return method.Invoke(this, nullptr, false); }

namespace {

// A call by a name the receiver never registered did nothing before anyone
// noticed; now it says so.
void WarnUnknownMethod(const TObject *receiver, const ShortString &name) {
  diagnostics::WarningFormat("%s registers no method \"%s\"", receiver->ClassName().str().c_str(), name.str().c_str());
}

}  // namespace

// An unknown name warns and answers null, which the caller cannot tell from a method that returned
// null.
void *TObject::InvokeMethod(const ShortString &name, void *argument) {
  TMethod method = FindMethod(name);
  if (!method) WarnUnknownMethod(this, name);
  return method ? InvokeMethod(method, argument) : nullptr;
}

void *TObject::InvokeMethod(const ShortString &name) {
  TMethod method = FindMethod(name);
  if (!method) WarnUnknownMethod(this, name);
  return method ? InvokeMethod(method) : nullptr;
}

bool TObject::GetMethodResponse(const ShortString &) { return false; }

// ---------------------------------------------------------------------------
// Delegate

void TObject::SetDelegate(TObject *delegate, bool retain) {
  // Retaining comes before RemoveDelegate because the new delegate may be the old one, whose last
  // reference could be released there.
  if (delegate && retain) delegate->Retain();
  RemoveDelegate();
  delegateRetained_ = retain;
  if (retain)
    delegate_ = delegate;
  else
    weakDelegate_ = delegate;
}

// SetDelegate fills just one of the two fields, and delegateRetained_ tells which.
TObject *TObject::ObjectDelegate() const { return delegateRetained_ ? delegate_ : weakDelegate_.Get(); }

void TObject::RemoveDelegate() {
  if (delegate_ && delegateRetained_) delegate_->Release();
  delegate_ = nullptr;
  weakDelegate_ = nullptr;
  delegateRetained_ = false;
}

void TObject::InvokeDelegate(const ShortString &name, void *argument) {
  // A delegate answers only the calls it wants.
  TObject *delegate = ObjectDelegate();
  // Asking first avoids the unknown-method warning that InvokeMethod would give for a call the
  // delegate does not implement.
  if (delegate && delegate->IsMethodRegistered(name)) delegate->InvokeMethod(name, argument);
}

void TObject::InvokeDelegate(const ShortString &name) {
  TObject *delegate = ObjectDelegate();
  if (delegate && delegate->IsMethodRegistered(name)) delegate->InvokeMethod(name);
}

// ---------------------------------------------------------------------------
// Description and identity

ShortString TObject::GetDebugString(bool brief) const {
  // Two hex digits per byte plus the terminator: 17 characters with 8-byte pointers. The full form
  // reads like "TObject (00000001000A2B40) #1"; the brief one leaves out the count.
  char address[2 * sizeof(void *) + 1];
  std::snprintf(address, sizeof address, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)),
                reinterpret_cast<uintptr_t>(this));
  ShortString s = GetClass().ClassName();
  s += " (";
  s += address;
  s += ")";
  if (!brief) {
    s += " #";
    s += std::to_string(GetRetainCount());
  }
  return s;
}

ShortString TObject::GetDebugString() const { return GetDebugString(false); }

// The caller owns the returned string, as Show does by releasing it.
CFStringRef TObject::CopyDescription() {
  const ShortString s = GetDebugString();
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()), s.length(),
                                 kCFStringEncodingMacRoman, false);
}

void TObject::Show() {
  CFStringRef description = CopyDescription();
  CFShow(description);
  ::CFRelease(description);
}

bool TObject::IsEqual(TObject *other) { return other == this; }

bool TObject::IsMember(const TObjectClass &cls) const { return GetClass().InheritsFrom(cls); }

bool TObject::IsMember(const ShortString &className) const {
  const TObjectClass *cls = TObjectUnit::FindClass(className);
  return cls && IsMember(*cls);
}

// Asks whether this object's class is the other's class or descends from it; swapping the two
// objects can change the answer.
bool TObject::IsMember(const TObject *other) const { return other && IsMember(other->GetClass()); }

NSObjectWrapper *TObject::GetCocoaObject() {
  // With holdCocoaWrapper_ set, one wrapper is made on first use and kept until Deallocate.
  // Otherwise a kept wrapper is dropped and each call asks for one anew.
  if (holdCocoaWrapper_) {
    if (!cocoaWrapper_) cocoaWrapper_ = NSObjectWrapper::allocInitWithWeakReferencedObject(this);
    return cocoaWrapper_;
  }
  if (cocoaWrapper_) cocoaWrapper_->release();
  cocoaWrapper_ = nullptr;
  return NSObjectWrapper::wrapperWithObject(this);
}

// ---------------------------------------------------------------------------
// TCFType

TOBJECT_IMPLEMENT(TCFType)

TCFType *TCFType::Create(CFTypeRef value) {
  TCFType *object = new TCFType();
  object->value_ = value;
  object->Initialize();
  return object;
}

void TCFType::Deallocate() {
  if (value_) ::CFRelease(value_);
  value_ = nullptr;
  inherited::Deallocate();
}

// ---------------------------------------------------------------------------
// Free routines

namespace TObjectUnit {

void ReleaseObject(TObject *&variable) {
  if (!variable) return;
  TObject *object = variable;
  // Cleared before the release, so code that runs during destruction finds null in the variable
  // and not a dying object.
  variable = nullptr;
  object->Release();
}

void RetainObject(TObject *&variable, TObject *object) {
  // Retain first: releasing the old value may end the very object being stored.
  if (object) object->Retain();
  ReleaseObject(variable);
  variable = object;
}

// Inside this namespace the plain name CFRelease means this function, so the Core Foundation call
// needs the leading colons.
void CFRelease(std::initializer_list<CFTypeRef> values) {
  for (CFTypeRef value : values)
    if (value) ::CFRelease(value);
}

CFTypeRef CFAutorelease(CFTypeRef value) {
  // The wrapper owns the value and is itself autoreleased, so the drain that destroys the wrapper
  // releases the value. The caller gives up its reference but can use the value until then.
  if (value) TCFType::Create(value)->Autorelease();
  return value;
}

// The result is a converted copy in the autorelease table; the original object stays unchanged.
TObject *Transform(TObject *object, const TObjectClass &cls) {
  TObject *copy = object ? object->CopyOfClass(cls) : nullptr;
  return copy ? copy->Autorelease() : nullptr;
}

void ToggleMemoryNotes() { gShowMemoryNotes.store(!gShowMemoryNotes.load()); }
bool MemoryNotesShown() { return gShowMemoryNotes.load(); }

void DrainAutoreleaseTable() {
  AutoreleaseTable &table = ThreadTable();
  // Cleared before the early return, so that autoreleases made from here on can request another
  // drain.
  table.triggerPending = false;
  if (table.draining) return;  // a release inside this drain asked for another
  // Objects autoreleased while this pass runs land in the fresh table and wait
  // for the next drain.
  std::vector<TObject *> pass;
  // Swapping leaves an empty table for new entries. If releasing A from the pass [A, B]
  // autoreleases C, then B is still handled now and C waits.
  pass.swap(table.entries);
  table.draining = &pass;
  for (table.drainIndex = 0; table.drainIndex < pass.size(); ++table.drainIndex) {
    TObject *object = pass[table.drainIndex];
    if (!object) continue;  // destroyed by an earlier release of this pass
    // The slot and the counter are settled before Release, so that Deallocate does not take this
    // entry for one still pending.
    pass[table.drainIndex] = nullptr;
    object->autoreleaseEntries_.fetch_sub(1);
    object->Release();
  }
  table.draining = nullptr;
  table.drainIndex = 0;
  // Entries that arrived during the pass need a turn end of their own.
  if (!table.entries.empty()) RequestDrain(table);
}

size_t AutoreleaseTableCount() { return ThreadTable().entries.size(); }

// Only the address is stored, so the descriptor has to live as long as the registry.
void RegisterClass(const ShortString &name, const TObjectClass &cls) {
  Registry &registry = ClassRegistry();
  std::lock_guard guard(registry.lock);
  registry.classes.emplace(name.str(), &cls);  // the first registration wins
}

void RegisterClass(const TObjectClass &cls) { RegisterClass(cls.ClassName(), cls); }

bool ClassRegistered(const ShortString &name) {
  Registry &registry = ClassRegistry();
  std::lock_guard guard(registry.lock);
  return registry.classes.find(name.view()) != registry.classes.end();
}

const TObjectClass *FindClass(const ShortString &name) {
  Registry &registry = ClassRegistry();
  std::lock_guard guard(registry.lock);
  if (registry.classes.empty()) {
    diagnostics::WarningFormat("No classes are registered! The class %s can not be found.", name.str().c_str());
    return nullptr;
  }
  auto found = registry.classes.find(name.view());
  if (found == registry.classes.end()) {
    diagnostics::WarningFormat("The class %s is not registered.", name.str().c_str());
    return nullptr;
  }
  return found->second;
}

const TObjectClass *FindClass(CFStringRef name) { return FindClass(CFUtilities::PCFStr(name)); }

TObject *AllocateClass(const ShortString &name) {
  const TObjectClass *cls = FindClass(name);
  if (!cls) {
    diagnostics::WarningFormat("The class %s is not registered.", name.str().c_str());
    return nullptr;
  }
  return cls->Allocate();
}

// Parameters are numbered from 1, so two of them arrive as 1 and 2. The object is still
// uninitialized on return, and the caller has to run Initialize.
TObject *AllocateClass(const ShortString &name, const ParameterArray &parameters) {
  TObject *object = AllocateClass(name);
  if (!object) return nullptr;
  int index = 1;
  for (const ParameterType &parameter : parameters) object->InitializeParameter(index++, parameter);
  return object;
}

bool MemberOfClass(const TObject *object, const TObjectClass &cls) { return object && object->IsMember(cls); }

// An unregistered name answers false, after the warning given by FindClass.
bool MemberOfClass(const TObject *object, const ShortString &name) {
  const TObjectClass *cls = FindClass(name);
  return cls && MemberOfClass(object, *cls);
}

ShortString InstanceVarName(const TObjectClass &cls, const ShortString &name) {
  return cls.ClassName() + "." + name;
}

}  // namespace TObjectUnit
