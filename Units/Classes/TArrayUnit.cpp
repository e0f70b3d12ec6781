/*
 * Implements the ordered containers over one CFMutableArray per object, whose element callbacks
 * decide whether elements are retained and how they compare and print. Initialize creates that
 * array through MakePlatformArray unless a factory, a copy or a decode has already set array_, so
 * one made earlier survives. Index and nil checks sit in front of the Core Foundation calls, and
 * an object without a platform array counts as empty. Two ways of walking exist side by side:
 * TArrayEnumerator with its own position, which also feeds ForIndex through a per-thread variable,
 * and the cursor stored in the array itself.
 */
#include "TArrayUnit.h"

#include <Foundation/Diagnostics.h>

#include <cstdio>
#include <vector>

#include "CFUtilities.h"
#include "TArchiverUnit.h"

namespace {

// Where the last MoveNext of any enumerator left its position; per thread, so
// that arrays walked on a worker do not disturb the main thread's reading.
thread_local CFIndex gArrayEnumerationIndex = 0;

TObject *AsObject(const void *value) { return static_cast<TObject *>(const_cast<void *>(value)); }

// Core Foundation stores what this returns, so it must hand back the same pointer that it
// retained.
const void *RetainElement(CFAllocatorRef, const void *value) {
  AsObject(value)->Retain();
  return value;
}
void ReleaseElement(CFAllocatorRef, const void *value) { AsObject(value)->Release(); }
CFStringRef DescribeElement(const void *value) { return AsObject(value)->CopyDescription(); }
Boolean ElementsEqual(const void *first, const void *second) { return AsObject(first)->IsEqual(AsObject(second)); }

// The leading 0 is the version of the callback structure. Since ElementsEqual calls IsEqual,
// searches in an array with these callbacks can match a different object that counts as equal.
const CFArrayCallBacks kObjectArrayCallBacks = {0, RetainElement, ReleaseElement, DescribeElement, ElementsEqual};

// The address only: a raw pointer may point anywhere, so nothing behind it is
// read.
CFStringRef DescribePointer(const void *value) {
  // A 64-bit address printed as 0x and 16 digits makes 26 characters with the prefix, well inside
  // the 48; snprintf would cut rather than overrun.
  char text[48];
  std::snprintf(text, sizeof text, "pointer %p", value);
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
}

// Without retain and release callbacks the array takes no ownership, and without an equality
// callback Core Foundation compares the pointers themselves.
const CFArrayCallBacks kReferenceArrayCallBacks = {0, nullptr, nullptr, DescribePointer, nullptr};

// Bridges the C comparator to the virtual HandleSort. The context must be the TArray being sorted,
// as the Sort without arguments passes it.
CFComparisonResult CompareWithHandleSort(const void *first, const void *second, void *context) {
  return static_cast<TArray *>(context)->HandleSort(first, second);
}

// CFGetTypeID reads the value, so it must be a Core Foundation object or nil; a TObject or a raw
// pointer must not reach this check.
bool IsString(const void *value) { return value && CFGetTypeID(value) == CFStringGetTypeID(); }
bool IsURL(const void *value) { return value && CFGetTypeID(value) == CFURLGetTypeID(); }

// A pair with a value that is no string compares equal, which keeps CFStringCompare from being
// given another type.
CFComparisonResult CompareStrings(const void *first, const void *second, void *) {
  if (!IsString(first) || !IsString(second)) return kCFCompareEqualTo;
  return CFStringCompare(static_cast<CFStringRef>(first), static_cast<CFStringRef>(second), 0);
}

// Compares the URLs by their own strings as CFURLGetString gives them; a relative URL is not
// resolved against its base first.
CFComparisonResult CompareURLs(const void *first, const void *second, void *) {
  if (!IsURL(first) || !IsURL(second)) return kCFCompareEqualTo;
  return CFStringCompare(CFURLGetString(static_cast<CFURLRef>(first)),
                         CFURLGetString(static_cast<CFURLRef>(second)), 0);
}

}  // namespace

TOBJECT_IMPLEMENT(TArray)
TOBJECT_IMPLEMENT(TObjectArray)
TOBJECT_IMPLEMENT(TReferenceArray)
TOBJECT_IMPLEMENT(TTypeArray)

