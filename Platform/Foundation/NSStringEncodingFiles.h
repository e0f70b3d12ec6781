// Text files in the encoding they were found in, and writes that say why they
// failed: the NSString and NSData methods stringWithContentsOfFile:
// usedEncoding:error:, writeToFile:atomically:encoding:error: and
// writeToFile:options:error: (atomic writing only).
#pragma once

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

// Writes the string in the encoding, atomically when asked; false with the
// reason in error (which may be nullptr): a POSIX error of the write, or the
// Cocoa error 517 when a character has no representation in the encoding.
bool writeToFileAtomicallyEncodingError(const NSString *string, const NSString *path, bool atomically,
                                        NSStringEncoding encoding, NSError **error);

// Writes the data, atomically when asked; false with the reason in error.
bool writeDataToFileAtomicallyError(const NSData *data, const NSString *path, bool atomically, NSError **error);

}  // namespace NSStringEncodingFiles
