// Text files in the encoding they were found in, and writes that say why they
// failed: the NSString and NSData methods stringWithContentsOfFile:
// usedEncoding:error:, writeToFile:atomically:encoding:error: and
// writeToFile:options:error: (atomic writing only, with the link policy of
// the caller's file).
#pragma once

#include <CoreFoundation/CFFileWriting.h>
#include <Foundation/NSString.h>

class NSData;
class NSError;

namespace NSStringEncodingFiles {

// The file's text in the encoding its bytes show: a byte-order mark (UTF-8,
// or UTF-16 kept as NSUnicodeStringEncoding, which writes its mark back),
// else UTF-8 when the bytes are valid UTF-8, else Windows Latin 1. The
// encoding goes to usedEncoding. A file that cannot be read answers nullptr
// and the reason in error (either pointer may be nullptr); a failed read is
// never an empty text.
NSString *stringWithContentsOfFileUsedEncodingError(const NSString *path, NSStringEncoding *usedEncoding,
                                                    NSError **error);

// Writes the string in the encoding, atomically, treating a link at the path
// as the policy says; false with the reason in error (which may be nullptr):
// a POSIX error of the write (ELOOP, with its own description, for a link
// the policy refused), or the Cocoa error 517 when a character has no
// representation in the encoding.
bool writeToFileAtomicallyEncodingError(const NSString *string, const NSString *path, CFFileLinkPolicy policy,
                                        NSStringEncoding encoding, NSError **error);

// Writes the data, atomically, as the policy says; false with the reason in
// error.
bool writeDataToFileAtomicallyError(const NSData *data, const NSString *path, CFFileLinkPolicy policy,
                                    NSError **error);

}  // namespace NSStringEncodingFiles
