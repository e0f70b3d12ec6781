/*
 * Reads a text file while working out its encoding from the bytes, and writes text or raw data
 * through CFFileWriteAtomically, turning failure codes into NSError objects. Reading tries a
 * byte-order mark first, then UTF-8, then two single-byte encodings. The text writer only encodes,
 * then hands the bytes to the data writer, which does the file work for both. Each function clears
 * the caller's error before anything else, so an old error is not mistaken for a new one.
 */
#include <Foundation/NSStringEncodingFiles.h>

#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>

#include <cctype>
#include <cerrno>
#include <string>

namespace NSStringEncodingFiles {

NSString *stringWithContentsOfFileUsedEncodingError(const NSString *path, NSStringEncoding *usedEncoding,
                                                    NSError **error) {
  if (error) *error = nullptr;
  if (!path) return nullptr;
  // A null result carries no reason, so errno has to supply it. Clearing it first keeps a stale
  // code from an earlier call out of the report, and EIO stands in when nothing was set.
  errno = 0;
  NSData *data = NSData::dataWithContentsOfFile(path);
  if (!data) {
    if (error) *error = NSError::errorWithPOSIXCodePath(errno ? errno : EIO, path);
    return nullptr;
  }
  const auto *bytes = static_cast<const UInt8 *>(data->bytes());
  const NSUInteger length = data->length();
  NSStringEncoding encoding = NSUTF8StringEncoding;
  NSString *text = nullptr;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // The three mark bytes are skipped, so they do not become a character of the text, and the
    // encoding stays NSUTF8StringEncoding.
    text = NSString::stringWithBytesLengthEncoding(bytes + 3, length - 3, NSUTF8StringEncoding);
  } else if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    text = NSString::stringWithBytesLengthEncoding(bytes, length, NSUnicodeStringEncoding);
    encoding = NSUnicodeStringEncoding;
  } else {
    text = NSString::stringWithBytesLengthEncoding(bytes, length, NSUTF8StringEncoding);
  }
  // Bytes that are not what their mark says, or no UTF-8, are Windows Latin 1
  // (ISO Latin 1 for the five bytes it leaves undefined).
  for (NSStringEncoding fallback : {NSWindowsCP1252StringEncoding, NSISOLatin1StringEncoding}) {
    if (text) break;
    // The whole buffer is decoded again, including any mark that proved misleading. For example,
    // the lone byte 0xE9 is not valid UTF-8, so the first pass of this loop reads it as "é".
    text = NSString::stringWithBytesLengthEncoding(bytes, length, fallback);
    encoding = fallback;
  }
  // The caller's encoding is written only on success; after a failure it keeps its former value.
  if (text && usedEncoding) *usedEncoding = encoding;
  return text;
}

namespace {

// A write its link policy refused, described as it happened: the system's
// text for the error ("Too many levels of symbolic links") would not tell.
NSError *RefusedError(int code, const NSString *path) {
  std::string text = CFFileWriteErrorText(code) + ".";
  // The appended period guarantees that there is a first character to capitalize. The cast matters
  // because toupper is undefined for negative char values.
  text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  return NSError::errorWithDomainCodeUserInfo(
      NSPOSIXErrorDomain, code,
      NSDictionary::dictionaryWithObjectsAndKeys(
          {NSString::stringWithUTF8String(text.c_str()), NSLocalizedDescriptionKey, const_cast<NSString *>(path),
           NSFilePathErrorKey}));
}

}  // namespace

bool writeDataToFileAtomicallyError(const NSData *data, const NSString *path, CFFileLinkPolicy policy,
                                    NSError **error) {
  if (error) *error = nullptr;
  if (!data || !path) return false;
  // The result is 0 on success and otherwise an error code, which also decides between the two
  // ways of describing it.
  const int code = CFFileWriteAtomically(path->fileSystemRepresentation(), data->bytes(), data->length(), policy);
  if (code && error)
    *error = CFFileWriteRefused(code) ? RefusedError(code, path) : NSError::errorWithPOSIXCodePath(code, path);
  return code == 0;
}

bool writeToFileAtomicallyEncodingError(const NSString *string, const NSString *path, CFFileLinkPolicy policy,
                                        NSStringEncoding encoding, NSError **error) {
  if (error) *error = nullptr;
  // Encoding comes before any file access, so text that does not fit the encoding leaves an
  // existing file untouched.
  NSData *data = string ? string->dataUsingEncoding(encoding) : nullptr;
  if (!data) {
    // NSFileWriteInapplicableStringEncodingError
    if (error)
      *error = NSError::errorWithDomainCodeUserInfo(
          NSCocoaErrorDomain, 517,
          NSDictionary::dictionaryWithObjectForKey(
              NSString::stringWithUTF8String("The text has characters that the file's encoding cannot hold."),
              NSString::stringWithUTF8String("NSLocalizedFailureReason")));
    return false;
  }
  return writeDataToFileAtomicallyError(data, path, policy, error);
}

}  // namespace NSStringEncodingFiles