TOBJECT_REGISTER(TTypeArray);
// Like TTypeArray above, this kind overrides EncodeData and DecodeData; TReferenceArray does
// neither and is not registered.
TOBJECT_REGISTER(TObjectArray);

// ---------------------------------------------------------------------------
// TArrayEnumerator

bool TArrayEnumerator::MoveNext() {
  // The count is read anew at each step, so elements appended during the walk are still reached.
  const CFIndex count = array_ ? array_->Count() : 0;
  if (position_ < count) current_ = array_->GetValue(position_);
  // Moves on even past the end. With two elements the calls leave position_ at 1, 2 and 3 and
  // answer true, true, false, so ForIndex reads 0, 1 and then 2, while Current still holds the
  // last element.
  ++position_;
  gArrayEnumerationIndex = position_;
  return position_ <= count;
}

// Also rewinds the array's built-in cursor, so a loop over Enumerate on the same array starts
// again from the first element.
void TArrayEnumerator::Reset() {
  position_ = 0;
  gArrayEnumerationIndex = 0;
  if (array_) array_->ResetEnumeration();
}

// The shared variable holds the position after the step, one more than the index in hand. A nested
// walk on the same thread overwrites it, so read the outer index before the inner loop starts.
CFIndex TArray::ForIndex() { return gArrayEnumerationIndex - 1; }

// ---------------------------------------------------------------------------
// TArray: life cycle

void TArray::Initialize() {
  inherited::Initialize();
  if (&GetClass() == &TArray::StaticClass()) diagnostics::Warning("allocated an abstract TArray.");
  MakePlatformArray();
}

// Does nothing when array_ is set, which lets Initialize and DecodeData both call it in either
// order. A kind whose ElementCallBacks answers nil stays without a platform array, and its changes
// then have no effect.
void TArray::MakePlatformArray() {
  if (array_) return;
  if (const CFArrayCallBacks *callbacks = ElementCallBacks())
    array_ = CFArrayCreateMutable(nullptr, capacity_, callbacks);
}

void TArray::Deallocate() {
  // Only this object's reference is dropped. Someone who retained the result of CFType keeps the
  // platform array and its elements alive.
  if (array_) CFRelease(array_);
  array_ = nullptr;
  inherited::Deallocate();
}

void TArray::CopyInstanceVariables(TObject *source) {
  inherited::CopyInstanceVariables(source);
  TArray *other = dynamic_cast<TArray *>(source);
  if (!other || !other->array_) return;
  if (array_) CFRelease(array_);
  // The copy takes over the source's callbacks and retains the elements through them, so
  // afterwards both arrays change independently but share their elements.
  array_ = CFArrayCreateMutableCopy(nullptr, 0, other->array_);
}

TArray *TArray::ArrayByAddingValue(const void *value) {
  TArray *array = dynamic_cast<TArray *>(GetClass().Allocate());
  if (!array) return nullptr;
  // Set before Initialize, which would otherwise create an empty array; the copied one already has
  // the right callbacks. The elements are shared with this array, not copied.
  if (array_) array->array_ = CFArrayCreateMutableCopy(nullptr, 0, array_);
  array->Initialize();
  array->AppendValue(value);
  return static_cast<TArray *>(array->Autorelease());
}

void TArray::Show() {
  // CFShow prints each element through the description callback, so raw pointers appear as
  // addresses only.
  if (array_) CFShow(array_);
}

// ---------------------------------------------------------------------------
// TArray: access and search

void *TArray::GetValue(CFIndex index) const {
  // Core Foundation does not accept an index outside the array, so it is caught here. The element
  // is returned without a retain and may end once it is removed.
  if (index < 0 || index >= Count()) return nullptr;
  return const_cast<void *>(CFArrayGetValueAtIndex(array_, index));
}

CFIndex TArray::GetFirstIndex(const void *value) const {
  if (!value || !array_) return -1;
  return CFArrayGetFirstIndexOfValue(array_, Range(), value);
}

CFIndex TArray::GetLastIndex(const void *value) const {
  if (!value || !array_) return -1;
  return CFArrayGetLastIndexOfValue(array_, Range(), value);
}

bool TArray::ContainsValue(const void *value) const {
  return value && array_ && CFArrayContainsValue(array_, Range(), value);
}

CFIndex TArray::CountValues(const void *value) const {
  if (!value || !array_) return 0;
  return CFArrayGetCountOfValue(array_, Range(), value);
}

