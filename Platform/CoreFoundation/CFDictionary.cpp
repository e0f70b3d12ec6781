/*
 * Implements the dictionary on one hash table that keeps its entries in a vector. Exported
 * functions that take a dictionary check it for null, then hand changes to Set, Remove and
 * RemoveAll or read the table directly. The table only stores pointers, while the callbacks kept
 * beside it take and give up references. A path that adds or drops an entry must therefore pair
 * the table change with the matching retain or release.
 */
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"

#include <cstdio>

using namespace cfprivate;

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, RetainTypeCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual, CFHash};
// Copying the key keeps a caller's later change to a mutable string from altering a stored key and
// its hash.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, CopyStringCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual, CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, RetainTypeCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual};

// The table is built from the keyCallBacks member, so that member must be declared before table in
// the class: C++ initialises members in declaration order, whatever this list says.
CFDictionary::CFDictionary(const CFDictionaryKeyCallBacks *k, const CFDictionaryValueCallBacks *v, bool isMutable)
    : isMutable(isMutable),
      keyCallBacks(InternCallBacks(k, kCFTypeDictionaryKeyCallBacks)),
      valueCallBacks(InternCallBacks(v, kCFTypeDictionaryValueCallBacks)),
      table(keyCallBacks.equal, keyCallBacks.hash) {}

CFDictionary::~CFDictionary() {
  RemoveAll();
}

// The two flags give Add, Set and Replace their meaning. With "a" holding 1, add without replace
// leaves 1, while replace stores the new value; with "a" absent, replace without add does nothing.
// On a replacement the key already stored stays and the one passed in is not retained.
void CFDictionary::Set(const void *key, const void *value, bool add, bool replace) {
  CFIndex index = table.Find(key);
  if (index >= 0) {
    if (!replace) return;
    // Retained before the old value is released, since both may be the same object and this
    // dictionary may hold its last reference.
    const void *retained = valueCallBacks.retain ? valueCallBacks.retain(nullptr, value) : value;
    const void *old = table.Entries()[index].value;
    table.Entries()[index].value = retained;
    if (valueCallBacks.release) valueCallBacks.release(nullptr, old);
    return;
  }
  if (!add) return;
  const void *k = keyCallBacks.retain ? keyCallBacks.retain(nullptr, key) : key;
  const void *v = valueCallBacks.retain ? valueCallBacks.retain(nullptr, value) : value;
  table.Insert(k, v);
}

void CFDictionary::Remove(const void *key) {
  CFIndex index = table.Find(key);
  if (index < 0) return;
  // Copied out because RemoveAt changes the table. The releases come last, so a callback that
  // looks at the dictionary no longer finds the entry.
  CFHashTable::Entry entry = table.Entries()[index];
  table.RemoveAt(index);
  if (keyCallBacks.release) keyCallBacks.release(nullptr, entry.key);
  if (valueCallBacks.release) valueCallBacks.release(nullptr, entry.value);
}

void CFDictionary::RemoveAll() {
  // The table is emptied before anything is released, so release callbacks that reach this
  // dictionary see it empty and cannot disturb the loop.
  std::vector<CFHashTable::Entry> entries = table.Entries();
  table.Clear();
  for (const auto &entry : entries) {
    if (keyCallBacks.release) keyCallBacks.release(nullptr, entry.key);
    if (valueCallBacks.release) valueCallBacks.release(nullptr, entry.value);
  }
}

// Order does not matter: with equal counts and distinct keys, finding each key of one side in the
// other is enough. The cast is unchecked, so the caller must have matched the types first.
bool CFDictionary::Equal(const CFRuntimeBase *other) const {
  auto *that = static_cast<const CFDictionary *>(other);
  if (table.Count() != that->table.Count()) return false;
  for (const auto &entry : table.Entries()) {
    CFIndex index = that->table.Find(entry.key);
    if (index < 0) return false;
    const void *v = that->table.Entries()[index].value;
    if (v != entry.value && !(valueCallBacks.equal && valueCallBacks.equal(entry.value, v))) return false;
  }
  return true;
}

// Equal dictionaries have equal counts, so they hash alike whatever their order. Those of the same
// size all collide, and adding or removing a key changes the hash.
CFHashCode CFDictionary::Hash() const {
  return static_cast<CFHashCode>(table.Count());
}

