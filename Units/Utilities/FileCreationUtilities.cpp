/*
 * Reads dropped content into a dictionary that says which kind of file to make, and makes the
 * files. A creating routine cleans the proposed name with SafeName, has UniqueFileNameForDirectory
 * number it until nothing in the folder has it, joins it to the folder with PathInFolder, writes,
 * and then hides the extension. A null from one step passes down the chain, so a failure ends in a
 * null path. Errors meant for the user go through PresentError, whose handler is the one piece of
 * state kept between calls.
 */
#include "FileCreationUtilities.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSAttributedString.h>
#include <AppKit/NSPasteboard.h>
#include <CoreFoundation/CFFileOperations.h>
#include <Foundation/Diagnostics.h>
#include <Foundation/NSError.h>
#include <Foundation/NSFileManager.h>
#include <LaunchServices/UTType.h>
#include <PCRE/PCRE.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "CarbonUtilities.h"
#include "NSPasteboardUtilities.h"
#include "NSStringFileObjectUtilities.h"
#include "NSStringUtilities.h"
#include "Testing/FileCreationUtilitiesTesting.h"
#include "TArrayUnit.h"
#include "TBinaryResourceUnit.h"

namespace FileCreationUtilities {

NSString *const KFILECREATIONKEYTYPE = NSSTR("type");
NSString *const KFILECREATIONKEYPROMISEDCONTENT = NSSTR("promisedContent");
NSString *const KFILECREATIONKEYRICHTEXT = NSSTR("richText");
NSString *const KFILECREATIONKEYPLAINTEXT = NSSTR("plainText");
NSString *const KFILECREATIONKEYEXTENSION = NSSTR("extension");
NSString *const KFILECREATIONKEYFILENAME = NSSTR("fileName");
NSString *const KFILECREATIONKEYDATA = NSSTR("data");
NSString *const KFILECREATIONKEYURL = NSSTR("url");
NSString *const KUTTYPEURLNAME = NSSTR("public.url-name");

namespace {

NSString *const kUntitled = NSSTR("Untitled");
NSString *const kPromisedContentType = NSSTR("com.apple.pasteboard.promised-file-content-type");

NSString *CF(CFStringRef type) { return NSString::fromCF(type); }

// A static inside a function is built on first use, so the handler can be set during start-up
// without regard to the order of initialization. It is returned by reference because
// SetErrorPresenter assigns through it.
std::function<void(NSError *)> &Presenter() {
  static std::function<void(NSError *)> presenter;
  return presenter;
}

// The file-writing error of text that the encoding cannot represent.
constexpr NSInteger kNSFileWriteInapplicableStringEncodingError = 517;
// The file-writing error of content that does not fit where it goes.
constexpr NSInteger kNSFileWriteOutOfSpaceError = 640;

// Call this straight after the failing call, before anything else can change errno. Callers set
// errno to 0 first, so a failure that leaves no code is reported as EIO and not as success.
NSError *ErrorOfLastCall(const NSString *path) { return NSError::errorWithPOSIXCodePath(errno ? errno : EIO, path); }

// A name from dropped content as one safe component; "Untitled" when nothing
// usable is left.
NSString *SafeName(const NSString *name) {
  // The cleaning may leave null or an empty string, so both are tested before the result is used.
  NSString *safe = name ? NSStringPathUtilities::fileSystemSafeName(name) : nullptr;
  return safe && safe->length() ? safe : kUntitled;
}

// The first characters of a text, trimmed, without one leading ".".
NSString *PreviewText(const NSString *text) {
  if (!text || text->length() == 0) return kUntitled;
  // The limit counts UTF-16 units, and trimming comes later: a text that begins with 24 spaces
  // yields "Untitled" even when words follow them.
  NSUInteger count = std::min<NSUInteger>(24, text->length());
  // A cut after the first half of a surrogate pair would leave a broken character. With 23 letters
  // and then an emoji, the unit at index 23 is 0xD8xx to 0xDBxx, so the count drops to 23 and the
  // emoji is left out whole. Nothing is cut when the count equals the length, so no test is needed
  // then.
  if (count < text->length() && (text->characterAtIndex(count - 1) & 0xFC00) == 0xD800) --count;
  // Trimming follows the cut because the cut itself may end in a space.
  NSString *preview = text->substringToIndex(count)->stringByTrimmingWhitespaceAndNewlines();
  // A file whose name begins with a full stop is hidden in the Finder.
  preview = const_cast<NSString *>(NSStringUtilities::stringByTrimmingPrefix(preview, NSSTR(".")));
  return preview->length() ? preview : kUntitled;
}

// The path of the name inside the folder, or nullptr (with a warning) when
// the name would lead out of it.
NSString *PathInFolder(NSString *folder, NSString *name) {
  // A null here comes from an earlier step, such as a folder without a path, and is passed on
  // without a warning.
  if (!folder || !name) return nullptr;
  NSString *path = folder->stringByAppendingPathComponent(name);
  // The first tests catch names that are no single component. The last one takes the joined path
  // apart again and compares its parent with the folder, both standardized so that two spellings
  // of one folder count as equal.
  if (name->length() == 0 || name->containsString(NSSTR("/")) || name->isEqualToString(NSSTR(".")) ||
      name->isEqualToString(NSSTR("..")) ||
      !path->stringByDeletingLastPathComponent()->stringByStandardizingPath()->isEqualToString(
          folder->stringByStandardizingPath())) {
    diagnostics::WarningFormat("the name \"%s\" does not stay in the folder %s", name->UTF8String(),
                               folder->UTF8String());
    return nullptr;
  }
  return path;
}

NSString *FolderPath(const FSRef &folder) { return NSStringFileObjectUtilities::stringWithFSRef(folder); }

// A unique name for a file named after the first words of a text: a full
// stop among the words is no extension, so the number goes after them all.
NSString *UniqueNameForText(const FSRef &folder, NSString *words, const char *extension) {
  // The extension is joined to the words first, so that it is the one split off later. "notes
  // v1.2" with "txt" becomes "notes v1.2 1.txt"; given separately, "2" would be taken for the
  // extension and the result would be "notes v1 1.2.txt".
  return UniqueFileNameForDirectory(folder, NSString::stringWithFormat("%s.%s", words->UTF8String(), extension),
                                    nullptr);
}

// A whole match of the pattern at the end of the text: where it begins, and
// the value of its digits when it has any.
bool TrailingMatch(const char *pattern, const std::string &text, size_t &start, bool &hasDigits, int &value) {
  const char *error = nullptr;
  int offset = 0;
  // In UTF-8 mode the offsets found are still byte offsets, so they can be used directly on the
  // std::string.
  PCRECode *code = PCRECompile(pattern, kPCRECaseless | kPCREUTF8, &error, &offset);
  if (!code) return false;
  // PCRE wants three integers for each group, a third of them as its own workspace. Entries 0 and
  // 1 bound the whole match, 2 and 3 the digits.
  int vector[30];
  const int found = PCREExec(code, nullptr, text.data(), static_cast<int>(text.size()), 0, 0, vector, 30);
  PCREFree(code);
  // Covers both no match and an error, which are negative; the output arguments are left as they
  // were.
  if (found < 1) return false;
  start = static_cast<size_t>(vector[0]);
  // The digit group may match nothing, in which case its two offsets are equal: "Notes copy"
  // matches the copy pattern but has no digits.
  hasDigits = found > 1 && vector[3] > vector[2];
  value = hasDigits ? std::atoi(text.substr(vector[2], vector[3] - vector[2]).c_str()) : 0;
  return true;
}

// Cuts the text to at most the bytes, at a character boundary.
std::string CutUTF8(const std::string &text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // The byte at this position is the first one dropped. While it is a continuation byte (10xxxxxx)
  // the cut would split a character, so it moves back: "aé" is three bytes, and a limit of 2 gives
  // "a".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Whether anything has the path's name, a symbolic link included, even one
// that leads nowhere: a new file never takes the place of an entry, nor
// goes where a link of that name points.
bool EntryExists(const NSString *path) { return CFFileEntryExists(path->fileSystemRepresentation()); }

void HideExtension(NSString *path) { NSStringFileObjectUtilities::setExtensionHidden(path, true); }

bool WriteData(const NSData *data, NSString *path) {
  // Cleared so that a code left by an earlier call is not reported as the reason for this failure.
  errno = 0;
  // Null data writes an empty file, which CreateNewClipping relies on.
  if ((data ? data : NSData::data())->writeToFileAtomically(path, true)) return true;
  PresentError(ErrorOfLastCall(path));
  return false;
}

}  // namespace

// Replaces the handler for the whole process; an empty function brings the alert back.
void SetErrorPresenter(std::function<void(NSError *)> presenter) { Presenter() = std::move(presenter); }

void PresentError(NSError *error) {
  if (Presenter())
    Presenter()(error);
  else
    NSAlert::alertWithError(error)->runModal();
}

// The order of the tests decides, since one item often offers several types: an image that also
// carries its address is an image, and rich text that also has plain text is rich text. The more
// specific kinds therefore stand before the general ones, and plain text comes last.
NSMutableDictionary *FileCreationAttributesForPasteboardItem(const NSPasteboardItem *item) {
  using namespace NSPasteboardItemCommonTypes;
  NSMutableDictionary *attributes = NSMutableDictionary::dictionary();
  if (!item) return attributes;
  // A dictionary cannot hold null, so a value the item lacks leaves its key out. Readers have to
  // expect missing keys, even for a known kind.
  auto set = [&](NSObject *value, NSString *key) {
    if (value) attributes->setObjectForKey(value, key);
  };
  auto kind = [&](int32_t code, bool promised) {
    set(NSNumber::numberWithInt(code), KFILECREATIONKEYTYPE);
    // The key is present with true or not present; it is not set to false.
    if (promised) set(NSNumber::numberWithBool(true), KFILECREATIONKEYPROMISEDCONTENT);
  };
  const std::string promised = promisedFileContentType(item).str();
  if (promised == "com.apple.mail.email") {
    kind(kFileCreationMailMessage, true);
  } else if (promised == "com.apple.ical.ics") {
    kind(kFileCreationCalendarEvent, true);
  } else if (conformsTo(item, CF(kUTTypeVCard))) {
    // Tested before the general promise, so a card that is also promised content stays a contact
    // card.
    kind(kFileCreationContactCard, true);
  } else if (conformsTo(item, kPromisedContentType)) {
    // Nothing is read from a promise here beyond its type: neither data nor a file name is put
    // into the dictionary.
    kind(promisedFileContentConformsTo(item, CF(kUTTypeImage)) ? kFileCreationImage : kFileCreationPromisedFile, true);
  } else if (conformsTo(item, CF(kUTTypeRTF))) {
    kind(kFileCreationText, false);
    set(dataWhichConformsTo(item, CF(kUTTypeRTF)), KFILECREATIONKEYRICHTEXT);
    set(textType(item), KFILECREATIONKEYPLAINTEXT);
  } else if (conformsTo(item, CF(kUTTypeImage))) {
    kind(kFileCreationImage, false);
    set(dataWhichConformsTo(item, CF(kUTTypeImage)), KFILECREATIONKEYDATA);
    // The address is wanted just for a file name, as a picture brings none of its own in this
    // branch.
    NSString *address = conformsTo(item, CF(kUTTypeURL)) ? item->stringForType(item->availableTypeFromArray(NSArray::arrayWithObject(CF(kUTTypeURL)))) : nullptr;
    NSURL *url = address ? NSURL::URLWithString(address) : nullptr;
    // An address that does not parse as a URL is still split as a plain path, so it can give a
    // name.
    NSString *last = url ? url->lastPathComponent() : address ? address->lastPathComponent() : nullptr;
    if (last) {
      NSString *fileName = SafeName(last);
      NSString *own = fileName->pathExtension();
      // PNG is the fallback for a name whose own extension is missing or names no image type.
      NSString *extension = NSSTR("png");
      if (own->length()) {
        CFStringRef type = UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, own->cf(), nullptr);
        // "photo.jpg" keeps its extension and gets no extension key. "view.php" is no image, so
        // the key is set to "png", and the two passed to CreateNewFile give "view 1.php.png".
        if (type && UTTypeConformsTo(type, kUTTypeImage)) extension = own;
        // The Create function hands over a reference, which has to be released here.
        if (type) CFRelease(type);
      }
      set(fileName, KFILECREATIONKEYFILENAME);
      if (!extension->isEqualToString(own)) set(extension, KFILECREATIONKEYEXTENSION);
    } else {
      set(kUntitled, KFILECREATIONKEYFILENAME);
      set(NSSTR("png"), KFILECREATIONKEYEXTENSION);
    }
  } else if (conformsTo(item, CF(kUTTypeURL))) {
    kind(kFileCreationWebAddress, false);
    NSString *address = item->stringForType(item->availableTypeFromArray(NSArray::arrayWithObject(CF(kUTTypeURL))));
    set(address, KFILECREATIONKEYURL);
    NSString *title = item->stringForType(KUTTYPEURLNAME);
    // A link without a title is named after its address; with neither, the file name key stays
    // out.
    if (!title && address) title = NameForWebAddress(address);
    if (title) set(SafeName(title), KFILECREATIONKEYFILENAME);
  } else if (conformsTo(item, CF(kUTTypePlainText))) {
    kind(kFileCreationText, false);
    set(textType(item), KFILECREATIONKEYPLAINTEXT);
  }
  // An item that matched no branch gives an empty dictionary, without the type key.
  return attributes;
}

// The cleaning has to follow the preview, because the first words may still contain a slash.
NSString *GetPreviewNameFromText(const NSString *text) { return SafeName(PreviewText(text)); }

NSString *NameForWebAddress(const NSString *address) {
  if (!address) return kUntitled;
  NSURL *url = NSURL::URLWithString(address);
  // An address that does not parse, or has no last component, is split as plain text instead. One
  // that ends in "docs/page.html" gives "page".
  NSString *last = url && url->lastPathComponent() ? url->lastPathComponent() : address->lastPathComponent();
  return SafeName(NSStringPathUtilities::lastPathComponentWithoutExtension(last));
}

NSString *RenameURLAfterTitle(const NSString *path, const NSString *title) {
  NSString *trimmed = title ? title->stringByTrimmingWhitespaceAndNewlines() : nullptr;
  // A blank title is no reason to rename, so the file is left where it is.
  if (!path || !trimmed || trimmed->length() == 0) return nullptr;
  NSString *folder = path->stringByDeletingLastPathComponent();
  // The new name gets a number like that of a new file: the title "News" gives "News 1.webloc" if
  // that is free.
  NSString *newPath = PathInFolder(folder, UniqueNameForText(NSStringFileObjectUtilities::fsRef(folder),
                                                             SafeName(trimmed), "webloc"));
  NSError *error = nullptr;
  if (!newPath || !NSFileManager::defaultManager()->moveItemAtPathToPathError(path, newPath, &error)) {
    // The error is set when the move itself failed. When PathInFolder refused the name it has
    // already given its own warning.
    if (error)
      diagnostics::WarningFormat("%s keeps its name: %s", path->UTF8String(),
                                 error->localizedDescription()->UTF8String());
    return nullptr;
  }
  return newPath;
}

NSString *UniqueFileNameForDirectory(const FSRef &folder, const NSString *name, const NSString *extension) {
  return UniqueFileNameForDirectory(folder, name, extension, false, nullptr);
}

// Builds a candidate, looks whether it is taken, and goes on from that same candidate until one is
// free. The name is changed before the first look, so even a free name gets a number: "Untitled"
// becomes "Untitled 1", and "Photo 7" becomes "Photo 8".
NSString *UniqueFileNameForDirectory(const FSRef &folder, const NSString *name, const NSString *extension,
                                     bool copyMode, TTypeArray *takenNames) {
  NSString *folderPath = FolderPath(folder);
  if (!folderPath) return nullptr;
  // A name that is no single component is made one.
  NSString *component = name ? const_cast<NSString *>(name) : kUntitled;
  if (component->length() == 0 || component->containsString(NSSTR("/")) || component->isEqualToString(NSSTR(".")) ||
      component->isEqualToString(NSSTR("..")))
    component = SafeName(component);
  // The name's own extension is split off so that the number goes in front of it. The extension
  // passed in is added after both.
  std::string ext = component->pathExtension()->UTF8String();
  const std::string extra = extension ? extension->UTF8String() : "";
  std::string base = component->stringByDeletingPathExtension()->UTF8String();
  // An extension too long to leave room for a name and a number is no
  // extension: the name is cut with it.
  if (ext.size() + 1 + (extra.empty() ? 0 : extra.size() + 1) + 16 + 1 > 255 && !ext.empty()) {
    // With no extension passed in, this happens from 238 bytes: 238 + 1 + 16 + 1 is 256, one more
    // than a file name may have.
    base += "." + ext;
    ext.clear();
  }
  // Room for the extensions and a numbered ending within 255 bytes.
  const size_t suffix = (ext.empty() ? 0 : ext.size() + 1) + (extra.empty() ? 0 : extra.size() + 1) + 16;
  // For "txt" and no further extension the suffix is 4 + 16 = 20, which leaves 235 bytes for the
  // base. The cut is made once, before the loop, so the 16 reserved bytes have to hold whatever
  // the rounds append.
  base = CutUTF8(base, suffix < 255 ? 255 - suffix : 1);
  int index = 0;
  NSString *candidate = nullptr;
  // Each round reads the number back from the base the last round left, so the base carries the
  // progress from one round to the next.
  do {
    size_t start = 0;
    bool hasDigits = false;
    int value = 0;
    if (!copyMode) {
      // White space without digits matches too, so "Notes " loses its trailing space before it
      // gets " 1". Digits joined to a word do not match: "Photo7" becomes "Photo7 1".
      if (TrailingMatch("\\s+(\\d*)$", base, start, hasDigits, value)) {
        if (hasDigits) index = value;
        base.erase(start);
      }
      ++index;
      base += " " + std::to_string(index);
    } else if (TrailingMatch("copy\\s*(\\d*)$", base, start, hasDigits, value)) {
      if (hasDigits) index = value;
      ++index;
      base.erase(start);
      base += "copy " + std::to_string(index);
      // From here on the base ends in a space and a number, which the plain numbering can count up
      // by itself.
      copyMode = false;
    } else {
      // The first copy has no number. If "Notes copy" is taken, the next round matches it and
      // tries "Notes copy 1".
      base += " copy";
    }
    std::string file = base;
    if (!ext.empty()) file += "." + ext;
    if (!extra.empty()) file += "." + extra;
    // The full path is compared, so the taken list has to hold paths in the same form and not bare
    // names.
    candidate = folderPath->stringByAppendingPathComponent(NSStringFromStdString(file));
  } while (EntryExists(candidate) || (takenNames && takenNames->ContainsValue(candidate->cf())));
  // Just the name is returned; callers join it to the folder through PathInFolder, which checks it
  // once more.
  return candidate->lastPathComponent();
}

NSString *CreateNewFolder(const FSRef &parent) {
  NSString *folder = FolderPath(parent);
  NSString *path = PathInFolder(folder, UniqueFileNameForDirectory(parent, kUntitled, nullptr));
  if (!path) return nullptr;
  NSError *error = nullptr;
  // With false for the intermediate folders, a missing parent is an error and is not created on
  // the way.
  if (!NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(path, false,
                                                                                                        nullptr, &error)) {
    PresentError(error);
    return nullptr;
  }
  return path;
}

size_t ClippingSize(const NSString *text, const NSData *rtf) {
  size_t bytes = rtf ? size_t(rtf->length()) : 0;
  // Text that Mac Roman cannot hold counts zero bytes for that form. "abc" takes 3 + 3 + 6 = 12
  // bytes, and two Chinese characters of three UTF-8 bytes each take 6 + 0 + 4 = 10.
  if (text)
    bytes += text->lengthOfBytesUsingEncoding(NSUTF8StringEncoding) +
             text->lengthOfBytesUsingEncoding(NSMacOSRomanStringEncoding) + 2 * size_t(text->length());
  return bytes;
}

bool IsOpenableWebAddress(const NSString *address) {
  // The length is tested before the conversion, so an overlong text is turned away cheaply.
  if (!address || address->length() == 0 || address->length() > kWebAddressLimit) return false;
  const std::string text = address->UTF8String();
  // The bytes are compared as unsigned, since char may be signed. A character outside ASCII has
  // bytes of 0x80 and more, and so is refused along with spaces and control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  NSURL *url = NSURL::URLWithString(address);
  NSString *scheme = url ? url->scheme() : nullptr;
  NSString *host = url ? url->host() : nullptr;
  if (!scheme || !host || host->length() == 0) return false;
  // Schemes are the same in either case, so "HTTPS" passes as well.
  return scheme->caseInsensitiveCompare(NSSTR("http")) == NSOrderedSame ||
         scheme->caseInsensitiveCompare(NSSTR("https")) == NSOrderedSame;
}


bool ClippingFits(const NSString *text, const NSData *rtf) {
  const size_t rtfBytes = rtf ? size_t(rtf->length()) : 0;
  const size_t units = text ? size_t(text->length()) : 0;
  // Bounds first, so that a huge text is not converted to tell: UTF-16 is
  // two bytes a unit, UTF-8 at least half a byte and at most three, Mac Roman
  // one byte a unit or nothing.
  if (rtfBytes + 2 * units + units / 2 > kClippingSizeLimit) return false;
  if (rtfBytes + 6 * units <= kClippingSizeLimit) return true;
  // Reached just between the two bounds. A text of 1,000 units without RTF takes between 2,500 and
  // 6,000 bytes, so it is counted exactly when the limit lies in that range.
  return ClippingSize(text, rtf) <= kClippingSizeLimit;
}

NSString *CreateNewClipping(const FSRef &folder, const NSString *text, const NSData *rtf, const NSData *,
                            const NSString *name) {
  // Refusing comes first, so a clipping that is too large leaves no file behind.
  if (!ClippingFits(text, rtf)) {
    NSString *message = NSString::stringWithFormat(
        "The text could not be kept as a clipping because it is larger than a clipping holds (%.0f MB).",
        double(kClippingSizeLimit) / (1 << 20));
    PresentError(NSError::errorWithDomainCodeUserInfo(
        NSCocoaErrorDomain, kNSFileWriteOutOfSpaceError,
        NSDictionary::dictionaryWithObjectsAndKeys({message, NSLocalizedDescriptionKey})));
    return nullptr;
  }
  if (!name) {
    const NSString *source = text;
    // The RTF names the file when it can be read, and otherwise the plain text does. With neither,
    // PreviewText gives "Untitled".
    if (rtf) {
      NSAttributedString *document = NSAttributedString::allocInitWithRTF(rtf);
      if (document) {
        // The string belongs to the document, so a copy is taken before the document is released.
        source = document->string()->copy()->autorelease();
        document->release();
      }
    }
    name = PreviewText(source);
  }
  NSString *path = PathInFolder(FolderPath(folder), UniqueNameForText(folder, SafeName(name), "textClipping"));
  // The clipping's data fork stays empty. The file has to exist before its resource fork can be
  // opened, because the FSRef below is made from its path.
  if (!path || !WriteData(nullptr, path)) return nullptr;
  HideExtension(path);
  OSErr error = 0;
  TBinaryResource *resources = TBinaryResource::Create(NSStringFileObjectUtilities::fsRef(path), error);
  if (error != 0) {
    // The object from Create is released on this path as well as after a successful Close.
    resources->Release();
    return nullptr;
  }
  if (text) {
    // One text is stored in several forms, so that a program can take the one it understands.
    resources->SetStringValue(CarbonUtilities::FCC("utf8"), 256, text->cf());
    resources->SetStringValue(CarbonUtilities::FCC("TEXT"), 256, text->cf());
    // The units are stored in the machine's own byte order. An empty text has none, and gets no
    // 'utxt' resource.
    std::vector<UniChar> units(text->length());
    if (!units.empty()) {
      text->getCharactersRange(units.data(), NSMakeRange(0, units.size()));
      resources->SetDataValue(CarbonUtilities::FCC("utxt"), 256, units.data(), units.size() * sizeof(UniChar));
    }
  }
  if (rtf) resources->SetDataValue(CarbonUtilities::FCC("RTF "), 256, rtf->cf());
  resources->Close();
  resources->Release();
  return path;
}

NSString *CreateNewURL(const FSRef &folder, const NSString *address, const NSString *name, bool resourceFork) {
  NSString *path = PathInFolder(FolderPath(folder), UniqueNameForText(folder, SafeName(name), "webloc"));
  if (!path) return nullptr;
  // The web location is a property list with one key. A null address is stored as an empty string,
  // since the dictionary cannot hold null.
  NSDictionary *location = NSDictionary::dictionaryWithObjectForKey(
      const_cast<NSString *>(address ? address : NSString::string()), NSSTR("URL"));
  if (!location->writeToFileAtomically(path, true)) return nullptr;
  HideExtension(path);
  // The file is already complete as a web location here; what follows repeats the address and
  // title as resources.
  if (!resourceFork) return path;
  OSErr error = 0;
  TBinaryResource *resources = TBinaryResource::Create(NSStringFileObjectUtilities::fsRef(path), error);
  if (error != 0) {
    resources->Release();
    return nullptr;
  }
  if (address) {
    resources->SetStringValue(CarbonUtilities::FCC("url "), 256, address->cf());
    resources->SetStringValue(CarbonUtilities::FCC("TEXT"), 256, address->cf());
  }
  if (name) resources->SetStringValue(CarbonUtilities::FCC("urln"), 256, name->cf());
  resources->Close();
  resources->Release();
  return path;
}

NSString *CreateNewFile(const FSRef &folder, const NSData *data, const NSString *name, const NSString *extension) {
  // The name may bring its own extension: "photo.jpg" with a null extension gives "photo 1.jpg".
  // Null data makes an empty file.
  NSString *path = PathInFolder(FolderPath(folder), UniqueFileNameForDirectory(folder, SafeName(name), extension));
  if (!path || !WriteData(data, path)) return nullptr;
  HideExtension(path);
  return path;
}

NSString *CreateNewTextFile(const FSRef &folder, const NSString *text, const NSString *name, NSStringEncoding encoding) {
  // A given name is shortened like the text itself, to its first 24 units.
  NSString *fileName = GetPreviewNameFromText(name ? name : text);
  NSString *path = PathInFolder(FolderPath(folder), UniqueNameForText(folder, fileName, "txt"));
  if (!path) return nullptr;
  const NSString *contents = text ? text : NSString::string();
  // The conversion is tried before the write because a failed write would leave just an errno,
  // which says nothing about the encoding.
  if (!contents->dataUsingEncoding(encoding)) {
    // Say what failed: the text, not the disk.
    NSString *message = NSString::stringWithFormat(
        "The text could not be saved as \u201c%s\u201d because it holds characters that the chosen encoding "
        "cannot represent.",
        path->lastPathComponent()->UTF8String());
    PresentError(NSError::errorWithDomainCodeUserInfo(
        NSCocoaErrorDomain, kNSFileWriteInapplicableStringEncodingError,
        NSDictionary::dictionaryWithObjectsAndKeys({message, NSLocalizedDescriptionKey, path, NSFilePathErrorKey})));
    return nullptr;
  }
  errno = 0;
  if (!contents->writeToFileAtomicallyEncoding(path, true, encoding)) {
    PresentError(ErrorOfLastCall(path));
    return nullptr;
  }
  HideExtension(path);
  return path;
}

NSString *CreateNewRichTextFile(const FSRef &folder, const NSData *rtf, const NSString *) {
  NSString *text = nullptr;
  // Null or unreadable RTF leaves the text null, which gives the name "Untitled".
  if (NSAttributedString *document = rtf ? NSAttributedString::allocInitWithRTF(rtf) : nullptr) {
    text = document->string()->copy()->autorelease();
    document->release();
  }
  NSString *path = PathInFolder(FolderPath(folder), UniqueNameForText(folder, GetPreviewNameFromText(text), "rtf"));
  // The RTF bytes are written as they came; the document parsed above serves just for the name.
  if (!path || !WriteData(rtf, path)) return nullptr;
  HideExtension(path);
  return path;
}

}  // namespace FileCreationUtilities
