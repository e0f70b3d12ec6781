/*
 * Gives strings, paths, URLs and bookmark data their helper functions, grouped in one namespace
 * per kind of receiver. Text is shortened by measuring candidates with AppKit until one fits the
 * width or height. Questions about whether two paths mean the same item go through Identity, which
 * looks at device and inode instead of comparing text. Bookmarks rest on it too: bookmarkData
 * writes a path and its identity into a property list, and Resolve reads that back and refuses it
 * once a different item is at the path. Starting and stopping access adjusts counters in one map,
 * which accessLock guards.
 */
#include "NSStringUtilities.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSParagraphStyle.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSWorkspace.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/FileStamp.h>
#include <LaunchServices/LSInfo.h>
#include <LaunchServices/UTType.h>
#include <Metadata/MDItem.h>
#include <PCRE/PCRE.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "NSStringFileObjectUtilities.h"

namespace {

NSString *const kEllipsis = NSSTR("...");
// The engine's anchored-match option.
constexpr int kPCREAnchored = 0x10;

// A width exactly equal to the maximum still fits. The text is measured without a wrapping width,
// so this suits single-line labels.
bool Fits(const NSString *probe, const NSDictionary *attributes, CGFloat maximumWidth) {
  return NSStringDrawing::sizeWithAttributes(probe, attributes).width <= maximumWidth;
}

// The width is fixed and the height left practically unlimited, so that the text wraps as it would
// in the bounds and reports the height it really needs. Measuring with the true height could hide
// the overflow this test looks for.
bool FitsHeight(const NSString *probe, const NSDictionary *attributes, CGSize bounds) {
  const CGRect rect = NSStringDrawing::boundingRectWithSizeOptionsAttributes(
      probe, CGSizeMake(bounds.width, 2147483647.0), NSStringDrawingUsesLineFragmentOrigin, attributes);
  return rect.size.height <= bounds.height;
}

// Without a font the dictionary is empty rather than null, which leaves the choice of font to the
// drawing system.
NSDictionary *FontAttributes(NSFont *font) {
  return font ? NSDictionary::dictionaryWithObjectForKey(font, NSFontAttributeName) : NSDictionary::dictionary();
}

// Builds the paragraph style and the optional font and colour for one drawing or measuring call. A
// null font or colour is left out, since a dictionary cannot hold null. Measuring and drawing both
// come here, so that they wrap lines alike.
NSDictionary *TextAttributes(NSFont *font, NSColor *color, int alignment) {
  NSMutableParagraphStyle *style = NSMutableParagraphStyle::create();
  style->setAlignment(static_cast<NSTextAlignment>(alignment));
  style->setLineBreakMode(NSLineBreakByWordWrapping);
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  attributes->setObjectForKey(style, NSParagraphStyleAttributeName);
  // The dictionary holds its own reference by now; this gives up the one that create() returned.
  style->release();
  if (font) attributes->setObjectForKey(font, NSFontAttributeName);
  if (color) attributes->setObjectForKey(color, NSForegroundColorAttributeName);
  return attributes;
}

// The identity of an item on disk.
bool Identity(const std::string &path, dev_t &device, ino_t &inode) {
  // Device and inode are written even when nothing exists at the path, so a caller must look at
  // the result before using them.
  const FileStamp stamp = FileStamp::Of(path);
  device = stamp.device;
  inode = stamp.inode;
  return stamp.exists;
}

}  // namespace