// ---------------------------------------------------------------------------
// TArray: changes

void TArray::AppendValue(const void *value) {
  if (value && array_) CFArrayAppendValue(array_, value);
}

void TArray::InsertValue(CFIndex index, const void *value) {
  // An index equal to the count is allowed and appends: with three elements, 0 to 3 are valid.
  if (value && array_ && index >= 0 && index <= Count()) CFArrayInsertValueAtIndex(array_, index, value);
}

void TArray::ReplaceValue(CFIndex index, const void *value) {
  // The bound is stricter than for an insertion, because CFArraySetValueAtIndex at the count would
  // append instead of replacing.
  if (value && array_ && index >= 0 && index < Count()) CFArraySetValueAtIndex(array_, index, value);
}

void TArray::ExchangeValues(CFIndex first, CFIndex second) {
  const CFIndex count = Count();
  if (first >= 0 && first < count && second >= 0 && second < count)
    CFArrayExchangeValuesAtIndices(array_, first, second);
}

void TArray::AppendArray(TArray *other) {
  if (!other || !array_) return;
  // By index over the count taken first, so an array appended to itself
  // doubles once.
  const CFIndex count = other->Count();
  // When the other array has no platform array its count is 0, so the nil reference is never used.
  for (CFIndex i = 0; i < count; ++i) CFArrayAppendValue(array_, CFArrayGetValueAtIndex(other->array_, i));
}

void TArray::RemoveValueAtIndex(CFIndex index) {
  if (index >= 0 && index < Count()) CFArrayRemoveValueAtIndex(array_, index);
}

void TArray::RemoveValue(const void *value) {
  const CFIndex count = Count();
  for (CFIndex i = 0; i < count; ++i) {
    // Compares addresses instead of calling the equality callback, so an equal but distinct object
    // stays. Returning at once also keeps the loop from running on with an outdated count.
    if (CFArrayGetValueAtIndex(array_, i) == value) {
      CFArrayRemoveValueAtIndex(array_, i);
      return;
    }
  }
}

void TArray::RemoveFirstValue() { RemoveValueAtIndex(0); }

// Limit is -1 for an empty array, which RemoveValueAtIndex ignores.
void TArray::RemoveLastValue() { RemoveValueAtIndex(Limit()); }

void TArray::RemoveAllValues() {
  if (array_) CFArrayRemoveAllValues(array_);
}

void TArray::RemoveValuesInArray(TArray *other) {
  if (!other) return;
  // The pointers are gathered first because the other array may be this one, which shrinks as
  // values go. Each entry removes one occurrence: taking [A, A] from [A, B, A, A] leaves [B, A].
  std::vector<const void *> values;
  values.reserve(static_cast<size_t>(other->Count()));
  for (CFIndex i = 0; i < other->Count(); ++i) values.push_back(CFArrayGetValueAtIndex(other->array_, i));
  for (const void *value : values) RemoveValue(value);
}

void TArray::Reverse() {
  // Swaps from both ends until the indexes meet, leaving a middle element in place. An empty array
  // starts with j at -1 and is not touched.
  for (CFIndex i = 0, j = Limit(); i < j; ++i, --j) CFArrayExchangeValuesAtIndices(array_, i, j);
}

void TArray::Reorder(CFIndex from, CFIndex to) { ReorderHolding(from, to, nullptr, nullptr); }

void TArray::ReorderHolding(CFIndex from, CFIndex to, void (*hold)(const void *), void (*letGo)(const void *)) {
  if (from < 0 || from >= Count()) return;
  const void *value = CFArrayGetValueAtIndex(array_, from);
  // Must come before the removal, whose release callback could otherwise drop the last reference
  // to the element.
  if (hold) hold(value);
  CFArrayRemoveValueAtIndex(array_, from);
  // The count is already one smaller here. Moving index 0 of [A, B, C, D] to 2 first gives [B, C,
  // D] and then [B, C, A, D]; a target of 3 equals the count and inserts at the end.
  if (to > Count())
    CFArrayAppendValue(array_, value);
  else
    CFArrayInsertValueAtIndex(array_, to < 0 ? 0 : to, value);
  if (letGo) letGo(value);
}

CFComparisonResult TArray::HandleSort(const void *, const void *) { return kCFCompareEqualTo; }

