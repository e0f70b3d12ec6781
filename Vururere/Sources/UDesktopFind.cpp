// The desktop's searches of its objects by title.

#include "UDesktop.h"
#include "UDesktopObject.h"

// Returns the first visible object, in table order, whose title begins with the filter, ignoring
// case: "do" finds "Documents" but not "My Documents". A null or empty filter finds nothing.
TDesktopObjectProtocol *TDesktop::FindObjectWithFilter(CFStringRef filter) {
  TScreenProtocol *screen = GetScreen();
  TArray *table = screen && screen->GetMainLayer() ? screen->GetMainLayer()->GetTable() : nullptr;
  const CFIndex length = filter ? CFStringGetLength(filter) : 0;
  if (!table || length == 0) return nullptr;
  for (CFIndex i = 0; i < table->Count(); ++i) {
    auto *object = dynamic_cast<TDesktopObject *>(static_cast<TObject *>(table->GetValue(i)));
    if (!object || !object->IsVisible()) continue;
    CFStringRef title = object->GetTitle();
    // The comparison reads as many characters of the title as the filter has, so shorter titles
    // must drop out first.
    if (!title || CFStringGetLength(title) < length) continue;
    if (CFStringCompareWithOptions(title, filter, CFRangeMake(0, length), kCFCompareCaseInsensitive) ==
        kCFCompareEqualTo)
      return object;
  }
  return nullptr;
}
