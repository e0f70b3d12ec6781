/*
 * Serves two fixed tables of named colours as colour lists. The first lookup of a list by name
 * turns both tables into retained names and colours, which then stay for the life of the process.
 * Finding a list or a colour is a plain scan by string equality, in table order.
 */
#include <AppKit/NSColorList.h>

#include <AppKit/NSColor.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSString.h>

#include <cstring>

namespace {

// Components run from 0 to 1; there is no alpha because Colors() makes each swatch opaque.
struct Swatch {
  const char *key;
  double red, green, blue;
};

// The basic colours, in the list's order.
constexpr Swatch kBasic[] = {
    {"Black", 0, 0, 0},     {"Blue", 0, 0, 1},      {"Brown", 0.6, 0.4, 0.2}, {"Cyan", 0, 1, 1},
    {"Green", 0, 1, 0},     {"Magenta", 1, 0, 1},   {"Orange", 1, 0.5, 0},    {"Purple", 0.5, 0, 0.5},
    {"Red", 1, 0, 0},       {"Yellow", 1, 1, 0},    {"White", 1, 1, 1},
};

// The crayon box, row by row: pale tints, full colours, dark shades and the
// greys between them.
constexpr Swatch kCrayons[] = {
    {"Cantaloupe", 1, 0.8, 0.4},  {"Honeydew", 0.8, 1, 0.4},    {"Spindrift", 0.4, 1, 0.8},  {"Sky", 0.4, 0.8, 1},
    {"Lavender", 0.8, 0.4, 1},    {"Carnation", 1, 0.435, 0.812}, {"Licorice", 0, 0, 0},     {"Snow", 1, 1, 1},
    {"Salmon", 1, 0.4, 0.4},      {"Banana", 1, 1, 0.4},        {"Flora", 0.4, 1, 0.4},      {"Ice", 0.4, 1, 1},
    {"Orchid", 0.4, 0.4, 1},      {"Bubblegum", 1, 0.4, 1},     {"Lead", 0.098, 0.098, 0.098}, {"Mercury", 0.902, 0.902, 0.902},
    {"Tangerine", 1, 0.5, 0},     {"Lime", 0.5, 1, 0},          {"Sea Foam", 0, 1, 0.5},     {"Aqua", 0, 0.5, 1},
    {"Grape", 0.5, 0, 1},         {"Strawberry", 1, 0, 0.5},    {"Tungsten", 0.2, 0.2, 0.2}, {"Silver", 0.8, 0.8, 0.8},
    {"Maraschino", 1, 0, 0},      {"Lemon", 1, 1, 0},           {"Spring", 0, 1, 0},         {"Turquoise", 0, 1, 1},
    {"Blueberry", 0, 0, 1},       {"Magenta", 1, 0, 1},         {"Iron", 0.298, 0.298, 0.298}, {"Magnesium", 0.702, 0.702, 0.702},
    {"Mocha", 0.5, 0.25, 0},      {"Fern", 0.25, 0.5, 0},       {"Moss", 0, 0.5, 0.25},      {"Ocean", 0, 0.25, 0.5},
    {"Eggplant", 0.25, 0, 0.5},   {"Maroon", 0.5, 0, 0.25},     {"Steel", 0.4, 0.4, 0.4},    {"Aluminum", 0.6, 0.6, 0.6},
    {"Cayenne", 0.5, 0, 0},       {"Asparagus", 0.5, 0.5, 0},   {"Clover", 0, 0.5, 0},       {"Teal", 0, 0.5, 0.5},
    {"Midnight", 0, 0, 0.5},      {"Plum", 0.5, 0, 0.5},        {"Tin", 0.498, 0.498, 0.498}, {"Nickel", 0.502, 0.502, 0.502},
};

// The swatches as retained names and colours.
template <size_t N>
std::vector<std::pair<NSString *, NSColor *>> Colors(const Swatch (&swatches)[N]) {
  // The factories return autoreleased objects, so each name and colour is retained here; without
  // that the entries would dangle once the pool drains. The references pass to the list that takes
  // the vector.
  std::vector<std::pair<NSString *, NSColor *>> colors;
  for (const Swatch &s : swatches)
    colors.emplace_back(
        static_cast<NSString *>(NSString::stringWithUTF8String(s.key)->retain()),
        static_cast<NSColor *>(NSColor::colorWithCalibratedRedGreenBlueAlpha(s.red, s.green, s.blue, 1)->retain()));
  return colors;
}

}  // namespace

// Takes over the references already held by the entries and retains only its own name.
NSColorList::NSColorList(const char *name, std::vector<Entry> entries)
    : name_(static_cast<NSString *>(NSString::stringWithUTF8String(name)->retain())), entries_(std::move(entries)) {}

NSColorList *NSColorList::colorListNamed(const NSString *name) {
  if (!name) return nullptr;
  // A local static is built once, on the first call with a non-null name, even if two threads
  // arrive together. Both lists are made whichever is asked for: 11 basic colours and 48 crayons.
  static NSColorList *const lists[] = {new NSColorList("Apple", Colors(kBasic)),
                                       new NSColorList("Crayons", Colors(kCrayons))};
  for (NSColorList *list : lists)
    if (list->name_->isEqualToString(name)) return list;
  return nullptr;
}

NSArray *NSColorList::availableColorLists() {
  // These names are written out separately from the ones given to the constructors above, so a
  // list added or renamed there must be changed here as well.
  return NSArray::arrayWithObjects({NSString::stringWithUTF8String("Apple"), NSString::stringWithUTF8String("Crayons")});
}

NSArray *NSColorList::allKeys() const {
  NSMutableArray *keys = NSMutableArray::array();
  for (const auto &[key, color] : entries_) keys->addObject(key);
  return keys;
}

NSColor *NSColorList::colorWithKey(const NSString *key) const {
  if (!key) return nullptr;
  // Looks in this list alone: "Brown" is found in "Apple" but gives nullptr in "Crayons". The
  // colour returned stays owned by the list, so a caller must not release it without retaining it
  // first.
  for (const auto &[name, color] : entries_)
    if (name->isEqualToString(key)) return color;
  return nullptr;
}