namespace NSStringUtilities {

NSString *stringWithFloat(double value) {
  char buffer[64];
  // Fifteen significant digits are what a double carries faithfully from decimal text and back, so
  // 0.1 prints as "0.1" and not with a tail of rounding digits. Trailing zeros go too: 2.0 becomes
  // "2".
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return NSStringFromStdString(buffer);
}

NSString *stringWithInteger(int32_t value) { return NSString::stringWithFormat("%d", value); }

// intValue gives 0 both for "0" and for text that holds no number, so zero has to be recognised by
// comparing the text.
bool isInteger(const NSString *s) { return s && (s->intValue() != 0 || s->isEqualToString(NSSTR("0"))); }

bool isReturnKey(const NSString *s) { return s && s->isEqualToString(NSSTR("\n")); }

// Returns the receiver itself when it is short enough or null, and a new string only when
// something is cut. The length counts UTF-16 units.
const NSString *stringWithMaximumLength(const NSString *s, NSUInteger length) {
  return s && s->length() > length ? s->substringToIndex(length) : s;
}

// With ":" as the separator, "key:value" gives "value", while "key" (one part) and "a:b:c" (three
// parts) give nullptr.
NSString *component(const NSString *s, const ShortString &separator) {
  if (!s) return nullptr;
  NSArray *parts = s->componentsSeparatedByString(NSStringFromStdString(separator.str()));
  return parts->count() == 2 ? static_cast<NSString *>(parts->objectAtIndex(1)) : nullptr;
}

// The suffix is removed once: "a.txt.txt" without ".txt" is "a.txt". A null or empty suffix, or
// one that does not match, returns the receiver itself.
const NSString *stringByTrimmingSuffix(const NSString *s, const NSString *suffix) {
  return s && suffix && suffix->length() && s->hasSuffix(suffix) ? s->substringToIndex(s->length() - suffix->length()) : s;
}

const NSString *stringByTrimmingPrefix(const NSString *s, const NSString *prefix) {
  return s && prefix && prefix->length() && s->hasPrefix(prefix) ? s->substringFromIndex(prefix->length()) : s;
}

CGSize sizeWithFont(const NSString *s, NSFont *font) { return NSStringDrawing::sizeWithAttributes(s, FontAttributes(font)); }

NSString *stringByTruncatingWithFont(const NSString *s, NSFont *font, CGFloat maximumWidth, int position) {
  return stringByTruncating(s, FontAttributes(font), maximumWidth, position);
}

// Text that already fits is returned as a copy without an ellipsis. Otherwise shorter candidates
// are prepared first and then searched for the longest one that fits together with its ellipsis.
NSString *stringByTruncating(const NSString *s, const NSDictionary *attributes, CGFloat maximumWidth, int position) {
  if (!s || position < 0 || position > 2) return nullptr;
  if (Fits(s, attributes, maximumWidth)) return s->copy()->autorelease();
  NSMutableString *work = s->mutableCopy();
  // Builds the text as it would be shown, because the ellipsis takes up width as well. It works on
  // a copy, so the candidate stays free of dots.
  auto withEllipsis = [&](const NSString *text) {
    NSMutableString *probe = text->mutableCopy();
    if (position == 0) probe->appendString(kEllipsis);
    if (position == 1) probe->insertStringAtIndex(kEllipsis, probe->length() / 2);
    if (position == 2) probe->insertStringAtIndex(kEllipsis, 0);
    return static_cast<NSMutableString *>(probe->autorelease());
  };
  // The text after each removal of one more character, made without
  // measuring; then the fewest removals that fit, found by halving (the
  // width only shrinks as characters go), so that a long name costs a few
  // measurements instead of one per character. With nothing left the
  // ellipsis alone remains.
  std::vector<NSString *> shortened;
  while (work->length() > 0) {
    // The character to remove: the last, the middle or the first. For "abcdef" cut in the middle,
    // index 3 goes first, which leaves "abcef", and its candidate reads "ab...cef".
    const NSUInteger at = position == 0 ? work->length() - 1 : position == 1 ? work->length() / 2 : 0;
    work->deleteCharactersInRange(NSMakeRange(std::min(at, work->length() - 1), 1));
    shortened.push_back(static_cast<NSString *>(work->copy()->autorelease()));
  }
  work->release();
  // Reached for an empty string whose width still exceeds the maximum, as with a negative maximum.
  // The search below needs at least one candidate, since size() - 1 would wrap around.
  if (shortened.empty()) return withEllipsis(NSString::string())->copy()->autorelease();
  // Index 0 is the text with one character removed and the last index is the empty string. The
  // answer stays between low and high, both included.
  size_t low = 0, high = shortened.size() - 1;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    // A candidate that fits may still be beaten by a longer one at a lower index, so middle stays
    // in the range. One that does not fit is ruled out with everything before it.
    if (Fits(withEllipsis(shortened[middle]), attributes, maximumWidth))
      high = middle;
    else
      low = middle + 1;
  }
  // When no candidate fits, the search ends on the last one, the empty string, and the ellipsis
  // alone is returned even if it is wider than the maximum.
  return withEllipsis(shortened[low])->copy()->autorelease();
}

