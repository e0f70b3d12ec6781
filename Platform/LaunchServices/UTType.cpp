/*
 * Answers C calls about type identifiers by turning the CFString arguments into std::string,
 * asking the type table, and wrapping the answer in a new CFString that the caller owns. The tag
 * class picks between extension and MIME lookups. A NULL identifier or tag is answered with NULL
 * or false before the table is asked. Nothing is kept between calls.
 */
#include <LaunchServices/UTType.h>
#include <LaunchServices/TypeTable.h>

#include <CoreFoundation/CFStringStd.h>

using namespace launchservices;

namespace {

enum class TagClass { None, Extension, MIMEType };

TagClass ClassOf(CFStringRef tagClass) {
  // NULL and unknown classes both end as None, which the callers turn into a NULL result.
  if (!tagClass) return TagClass::None;
  const std::string name = CFStringToStdString(tagClass);
  if (name == "public.filename-extension") return TagClass::Extension;
  if (name == "public.mime-type") return TagClass::MIMEType;
  return TagClass::None;
}

// NULL becomes an empty string, which the lookups read as no restriction when it stands for the
// conforming type.
std::string Text(CFStringRef string) { return string ? CFStringToStdString(string) : ""; }

CFStringRef NewOrNull(const std::string &text) { return text.empty() ? nullptr : CFStringCreateWithStdString(text); }

}

CFStringRef UTTypeCreatePreferredIdentifierForTag(CFStringRef inTagClass, CFStringRef inTag,
                                                 CFStringRef inConformingToUTI) {
  if (!inTag) return nullptr;
  switch (ClassOf(inTagClass)) {
    case TagClass::Extension:
      return CFStringCreateWithStdString(PreferredTypeForExtension(Text(inTag), Text(inConformingToUTI)));
    case TagClass::MIMEType:
      return CFStringCreateWithStdString(PreferredTypeForMIMEType(Text(inTag), Text(inConformingToUTI)));
    case TagClass::None: return nullptr;
  }
  return nullptr;
}

CFArrayRef UTTypeCreateAllIdentifiersForTag(CFStringRef inTagClass, CFStringRef inTag, CFStringRef inConformingToUTI) {
  CFStringRef preferred = UTTypeCreatePreferredIdentifierForTag(inTagClass, inTag, inConformingToUTI);
  if (!preferred) return nullptr;
  // The array holds just the preferred identifier. It retains its value, so the reference created
  // above is given back once the array exists.
  const void *values[] = {preferred};
  CFArrayRef all = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  CFRelease(preferred);
  return all;
}

CFStringRef UTTypeCopyPreferredTagWithClass(CFStringRef inUTI, CFStringRef inTagClass) {
  if (!inUTI) return nullptr;
  switch (ClassOf(inTagClass)) {
    case TagClass::Extension: return NewOrNull(PreferredExtension(Text(inUTI)));
    case TagClass::MIMEType: return NewOrNull(PreferredMIMEType(Text(inUTI)));
    case TagClass::None: return nullptr;
  }
  return nullptr;
}

Boolean UTTypeConformsTo(CFStringRef inUTI, CFStringRef inConformsToUTI) {
  return inUTI && inConformsToUTI && TypeConformsTo(Text(inUTI), Text(inConformsToUTI));
}

Boolean UTTypeEqual(CFStringRef inUTI1, CFStringRef inUTI2) {
  // Case is ignored, so "public.PNG" equals "public.png". NULL equals nothing, not even another
  // NULL.
  return inUTI1 && inUTI2 &&
         CFStringCompare(inUTI1, inUTI2, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

CFStringRef UTTypeCopyDescription(CFStringRef inUTI) { return inUTI ? NewOrNull(TypeDescription(Text(inUTI))) : nullptr; }

Boolean UTTypeIsDeclared(CFStringRef inUTI) { return inUTI && TypeIsDeclared(Text(inUTI)); }

Boolean UTTypeIsDynamic(CFStringRef inUTI) { return inUTI && TypeIsDynamic(Text(inUTI)); }
