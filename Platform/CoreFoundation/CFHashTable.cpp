#include "CFPrivate.h"

CFHashCode CFHashTable::HashOf(const void *key) const {
  return hash_ ? hash_(key) : reinterpret_cast<CFHashCode>(key) >> 3;
}

bool CFHashTable::KeysEqual(const void *a, const void *b) const {
  return a == b || (equal_ && equal_(a, b));
}

CFIndex CFHashTable::Find(const void *key) const {
  if (buckets_.empty()) return -1;
  CFHashCode hash = HashOf(key);
  for (CFIndex index : buckets_[hash % buckets_.size()]) {
    const Entry &entry = entries_[index];
    if (entry.hash == hash && KeysEqual(entry.key, key)) return index;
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
  if (entries_.size() + 1 > buckets_.size()) Rehash(std::max<size_t>(8, buckets_.size() * 2));
  CFHashCode hash = HashOf(key);
  entries_.push_back(Entry{key, value, hash});
  buckets_[hash % buckets_.size()].push_back(static_cast<CFIndex>(entries_.size() - 1));
}

void CFHashTable::RemoveAt(CFIndex index) {
  auto unlink = [this](CFIndex at) {
    auto &bucket = buckets_[entries_[at].hash % buckets_.size()];
    bucket.erase(std::find(bucket.begin(), bucket.end(), at));
  };
  CFIndex last = static_cast<CFIndex>(entries_.size()) - 1;
  unlink(index);
  if (index != last) {
    unlink(last);
    entries_[index] = entries_[last];
    buckets_[entries_[index].hash % buckets_.size()].push_back(index);
  }
  entries_.pop_back();
}

void CFHashTable::Clear() {
  entries_.clear();
  buckets_.clear();
}

void CFHashTable::Rehash(size_t bucketCount) {
  buckets_.assign(bucketCount, {});
  for (size_t i = 0; i < entries_.size(); ++i)
    buckets_[entries_[i].hash % bucketCount].push_back(static_cast<CFIndex>(i));
}