// Shortens wrapped text from the middle until its height fits. Unlike stringByTruncating it hands
// back the receiver itself when nothing has to be cut, and it measures after each removed
// character, so the cost grows with the number of characters removed.
NSString *stringByTruncatingWithBounds(const NSString *s, const NSDictionary *attributes, CGSize bounds) {
  if (!s || FitsHeight(s, attributes, bounds)) return const_cast<NSString *>(s);
  NSMutableString *work = static_cast<NSMutableString *>(s->mutableCopy()->autorelease());
  // Measures a copy with the ellipsis in place, so that work keeps only real characters and the
  // next removal cannot hit the dots.
  auto probe = [&] {
    NSMutableString *copy = static_cast<NSMutableString *>(work->mutableCopy()->autorelease());
    copy->insertStringAtIndex(kEllipsis, copy->length() / 2);
    return copy;
  };
  while (work->length() > 0) {
    work->deleteCharactersInRange(NSMakeRange(std::min(work->length() / 2, work->length() - 1), 1));
    if (FitsHeight(probe(), attributes, bounds)) break;
  }
  // The loop ends either on a text that fits or on an empty one; in the second case the result is
  // just the ellipsis.
  work->insertStringAtIndex(kEllipsis, work->length() / 2);
  return work;
}

// The limit applies to the kept text, and the ellipsis comes on top: "abcdef" with length 3 gives
// "abc...", six characters in all.
const NSString *stringByTruncatingCharacters(const NSString *s, NSUInteger length) {
  return s && s->length() > length ? s->substringToIndex(length)->stringByAppendingString(kEllipsis) : s;
}

static bool BreaksALabel(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Looks for the first character to mark before building anything, so that an ordinary name costs
// one scan and comes back as the same object.
NSString *stringByMarkingControlCharacters(NSString *s) {
  if (!s) return nullptr;
  const NSUInteger length = s->length();
  NSUInteger first = 0;
  while (first < length && !BreaksALabel(s->characterAtIndex(first))) ++first;
  if (first == length) return s;
  std::u16string marked;
  marked.reserve(length);
  for (NSUInteger i = 0; i < length; ++i) {
    const char16_t c = s->characterAtIndex(i);
    // One unit replaces one unit, so length and positions stay the same. Surrogates lie outside
    // the marked ranges, which keeps pairs whole.
    marked.push_back(i >= first && BreaksALabel(c) ? u'\uFFFD' : c);
  }
  return NSString::stringWithCharactersLength(reinterpret_cast<const UniChar *>(marked.data()), marked.size());
}

CFStringRef cfType(const NSString *s) { return s ? s->cf() : nullptr; }

}  // namespace NSStringUtilities

namespace NSStringDrawingAdditions {

// Uses the same drawing options and text attributes as drawInRect, so a rectangle measured here
// suits what is drawn there. Colour has no influence on size and is left out.
CGRect boundingRectWithSize(const NSString *s, CGSize size, NSFont *font, int alignment) {
  return NSStringDrawing::boundingRectWithSizeOptionsAttributes(
      s, size, NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading,
      TextAttributes(font, nullptr, alignment));
}

void drawInRect(const NSString *s, CGRect rect, NSFont *font, NSColor *color, int alignment) {
  NSStringDrawing::drawWithRectOptionsAttributes(s, rect,
                                                 NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading,
                                                 TextAttributes(font, color, alignment));
}

}  // namespace NSStringDrawingAdditions

namespace NSMutableStringUtilities {

// Empties the string in place, so that other holders of the same object see it empty too.
void deleteAllCharacters(NSMutableString *s) {
  if (s) s->setString(NSString::string());
}

}

