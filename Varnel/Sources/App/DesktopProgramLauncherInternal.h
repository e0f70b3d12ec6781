#pragma once

// The pieces of a launch of the desktop program, for the launcher's own
// source and its tests: not part of what the rest of the dock calls.

#include <CoreGraphics/CGGeometry.h>

#include <string>
#include <string_view>
#include <sys/types.h>

class NSDictionary;
class NSString;

namespace Vururere {

// The executable in the bundle's shared-support folder.
NSString *Executable();

// The child's whole environment: the request (path, document, where, edge,
// animation, sandbox, parent, debug, and peerline when there is a direct
// line waiting for the child) and, from ours through lookup (environ
// by default), only what a program needs for its display, bus, folders and
// language: DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, XDG_*, HOME, USER,
// PATH, LANG, LC_*. Autoreleased.
NSDictionary *ChildEnvironment(NSString *path, NSString *document, CGRect where, int edge, bool sandbox,
                               pid_t parent, NSString *peerLine = nullptr, const char *const *environment = nullptr);

// "desktops://open?path=...&document=...&x=...": the request for a running
// program, with both paths escaped as UTF-8 except for the unreserved
// characters, so that "&", "=" or "?" in a name arrive whole.
std::string RequestURL(NSString *path, NSString *document, CGRect where, int edge, bool sandbox);

// Percent-escapes every byte of the UTF-8 text but letters, digits, "-",
// ".", "_" and "~".
std::string EscapedQueryValue(std::string_view text);

// The shortest decimal text of the number, with a point whatever the locale
// ("120", "35.5").
std::string DecimalText(double value);

// The rectangle as the platform's rectangle text: "{{x, y}, {width, height}}".
std::string RectangleText(CGRect rect);

}  // namespace Vururere
