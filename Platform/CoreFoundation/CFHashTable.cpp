#include "CFPrivate.h"

namespace {

// Up to this many entries a table is searched in place (the stored hashes are
// compared first): most dictionaries of property lists and archives are this
// small, and need no index at all.
constexpr size_t kSmallTable = 16;

size_t Mix(CFHashCode hash) {
  // Spread the hash's high bits over the low ones that pick a slot.
  UInt64 h = hash;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

}  // namespace

CFHashCode CFHashTable::HashOf(const void *key) const {
  return hash_ ? hash_(key) : reinterpret_cast<CFHashCode>(key) >> 3;
}

bool CFHashTable::KeysEqual(const void *a, const void *b) const {
  return a == b || (equal_ && equal_(a, b));
}

CFIndex CFHashTable::Find(const void *key) const {
  if (entries_.empty()) return -1;
  const CFHashCode hash = HashOf(key);
  if (slots_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].hash == hash && KeysEqual(entries_[i].key, key)) return static_cast<CFIndex>(i);
    return -1;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t slot = Mix(hash) & mask; slots_[slot] >= 0; slot = (slot + 1) & mask) {
    const Entry &entry = entries_[static_cast<size_t>(slots_[slot])];
    if (entry.hash == hash && KeysEqual(entry.key, key)) return slots_[slot];
  }
  return -1;
}

CFIndex CFHashTable::FindValue(const void *value, EqualFn valueEqual) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const void *v = entries_[i].value;
    if (v == value || (valueEqual && valueEqual(v, value))) return static_cast<CFIndex>(i);
  }
  return -1;
}

void CFHashTable::Insert(const void *key, const void *value) {
  const CFHashCode hash = HashOf(key);
  entries_.push_back(Entry{key, value, hash});
  if (slots_.empty() && entries_.size() <= kSmallTable) return;
  // At most half the slots are taken, so that probes stay short.
  if (entries_.size() * 2 > slots_.size()) {
    Rehash(std::max<size_t>(32, slots_.size() * 2));
    return;
  }
  const size_t mask = slots_.size() - 1;
  size_t slot = Mix(hash) & mask;
  while (slots_[slot] >= 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<CFIndex>(entries_.size() - 1);
}

size_t CFHashTable::SlotOf(CFIndex index) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = Mix(entries_[static_cast<size_t>(index)].hash) & mask;
  while (slots_[slot] != index) slot = (slot + 1) & mask;
  return slot;
}

// Frees a slot and moves later entries of its probe run back, so that every
// entry stays reachable from its home slot without tombstones.
void CFHashTable::Unlink(size_t slot) {
  const size_t mask = slots_.size() - 1;
  slots_[slot] = -1;
  for (size_t next = (slot + 1) & mask; slots_[next] >= 0; next = (next + 1) & mask) {
    const size_t home = Mix(entries_[static_cast<size_t>(slots_[next])].hash) & mask;
    // The entry may move to the free slot when its home is not in (slot, next].
    const bool between = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
    if (!between) {
      slots_[slot] = slots_[next];
      slots_[next] = -1;
      slot = next;
    }
  }
}

void CFHashTable::RemoveAt(CFIndex index) {
  const CFIndex last = static_cast<CFIndex>(entries_.size()) - 1;
  if (!slots_.empty()) {
    Unlink(SlotOf(index));
    if (index != last) slots_[SlotOf(last)] = index;
  }
  if (index != last) entries_[static_cast<size_t>(index)] = entries_[static_cast<size_t>(last)];
  entries_.pop_back();
  if (entries_.size() <= kSmallTable) slots_.clear();
}

void CFHashTable::Reserve(size_t count) {
  entries_.reserve(count);
  if (count <= kSmallTable) return;
  size_t slots = 32;
  while (slots < count * 2) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

void CFHashTable::Clear() {
  entries_.clear();
  slots_.clear();
}

void CFHashTable::Rehash(size_t slotCount) {
  slots_.assign(slotCount, -1);
  const size_t mask = slotCount - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = Mix(entries_[i].hash) & mask;
    while (slots_[slot] >= 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<CFIndex>(i);
  }
}