namespace NSStringPathUtilities {

// getpwuid returns a record that later calls may overwrite, so the text is taken out of it at
// once. A user without an entry gets the empty name.
NSString *loginName() {
  if (passwd *entry = getpwuid(getuid())) return NSStringFromStdString(entry->pw_name);
  return NSSTR("");
}

// The password database is asked, not the HOME variable, so a changed environment does not
// redirect the result. Without an entry the root folder stands in.
NSString *homeFolder() {
  if (passwd *entry = getpwuid(getuid())) return NSStringFromStdString(entry->pw_dir);
  return NSSTR("/");
}

NSURL *fileURL(const NSString *path) { return path ? NSURL::fileURLWithPath(path->stringByExpandingTildeInPath()) : nullptr; }

// Launch Services hands over a string that the caller owns, hence the autorelease. A null path, a
// failed call and a missing description all end in the same fallback text.
NSString *fileKind(const NSString *path) {
  CFStringRef kind = nullptr;
  NSURL *url = fileURL(path);
  if (url && LSCopyKindStringForURL(url->cf(), &kind) == 0 && kind) return NSString::fromCF(kind)->autorelease();
  return NSSTR("Unknown File");
}

NSString *fileUTI(const NSString *path) {
  NSString *type =
      path ? NSStringFromStdString(MDItemContentTypeOfPath(NSStringToStdString(path->stringByExpandingTildeInPath())))
           : nullptr;
  // An undetermined type falls back to the most general item type, so humanReadableFileType has
  // something to describe for a null path as well.
  return type && type->length() ? type : NSString::fromCF(kUTTypeItem);
}

NSString *humanReadableFileType(const NSString *path) {
  CFStringRef description = UTTypeCopyDescription(fileUTI(path)->cf());
  return description ? NSString::fromCF(description)->autorelease() : nullptr;
}

// Derives the type from the extension alone, so the file need not exist. hasExtension also turns
// away a null path before it is used below.
NSString *preferredIdentifier(const NSString *path) {
  if (!hasExtension(path)) return nullptr;
  CFStringRef type =
      UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, path->pathExtension()->cf(), nullptr);
  return type ? NSString::fromCF(type)->autorelease() : nullptr;
}

const NSString *stringByExpandingTildeOutsideContainer(const NSString *path) {
  // "~user" names another user's folder: only "~" and "~/..." are ours.
  if (!path || path->length() == 0 || path->characterAtIndex(0) != '~') return path;
  // With the home folder /home/me, "~/Music" becomes "/home/me/Music" and "~" becomes "/home/me",
  // while "~other/Music" is returned as it is.
  if (path->length() > 1 && path->characterAtIndex(1) != '/') return path;
  return homeFolder()->stringByAppendingString(path->substringFromIndex(1));
}

// True when the path is the mount point of such a volume. The test is for identity, not
// containment, so a folder inside the volume gives false.
bool isMountedRemovableMedia(const NSString *path) {
  if (!path) return false;
  // The volumes mounted where the desktop mounts removable media.
  NSArray *volumes = NSWorkspace::sharedWorkspace()->mountedLocalVolumePaths();
  for (NSUInteger i = 0; i < volumes->count(); ++i) {
    auto *volume = static_cast<NSString *>(volumes->objectAtIndex(i));
    const std::string point = volume->fileSystemRepresentation();
    // The cheap prefix test comes first, so that the disk is consulted only for volumes that can
    // qualify.
    if ((point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0) && comparePaths(path, volume))
      return true;
  }
  return false;
}

// Both items must exist: a missing file does not even equal itself. The inode alone would not do,
// since numbers repeat from one file system to another.
bool comparePaths(const NSString *path, const NSString *other) {
  dev_t d1, d2;
  ino_t i1, i2;
  return path && other && Identity(NSStringToStdString(path->stringByExpandingTildeInPath()), d1, i1) &&
         Identity(NSStringToStdString(other->stringByExpandingTildeInPath()), d2, i2) && d1 == d2 && i1 == i2;
}