CFStringRef CFDictionary::CopyDescription() const {
  std::string text = "{\n";
  for (const auto &entry : table.Entries())
    text += "    " + DescribeValue(keyCallBacks.copyDescription, entry.key) + " = " +
            DescribeValue(valueCallBacks.copyDescription, entry.value) + ";\n";
  text += "}";
  return MakeStringUTF8(text);
}

CFTypeID CFDictionaryGetTypeID(void) {
  return kCFDictionaryTypeID;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks) {
  auto *dictionary = new CFDictionary(keyCallBacks, valueCallBacks, false);
  // A repeated key keeps its first key pointer and place but takes the last value. If either array
  // is null the dictionary stays empty. Set does not consult isMutable, which lets an immutable
  // dictionary be filled here.
  for (CFIndex i = 0; keys && values && i < numValues; ++i) dictionary->Set(keys[i], values[i], true, true);
  return dictionary;
}

namespace {

CFDictionary *Copy(CFDictionaryRef source, bool isMutable) {
  auto *dictionary = new CFDictionary(&source->keyCallBacks, &source->valueCallBacks, isMutable);
  // Under the same callbacks the source's keys stay distinct and keep their
  // hashes: its table is taken whole (no key hashed or looked up again), and
  // each key and value retained as adding them would. A key the retain
  // callback copies is an equal one, so its hash and place still hold.
  dictionary->table = source->table;
  const auto retainKey = dictionary->keyCallBacks.retain;
  const auto retainValue = dictionary->valueCallBacks.retain;
  // Until this loop ends, the copied entries are pointers for which the new dictionary holds no
  // references, so it must not be released earlier.
  for (auto &entry : dictionary->table.Entries()) {
    if (retainKey) entry.key = retainKey(nullptr, entry.key);
    if (retainValue) entry.value = retainValue(nullptr, entry.value);
  }
  return dictionary;
}

}  // namespace

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
  return theDict ? Copy(theDict, false) : nullptr;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks) {
  return new CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  // A null source gives an empty mutable dictionary here, whereas CFDictionaryCreateCopy answers
  // null.
  if (!theDict) return new CFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks, true);
  return Copy(theDict, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  return theDict ? theDict->table.Count() : 0;
}

CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef theDict, const void *key) {
  return CFDictionaryContainsKey(theDict, key) ? 1 : 0;
}

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef theDict, const void *value) {
  if (!theDict) return 0;
  CFIndex count = 0;
  for (const auto &entry : theDict->table.Entries())
    count += entry.value == value || (theDict->valueCallBacks.equal && theDict->valueCallBacks.equal(entry.value, value));
  return count;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void *key) {
  return theDict && theDict->table.Find(key) >= 0;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void *value) {
  return theDict && theDict->table.FindValue(value, theDict->valueCallBacks.equal) >= 0;
}

// Null means either an absent key or a stored null; CFDictionaryGetValueIfPresent tells them
// apart. The result is not retained for the caller.
const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key) {
  const void *value = nullptr;
  CFDictionaryGetValueIfPresent(theDict, key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void *key, const void **value) {
  if (!theDict) return false;
  CFIndex index = theDict->table.Find(key);
  if (index < 0) return false;
  if (value) *value = theDict->table.Entries()[index].value;
  return true;
}

// Each array passed must have room for CFDictionaryGetCount entries; no bound is checked.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void **keys, const void **values) {
  if (!theDict) return;
  size_t i = 0;
  for (const auto &entry : theDict->table.Entries()) {
    if (keys) keys[i] = entry.key;
    if (values) values[i] = entry.value;
    ++i;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void *context) {
  if (!theDict || !applier) return;
  // Walks a copy so that an applier may add or remove entries without invalidating the iteration;
  // entries it adds are not visited. The copy takes no references of its own.
  std::vector<CFHashTable::Entry> entries = theDict->table.Entries();
  for (const auto &entry : entries) applier(entry.key, entry.value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
  if (theDict) theDict->Set(key, value, true, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
  if (theDict) theDict->Set(key, value, true, true);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void *key, const void *value) {
  if (theDict) theDict->Set(key, value, false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void *key) {
  if (theDict) theDict->Remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
  if (theDict) theDict->RemoveAll();
}
