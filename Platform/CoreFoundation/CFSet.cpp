/*
 * Implements sets on top of CFHashTable, with each value stored as both key and value of its
 * entry. The public functions check for a NULL set and pass to CFSet, whose Set method serves add,
 * replace and set through two flags. Ownership follows the callbacks: what retain returns is what
 * the table stores, and release gets that same pointer when the value leaves. Creation and copying
 * insert through Set as well, so duplicates and retains are handled in one place.
 */
#include <CoreFoundation/CFStringStd.h>

#include "CFPrivate.h"

#include <cstdio>

using namespace cfprivate;

const CFSetCallBacks kCFTypeSetCallBacks = {
    0, RetainTypeCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual, CFHash};
// Differs from kCFTypeSetCallBacks in the retain slot alone; the set stores whatever that callback
// returns.
const CFSetCallBacks kCFCopyStringSetCallBacks = {
    0, CopyStringCallBack, ReleaseTypeCallBack, CFCopyDescription, CFEqual, CFHash};

// The callbacks are copied, so the caller's struct need not outlive the call. The table is built
// from the member callBacks, which therefore has to be declared before table in the class.
CFSet::CFSet(const CFSetCallBacks *cb, bool isMutable)
    : callBacks(cb ? *cb : CFSetCallBacks{0, nullptr, nullptr, nullptr, nullptr, nullptr}),
      table(callBacks.equal, callBacks.hash),
      isMutable(isMutable) {}

CFSet::~CFSet() {
  RemoveAll();
}

// An existing equal value is swapped when replace is true and left alone otherwise; a missing one
// is inserted when add is true.
void CFSet::Set(const void *value, bool add, bool replace) {
  CFIndex index = table.Find(value);
  if (index >= 0) {
    if (!replace) return;
    // Retain comes before the release of the old value: if both are the same object and the set is
    // its last owner, releasing first would destroy it.
    const void *retained = callBacks.retain ? callBacks.retain(nullptr, value) : value;
    const void *old = table.Entries()[index].key;
    table.Entries()[index].key = table.Entries()[index].value = retained;
    if (callBacks.release) callBacks.release(nullptr, old);
    return;
  }
  if (!add) return;
  const void *retained = callBacks.retain ? callBacks.retain(nullptr, value) : value;
  table.Insert(retained, retained);
}

void CFSet::Remove(const void *value) {
  CFIndex index = table.Find(value);
  if (index < 0) return;
  // The pointer is read before RemoveAt drops the entry, and released once the table no longer
  // refers to it.
  const void *old = table.Entries()[index].key;
  table.RemoveAt(index);
  if (callBacks.release) callBacks.release(nullptr, old);
}

void CFSet::RemoveAll() {
  // The entries are copied and the table cleared first, so a release callback that reaches back
  // into this set finds it empty rather than half released.
  std::vector<CFHashTable::Entry> entries = table.Entries();
  table.Clear();
  if (callBacks.release)
    for (const auto &entry : entries) callBacks.release(nullptr, entry.key);
}

// Values within a set are distinct, so equal counts plus each value found in the other set are
// enough. For {1, 2} and {2, 3} the counts match, but 1 is not found and the answer is false.
bool CFSet::Equal(const CFRuntimeBase *other) const {
  auto *that = static_cast<const CFSet *>(other);
  if (table.Count() != that->table.Count()) return false;
  for (const auto &entry : table.Entries())
    if (that->table.Find(entry.key) < 0) return false;
  return true;
}

// Equal sets may keep their entries in different orders, so the count alone is used: any set of
// three values hashes to 3.
CFHashCode CFSet::Hash() const {
  return static_cast<CFHashCode>(table.Count());
}

CFStringRef CFSet::CopyDescription() const {
  std::string text = "{(\n";
  size_t i = 0;
  for (const auto &entry : table.Entries()) {
    std::string item;
    if (callBacks.copyDescription) {
      if (CFStringRef description = callBacks.copyDescription(entry.key)) {
        item = CFStringToStdString(description);
        CFRelease(description);
      }
    } else {
      char pointer[32];
      std::snprintf(pointer, sizeof pointer, "<%p>", entry.key);
      item = pointer;
    }
    // i is raised before the comparison, so the last entry gets a newline without a comma.
    text += "    " + item + (++i < table.Entries().size() ? ",\n" : "\n");
  }
  text += ")}";
  return MakeStringUTF8(text);
}