// The steps depend on their order. Characters are filtered before leading dots are stripped,
// because a removal can bring a dot to the front: "?.profile" becomes ".profile" and then
// "profile". Lengths are cut last, on the text that will be used.
NSString *fileSystemSafeName(const NSString *name) {
  if (!name) return nullptr;
  static const std::u16string unsafe = u"/\\?%*|\"<>:";
  std::u16string kept;
  for (NSUInteger i = 0; i < name->length(); ++i) {
    const char16_t c = name->characterAtIndex(i);
    // Line ends and tabs in a dropped text part words: they become spaces.
    if (c < 0x20 || c == 0x7F)
      kept.push_back(u' ');
    else if (unsafe.find(c) == std::u16string::npos)
      kept.push_back(c);
  }
  // A leading dot would hide the file; "." and ".." name other folders.
  const size_t firstKept = kept.find_first_not_of(u'.');
  // A name made up of dots alone is erased completely, and the result is then the empty string.
  kept.erase(0, firstKept == std::u16string::npos ? kept.size() : firstKept);
  NSString *safe = NSString::stringWithCharactersLength(reinterpret_cast<const UniChar *>(kept.data()), kept.size());
  // At most 128 characters, never half of a surrogate pair.
  NSUInteger limit = 128;
  // A low surrogate just past the limit means that its partner is the last unit kept. Lowering the
  // limit to 127 leaves out the whole pair.
  if (safe->length() > limit && (safe->characterAtIndex(limit) & 0xFC00) == 0xDC00) --limit;
  safe = const_cast<NSString *>(NSStringUtilities::stringWithMaximumLength(safe, limit));
  // File names hold at most 255 bytes; cut whole characters.
  while (safe->lengthOfBytesUsingEncoding(NSUTF8StringEncoding) > 255) {
    // Three-byte characters make this loop necessary: 128 of them take 384 bytes, and the loop
    // drops 43 to arrive at 85 characters and 255 bytes.
    NSUInteger cut = safe->length() - 1;
    if (cut > 0 && (safe->characterAtIndex(cut) & 0xFC00) == 0xDC00) --cut;
    safe = safe->substringToIndex(cut);
  }
  return safe;
}

ShortString pascalExtension(const NSString *path) { return path ? ShortString(NSStringToStdString(path->pathExtension())) : ShortString(); }

NSString *displayName(const NSString *path) { return path ? NSFileManager::defaultManager()->displayNameAtPath(path) : nullptr; }

bool hasExtension(const NSString *path) { return path && path->pathExtension()->length() > 0; }

NSString *extension(const NSString *path) { return path ? path->pathExtension() : nullptr; }

// Falls back to the full last component when removing the extension would leave nothing, so that a
// caller has a name to show.
NSString *lastPathComponentWithoutExtension(const NSString *path) {
  if (!path) return nullptr;
  NSString *last = path->lastPathComponent();
  NSString *base = last->stringByDeletingPathExtension();
  return base->length() ? base : last;
}

// Drops the folders and exchanges the extension: "/a/b.txt" with "pdf" gives "b.pdf".
// stringByReplacingExtension keeps the folders and gives "/a/b.pdf".
NSString *lastPathComponentWitExtension(const NSString *path, const NSString *extension) {
  if (!path) return nullptr;
  return path->lastPathComponent()->stringByDeletingPathExtension()->stringByAppendingPathExtension(extension);
}

NSString *stringByReplacingExtension(const NSString *path, const NSString *extension) {
  return path ? path->stringByDeletingPathExtension()->stringByAppendingPathExtension(extension) : nullptr;
}

// Goes through metaDataWithAttributes with a list of one name. A result of nullptr can mean an
// item that cannot be had or an attribute it lacks.
NSObject *metaData(const NSString *path, const NSString *attributeName) {
  NSDictionary *values = metaDataWithAttributes(path, NSArray::arrayWithObject(const_cast<NSString *>(attributeName)));
  return values ? values->objectForKey(attributeName) : nullptr;
}

// The path is used as given; a leading tilde is not expanded here, unlike in fileUTI or
// comparePaths.
NSDictionary *metaDataWithAttributes(const NSString *path, const NSArray *attributeNames) {
  if (!path || !attributeNames) return nullptr;
  MDItemRef item = MDItemCreate(nullptr, path->cf());
  if (!item) return nullptr;
  CFDictionaryRef values = MDItemCopyAttributes(item, attributeNames->cf());
  // The copied values are independent of the item, so it can be released before they are examined,
  // and no return path leaks it.
  CFRelease(item);
  return values ? NSDictionary::fromCF(values)->autorelease() : nullptr;
}

NSDictionary *fileAttributes(const NSString *path) {
  return path ? NSFileManager::defaultManager()->attributesOfItemAtPathError(path, nullptr) : nullptr;
}

// The null test on the attributes covers both a null path and an item whose attributes could not
// be read.
NSObject *fileAttribute(const NSString *path, const NSString *key) {
  NSDictionary *attributes = fileAttributes(path);
  return attributes && key ? attributes->objectForKey(key) : nullptr;
}