void TArray::Sort() {
  if (array_) CFArraySortValues(array_, Range(), CompareWithHandleSort, this);
}

void TArray::Sort(CFComparatorFunction comparator, void *context) {
  if (array_ && comparator) CFArraySortValues(array_, Range(), comparator, context);
}

void TArray::SortWithStrings() { Sort(CompareStrings); }

void TArray::SortWithURLs() { Sort(CompareURLs); }

// ---------------------------------------------------------------------------
// TArray: the built-in cursor

bool TArray::Enumerate() {
  if (!array_) return false;
  // The cursor is the index plus one, with 0 meaning before the first element. Three elements give
  // 1, 2 and 3 with true; the fourth call returns to 0 and answers false, ready for a new walk. A
  // loop left early keeps its place, so call ResetEnumeration before the next one.
  ++cursor_;
  if (cursor_ <= Count()) return true;
  cursor_ = 0;
  return false;
}

bool TArray::Enumerate(void *&value) {
  // Read before the cursor advances, when it still equals the index of the coming element. On the
  // closing call it lies past the end and the value becomes nil.
  value = GetValue(cursor_);
  return Enumerate();
}

// ---------------------------------------------------------------------------
// TObjectArray

const CFArrayCallBacks *TObjectArray::ElementCallBacks() const { return &kObjectArrayCallBacks; }

// The element is retained across the move, so an object owned only by this array survives its
// removal.
void TObjectArray::Reorder(CFIndex from, CFIndex to) {
  ReorderHolding(
      from, to, [](const void *value) { AsObject(value)->Retain(); },
      [](const void *value) { AsObject(value)->Release(); });
}

void TObjectArray::CopyInstanceVariables(TObject *source) {
  // The base makes a separate platform array that shares the elements, so emptying it below leaves
  // the source as it was.
  inherited::CopyInstanceVariables(source);
  TObjectArray *other = dynamic_cast<TObjectArray *>(source);
  if (!other || !array_) return;
  // A copied object array owns copies of the elements, not the elements.
  RemoveAllValues();
  for (CFIndex i = 0; i < other->Count(); ++i) {
    TObject *copy = other->GetObjectValue(i)->Copy();
    if (!copy) continue;
    AppendValue(copy);
    // Drops the reference from Copy, leaving the one that the array took on appending. An element
    // without a copy was skipped above, so the result can be shorter than the source.
    copy->Release();
  }
}

void TObjectArray::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  // By index from the first element: the built-in cursor may stand anywhere.
  for (CFIndex i = 0; i < Count(); ++i) GetObjectValue(i)->ArchiveObject(archiver);
}

void TObjectArray::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // Decoding may run before Initialize; without a platform array AppendValue would drop the
  // objects.
  MakePlatformArray();
  const CFIndex limit = archiver->Limit();
  // The limit is taken as the last index, hence the inclusive comparison; at -1 the loop does not
  // run.
  for (CFIndex i = 0; i <= limit; ++i) {
    TObject *object = TObjectUnit::AllocateFromArchive(archiver, i, GetInitializationParameters());
    if (!object) {
      // Left-out entries are counted and leave no gap, so later elements move to lower indexes
      // than they had in the archive.
      TObjectUnit::NoteEntriesLeftOut(1);
      continue;
    }
    AppendValue(object);
    object->Release();
  }
}

void TObjectArray::Show() {
  diagnostics::OutputFormat("%ld values (", static_cast<long>(Count()));
  for (CFIndex i = 0; i < Count(); ++i) GetObjectValue(i)->Show();
  diagnostics::Output(")");
}

// ---------------------------------------------------------------------------
// TReferenceArray

const CFArrayCallBacks *TReferenceArray::ElementCallBacks() const { return &kReferenceArrayCallBacks; }

// ---------------------------------------------------------------------------
// TTypeArray

void TTypeArray::InsertOwned(CFIndex index, CFTypeRef value) {
  // Consumes the caller's reference: the array retains what it stores, and the final release also
  // covers a value refused for its index. A negative index means append.
  if (!value) return;
  if (index < 0)
    AppendValue(value);
  else
    InsertValue(index, value);
  CFRelease(value);
}

void TTypeArray::AppendBooleanValue(bool value) { AppendValue(value ? kCFBooleanTrue : kCFBooleanFalse); }

