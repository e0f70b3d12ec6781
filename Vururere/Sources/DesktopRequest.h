#pragma once

// The two forms in which the dock program asks for a desktop: a "desktops"
// URL ("desktops://open?path=...&document=...&x=...") and the start-up
// environment it gives the program. Both are read here into one request,
// checked before anything acts on them: a request that is refused leaves a
// single "Warning: " line and changes nothing.

#include <AppKit/NSGeometry.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ShortString.h"

class NSDictionary;
class NSString;

struct DesktopRequest {
  std::string path;      // the folder, "~" expanded
  std::string document;  // the desktop document, as given
  NSRect rect = NSZeroRect;  // the dock item, in screen coordinates
  int32_t edge = 0;          // preferred edge of the popover, 0 to 3
  bool debug = false;
  bool sandbox = false;
  bool animates = false;
  int32_t parent = 0;  // start-up environment only: the dock program's process id
  // Start-up environment only: the address of the dock program's direct
  // line to this one (empty: none; they talk over the bus).
  std::string peerLine;
};

namespace DesktopRequests {

// Splits a URL into its command (the host) and its query's options: each
// "&"-separated part is split at "="; the key is the first piece and the value
// the second (NSNull for a part without "="), both with percent escapes
// replaced as UTF-8; pieces after a second "=" are dropped; a later key
// replaces an earlier one. A URL without a query gives no options (nullptr).
// False after a warning line when the text is no URL or a part does not decode.
bool ParseURL(const NSString *text, ShortString &command, NSDictionary *&options);

// Reads the options of an "open" command. False after one warning line when
// the request lacks "path" or "document", names a document that is not a
// desktop document, gives a number key that is no number or an edge outside
// 0 to 3.
bool ReadOpenOptions(const NSDictionary *options, DesktopRequest &request);

// Reads the start-up environment through lookup (getenv by default) into
// request, whatever the answer: the switches and the parent hold for the whole
// run. Numbers that do not parse read as 0 with a warning naming the variable.
// Answers whether there is a desktop to open: false without a word when
// "path" is unset (nothing else is read then), and false after a warning line
// when the request cannot be opened (no desktop document, an edge outside 0
// to 3).
using EnvironmentLookup = std::function<const char *(const char *name)>;
bool ReadEnvironment(DesktopRequest &request, const EnvironmentLookup &lookup = nullptr);

// The variables ReadEnvironment reads, in order, for the debug listing.
extern const char *const kEnvironmentVariables[8];

// The extension of desktop documents, with its dot.
extern const char kDesktopDocumentExtension[];

}  // namespace DesktopRequests