// A missing argument returns false before the file manager is called and leaves the error
// untouched, so a caller should set it to nullptr beforehand.
bool setFileAttribute(const NSString *path, const NSString *key, NSObject *value, NSError **error) {
  if (!path || !key || !value) return false;
  return NSFileManager::defaultManager()->setAttributesOfItemAtPathError(NSDictionary::dictionaryWithObjectForKey(value, const_cast<NSString *>(key)),
                                                                         path, error);
}

bool doesFileExist(const NSString *path) { return path && NSFileManager::defaultManager()->fileExistsAtPath(path); }

}  // namespace NSStringPathUtilities

namespace NSStringBookmarkUtilities {

NSData *bookmarkData(const NSString *path) {
  NSURL *url = NSStringPathUtilities::fileURL(path);
  return url ? NSURLBookmarkUtilities::bookmarkData(url) : nullptr;
}

}

namespace NSStringRegularExpressionUtilities {

namespace {

// Capturing groups: "(" not escaped, not in a class, not "(?".
int CaptureGroupCount(const std::string &pattern) {
  int count = 0;
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // An escaped character is stepped over, so "\\(" opens no group and "\\]" closes no class.
      ++i;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
      // A "]" directly after "[" is a member of the class and does not end it.
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (c == '(' && (i + 1 >= pattern.size() || pattern[i + 1] != '?')) {
      ++count;
    }
  }
  // The match vector has 99 entries, of which PCRE returns offsets in the first two thirds: 33
  // pairs, one for the whole match and 32 for groups. A higher count would read past the pairs.
  return std::min(count, 32);
}

}  // namespace

// Appends the groups of successive matches to one flat list, so a pattern with two groups and
// three matches gives six entries. A null string or pattern and a pattern that does not compile
// count as no match.
bool matchesWithExpression(const NSString *s, const NSString *pattern, NSUInteger options, NSArray **matches) {
  NSMutableArray *found = NSMutableArray::array();
  const char *error = nullptr;
  int offset = 0;
  PCRECode *code = s && pattern ? PCRECompile(pattern->UTF8String(), kPCRECaseless | kPCREUTF8, &error, &offset) : nullptr;
  int count = 0;
  if (code) {
    // PCRE reports byte offsets into the UTF-8 text, so the groups are cut from these bytes and
    // not from the NSString, whose positions count UTF-16 units.
    const std::string subject = NSStringToStdString(s);
    const bool anchored = options & 4;
    const int groupCount = CaptureGroupCount(NSStringToStdString(pattern));
    int vector[99];
    int start = 0;
    // The end position itself is included, because a pattern can match the empty text there.
    while (start <= static_cast<int>(subject.size())) {
      const int groups = PCREExec(code, nullptr, subject.data(), static_cast<int>(subject.size()), start,
                                  anchored ? kPCREAnchored : 0, vector, 99);
      if (groups < 0) break;
      ++count;
      for (int g = 1; g <= groupCount; ++g) {
        // The engine returns one more than the highest group that took part. For "(a)|(b)" on "a"
        // it returns 2, so group 2 has no offsets and is entered as null; this keeps the number of
        // entries per match constant.
        const int from = g < groups ? vector[2 * g] : -1, to = g < groups ? vector[2 * g + 1] : -1;
        found->addObject(from < 0 ? static_cast<NSObject *>(NSNull::null())
                                  : NSStringFromStdString(subject.substr(from, to - from)));
      }
      if (anchored) break;
      // After an empty match the search must move forward by itself, or it would find the same
      // match again without end.
      start = vector[1] > vector[0] ? vector[1] : vector[1] + 1;
    }
    PCREFree(code);
  }
  // The list is set even without a match, and is then empty. A pattern without groups leaves it
  // empty as well, so the return value is what tells whether there was a match.
  if (matches) *matches = found->copy()->autorelease();
  return count > 0;
}

// Passes option 4, so this form looks at one match at the start of the string.
bool matchesWithExpression(const NSString *s, const ShortString &pattern, NSArray **matches) {
  return matchesWithExpression(s, NSStringFromStdString(pattern.str()), 4, matches);
}

}  // namespace NSStringRegularExpressionUtilities

namespace NSURLUtilities {

NSURL *fileURLWithFSRef(const FSRef &ref) {
  NSString *path = NSStringFileObjectUtilities::stringWithFSRef(ref);
  return path ? NSURL::fileURLWithPath(path) : nullptr;
}

CFURLRef cfType(const NSURL *url) { return url ? url->cf() : nullptr; }

}  // namespace NSURLUtilities

