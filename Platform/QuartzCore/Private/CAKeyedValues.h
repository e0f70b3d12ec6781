#pragma once

#include <Foundation/NSObject.h>

#include <map>
#include <string>

// Values that callers store on layers and animations by key: retained while
// stored, released when replaced, removed or at the owner's end.
class CAKeyedValues {
public:
  CAKeyedValues() = default;
  CAKeyedValues(const CAKeyedValues &) = delete;
  CAKeyedValues &operator=(const CAKeyedValues &) = delete;
  ~CAKeyedValues() {
    for (auto &entry : values_) entry.second->release();
  }

  void set(NSObject *value, const std::string &key) {
    if (value) value->retain();
    auto found = values_.find(key);
    if (found != values_.end()) {
      found->second->release();
      values_.erase(found);
    }
    if (value) values_[key] = value;
  }
  NSObject *get(const std::string &key) const {
    auto found = values_.find(key);
    return found == values_.end() ? nullptr : found->second;
  }

private:
  std::map<std::string, NSObject *> values_;
};