CFTypeID CFSetGetTypeID(void) {
  return kCFSetTypeID;
}

// Of several equal values the first is kept. A NULL values array gives an empty set whatever
// numValues says.
CFSetRef CFSetCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFSetCallBacks *callBacks) {
  auto *set = new CFSet(callBacks, false);
  for (CFIndex i = 0; values && i < numValues; ++i) set->Set(values[i], true, false);
  return set;
}

namespace {

// Takes over the source's callbacks and retains each value again through Set, so the copy does not
// depend on the source staying alive.
CFSet *Copy(CFSetRef source, bool isMutable) {
  auto *set = new CFSet(&source->callBacks, isMutable);
  for (const auto &entry : source->table.Entries()) set->Set(entry.key, true, false);
  return set;
}

}  // namespace

CFSetRef CFSetCreateCopy(CFAllocatorRef, CFSetRef theSet) {
  return theSet ? Copy(theSet, false) : nullptr;
}

CFMutableSetRef CFSetCreateMutable(CFAllocatorRef, CFIndex, const CFSetCallBacks *callBacks) {
  return new CFSet(callBacks, true);
}

// Without a source the result is an empty mutable set with kCFTypeSetCallBacks, where
// CFSetCreateCopy answers NULL.
CFMutableSetRef CFSetCreateMutableCopy(CFAllocatorRef, CFIndex, CFSetRef theSet) {
  return theSet ? Copy(theSet, true) : new CFSet(&kCFTypeSetCallBacks, true);
}

CFIndex CFSetGetCount(CFSetRef theSet) {
  return theSet ? theSet->table.Count() : 0;
}

CFIndex CFSetGetCountOfValue(CFSetRef theSet, const void *value) {
  return CFSetContainsValue(theSet, value) ? 1 : 0;
}

Boolean CFSetContainsValue(CFSetRef theSet, const void *value) {
  return theSet && theSet->table.Find(value) >= 0;
}

// NULL also comes back for a stored NULL; CFSetGetValueIfPresent tells the two apart.
const void *CFSetGetValue(CFSetRef theSet, const void *value) {
  const void *found = nullptr;
  CFSetGetValueIfPresent(theSet, value, &found);
  return found;
}

Boolean CFSetGetValueIfPresent(CFSetRef theSet, const void *candidate, const void **value) {
  if (!theSet) return false;
  CFIndex index = theSet->table.Find(candidate);
  if (index < 0) return false;
  // This is the stored pointer, which may be a different object from the equal candidate. It is
  // not retained for the caller.
  if (value) *value = theSet->table.Entries()[index].key;
  return true;
}

void CFSetGetValues(CFSetRef theSet, const void **values) {
  if (!theSet || !values) return;
  for (const auto &entry : theSet->table.Entries()) *values++ = entry.key;
}

void CFSetApplyFunction(CFSetRef theSet, CFSetApplierFunction applier, void *context) {
  if (!theSet || !applier) return;
  // Walking a copy keeps the loop's iterators valid when applier adds or removes values; it visits
  // what was present at the start.
  std::vector<CFHashTable::Entry> entries = theSet->table.Entries();
  for (const auto &entry : entries) applier(entry.key, context);
}

void CFSetAddValue(CFMutableSetRef theSet, const void *value) {
  if (theSet) theSet->Set(value, true, false);
}

void CFSetReplaceValue(CFMutableSetRef theSet, const void *value) {
  if (theSet) theSet->Set(value, false, true);
}

void CFSetSetValue(CFMutableSetRef theSet, const void *value) {
  if (theSet) theSet->Set(value, true, true);
}

void CFSetRemoveValue(CFMutableSetRef theSet, const void *value) {
  if (theSet) theSet->Remove(value);
}

void CFSetRemoveAllValues(CFMutableSetRef theSet) {
  if (theSet) theSet->RemoveAll();
}