namespace {

const char kBookmarkMarker[] = "VarnelBookmark";

std::mutex accessLock;
// The map is created on first use and not destroyed, so it is still there for calls made while the
// program exits. Callers hold accessLock while they use it.
std::map<std::string, int> &Accesses() {
  static auto *accesses = new std::map<std::string, int>;
  return *accesses;
}

// Turns bookmark data back into a URL, or into nullptr at the first thing that does not hold:
// unreadable data, a missing marker, a value of the wrong type, or an item that is gone.
NSURL *Resolve(const NSData *bookmark) {
  if (!bookmark) return nullptr;
  CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, bookmark->cf(), 0, nullptr, nullptr);
  if (!plist) return nullptr;
  NSObject *object = NSBridgeObject(plist)->autorelease();
  NSDictionary *record = object->isKindOfClass<NSDictionary>() ? static_cast<NSDictionary *>(object) : nullptr;
  if (!record || !record->objectForKey(NSStringFromStdString(kBookmarkMarker))) return nullptr;
  auto *path = record->objectForKey(NSSTR("path")) ? record->objectForKey(NSSTR("path"))->as<NSString>() : nullptr;
  auto *device = record->objectForKey(NSSTR("device")) ? record->objectForKey(NSSTR("device"))->as<NSNumber>() : nullptr;
  auto *inode = record->objectForKey(NSSTR("inode")) ? record->objectForKey(NSSTR("inode"))->as<NSNumber>() : nullptr;
  dev_t d;
  ino_t i;
  if (!path || !device || !inode || !Identity(NSStringToStdString(path), d, i)) return nullptr;
  // A path alone is not enough. If the folder was deleted and another created under its name, the
  // inode normally differs and the bookmark is refused.
  if (device->unsignedLongLongValue() != d || inode->unsignedLongLongValue() != i) return nullptr;
  return NSURL::fileURLWithPath(path);
}

}  // namespace

namespace NSURLBookmarkUtilities {

NSData *bookmarkData(const NSURL *url) {
  NSString *path = url && url->isFileURL() ? url->path() : nullptr;
  dev_t device;
  ino_t inode;
  if (!path || !Identity(NSStringToStdString(path), device, inode)) return nullptr;
  // The list alternates value and key, value first. Device and inode are stored as unsigned 64-bit
  // numbers, which is also how Resolve reads them.
  NSDictionary *record = NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithBool(true), NSStringFromStdString(kBookmarkMarker), path->stringByStandardizingPath(),
       NSSTR("path"), NSNumber::numberWithUnsignedLongLong(device), NSSTR("device"),
       NSNumber::numberWithUnsignedLongLong(inode), NSSTR("inode")});
  CFDataRef data = CFPropertyListCreateData(nullptr, record->cf(), kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  return data ? NSData::fromCF(data)->autorelease() : nullptr;
}

}  // namespace NSURLBookmarkUtilities

namespace NSDataBookmarkUtilities {

NSURL *startAccessingBookmarkURL(const NSData *bookmark) {
  NSURL *url = Resolve(bookmark);
  if (url) {
    std::lock_guard guard(accessLock);
    // A path without an entry starts at 0, so the first access makes it 1. The lock covers the
    // lookup and the change together.
    ++Accesses()[NSStringToStdString(url->path())];
  }
  return url;
}

NSURL *stopAccessingBookmarkURL(const NSData *bookmark) {
  NSURL *url = Resolve(bookmark);
  if (url) {
    std::lock_guard guard(accessLock);
    int &count = Accesses()[NSStringToStdString(url->path())];
    // The count stops at 0, so a surplus stop cannot cancel a later start.
    if (count > 0) --count;
  }
  return url;
}

int accessCount(const NSString *path) {
  std::lock_guard guard(accessLock);
  // Bookmarks store standardized paths and the counters are kept under them, so the path asked for
  // is brought into the same form. Using find avoids adding an entry for a mere question.
  auto found = Accesses().find(NSStringToStdString(path ? path->stringByStandardizingPath() : nullptr));
  return found == Accesses().end() ? 0 : found->second;
}

}  // namespace NSDataBookmarkUtilities

namespace NSDataUtilities {

CFDataRef cfType(const NSData *data) { return data ? data->cf() : nullptr; }

}
