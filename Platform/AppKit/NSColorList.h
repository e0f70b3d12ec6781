// Named colour lists: the two lists every program can ask for by name,
// "Apple" (the basic colours) and "Crayons" (the crayon box of the colour
// panel), each an ordered list of named colours.
#pragma once

#include <Foundation/NSObject.h>

#include <utility>
#include <vector>

class NSArray;
class NSColor;
class NSString;

class NSColorList : public NSObject {
public:
  // The list of that name; nullptr for a name no list has. Lives as long as
  // the process.
  static NSColorList *colorListNamed(const NSString *name);
  // The names of all lists.
  static NSArray *availableColorLists();

  NSString *name() const { return name_; }
  // The colour names in the list's order (autoreleased).
  NSArray *allKeys() const;
  // nullptr for a name not in the list.
  NSColor *colorWithKey(const NSString *key) const;

private:
  using Entry = std::pair<NSString *, NSColor *>;  // both retained
  NSColorList(const char *name, std::vector<Entry> entries);

  NSString *name_;
  std::vector<Entry> entries_;
};