void TTypeArray::AppendStringValue(const ShortString &value) { AppendValue(CFUtilities::CFSTR(value)); }

void TTypeArray::AppendIntegerValue(int32_t value) {
  InsertOwned(-1, CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

void TTypeArray::AppendDataValue(size_t length, const void *bytes) {
  // Nil bytes are accepted only with a length of 0, which stores an empty data value.
  if (!bytes && length) return;
  InsertOwned(-1, CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)));
}

void TTypeArray::InsertBooleanValue(CFIndex index, bool value) {
  InsertValue(index, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void TTypeArray::InsertStringValue(CFIndex index, const ShortString &value) {
  InsertValue(index, CFUtilities::CFSTR(value));
}

void TTypeArray::InsertIntegerValue(CFIndex index, int32_t value) {
  // InsertOwned would take a negative index as a request to append, so it is refused here first.
  if (index < 0) return;
  InsertOwned(index, CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

void TTypeArray::InsertDataValue(CFIndex index, size_t length, const void *bytes) {
  if (index < 0 || (!bytes && length)) return;
  InsertOwned(index, CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)));
}

int32_t TTypeArray::GetIntegerValue(CFIndex index) const {
  const void *value = GetValue(index);
  if (!value) return -1;
  int32_t result = 0;
  // CFNumberGetValue reports failure when the number does not convert exactly, so 3000000000 or
  // 1.5 reads as 0, not as a cut value.
  if (CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result))
    return 0;
  return result;
}

ShortString TTypeArray::GetStringValue(CFIndex index) const {
  const void *value = GetValue(index);
  if (!IsString(value)) return {};
  CFStringRef string = static_cast<CFStringRef>(value);
  const CFRange all = CFRangeMake(0, CFStringGetLength(string));
  UInt8 bytes[ShortString::kCapacity];
  CFIndex used = 0;
  // Answers the number of characters converted, not bytes. With 200 characters of two bytes each
  // the buffer fills early, fewer than 200 are converted, and the check below returns empty.
  const CFIndex converted =
      CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, bytes, sizeof bytes, &used);
  // A string whose UTF-8 form does not fit reads empty rather than cut.
  if (converted != all.length) return {};
  return ShortString(std::string_view(reinterpret_cast<const char *>(bytes), static_cast<size_t>(used)));
}

bool TTypeArray::GetBooleanValue(CFIndex index) const {
  const void *value = GetValue(index);
  // The boolean constants are single shared objects, so comparing pointers is enough. Only that
  // false constant and a missing element read false; a number 0 reads true.
  return value && value != kCFBooleanFalse;
}

bool TTypeArray::GetDataValue(CFIndex index, void *buffer, size_t capacity) const {
  const void *value = GetValue(index);
  if (!value || CFGetTypeID(value) != CFDataGetTypeID()) return false;
  CFDataRef data = static_cast<CFDataRef>(value);
  const size_t length = static_cast<size_t>(CFDataGetLength(data));
  if (length > capacity) return false;
  // Skipped for empty data, so a nil buffer is acceptable when there is nothing to copy.
  if (length) CFDataGetBytes(data, CFRangeMake(0, static_cast<CFIndex>(length)), static_cast<UInt8 *>(buffer));
  return true;
}

void TTypeArray::Reorder(CFIndex from, CFIndex to) {
  // The counterpart of TObjectArray's version for Core Foundation values, which need CFRetain and
  // CFRelease instead of the TObject methods.
  ReorderHolding(
      from, to, [](const void *value) { CFRetain(value); }, [](const void *value) { CFRelease(value); });
}

void TTypeArray::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  if (!array_) return;
  // A snapshot, so that later changes to the array do not reach the archive.
  CFArrayRef values = CFArrayCreateCopy(nullptr, array_);
  archiver->SetIndexedValue(values);
  CFRelease(values);
}

void TTypeArray::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // Ensures there is an array to append to, as in TObjectArray. Decoded values are added after any
  // elements already present.
  MakePlatformArray();
  CFArrayRef values = archiver->GetIndexedObjects();
  if (!values) return;
  const CFIndex count = CFArrayGetCount(values);
  for (CFIndex i = 0; i < count; ++i) AppendValue(CFArrayGetValueAtIndex(values, i));
}
