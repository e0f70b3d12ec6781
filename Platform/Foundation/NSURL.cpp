/*
 * Parsing, splitting and editing URLs is left to CFURL, working on the bridged object itself. What
 * CFURL creates or copies passes through two small helpers that give its one reference to the
 * autorelease pool, so callers own nothing they get back. The editing methods return a new URL and
 * leave the receiver unchanged.
 */
#include <Foundation/NSURL.h>

#include <Foundation/NSString.h>

namespace {

NSURL *Adopt(CFURLRef created) { return created ? NSURL::fromCF(created)->autorelease() : nullptr; }

NSString *AdoptString(CFStringRef created) { return created ? NSString::fromCF(created)->autorelease() : nullptr; }

}  // namespace

bool NSURL::isBridgedInstance(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFURLGetTypeID(); }

NSURL *NSURL::fileURLWithPath(const NSString *path) {
  if (!path) return nullptr;
  // The text alone decides and the disk is not asked: "/tmp/a/" becomes a directory URL, while
  // "/tmp/a" becomes a file URL even if a folder has that name.
  bool isDirectory = path->hasSuffix(NSSTR("/"));
  return fileURLWithPathIsDirectory(path, isDirectory);
}

NSURL *NSURL::fileURLWithPathIsDirectory(const NSString *path, bool isDirectory) {
  if (!path) return nullptr;
  return Adopt(CFURLCreateWithFileSystemPath(nullptr, path->cf(), kCFURLPOSIXPathStyle, isDirectory));
}

NSURL *NSURL::URLWithString(const NSString *text) { return URLWithStringRelativeToURL(text, nullptr); }

NSURL *NSURL::URLWithStringRelativeToURL(const NSString *text, const NSURL *base) {
  if (!text) return nullptr;
  return Adopt(CFURLCreateWithString(nullptr, text->cf(), base ? base->cf() : nullptr));
}

NSString *NSURL::absoluteString() const {
  NSURL *absolute = absoluteURL();
  // CFURLGetString lends its string rather than handing over a reference, so AdoptString would
  // release it once too often here.
  return absolute ? NSString::fromCF(CFURLGetString(absolute->cf())) : nullptr;
}

NSURL *NSURL::absoluteURL() const { return Adopt(CFURLCopyAbsoluteURL(cf())); }

NSString *NSURL::path() const { return AdoptString(CFURLCopyFileSystemPath(cf(), kCFURLPOSIXPathStyle)); }

NSString *NSURL::scheme() const { return AdoptString(CFURLCopyScheme(cf())); }

NSString *NSURL::host() const { return AdoptString(CFURLCopyHostName(cf())); }

NSString *NSURL::query() const { return AdoptString(CFURLCopyQueryString(cf(), nullptr)); }

NSString *NSURL::fragment() const { return AdoptString(CFURLCopyFragment(cf(), nullptr)); }

NSString *NSURL::lastPathComponent() const { return AdoptString(CFURLCopyLastPathComponent(cf())); }

NSString *NSURL::pathExtension() const {
  NSString *extension = AdoptString(CFURLCopyPathExtension(cf()));
  // A URL without an extension gives an empty string, not nullptr.
  return extension ? extension : NSString::string();
}

bool NSURL::isFileURL() const {
  NSString *urlScheme = scheme();
  return urlScheme && urlScheme->caseInsensitiveCompare(NSSTR("file")) == NSOrderedSame;
}

bool NSURL::hasDirectoryPath() const { return CFURLHasDirectoryPath(cf()); }

NSURL *NSURL::URLByAppendingPathComponent(const NSString *component) const {
  return Adopt(CFURLCreateCopyAppendingPathComponent(nullptr, cf(), component ? component->cf() : CFSTR(""), false));
}

NSURL *NSURL::URLByDeletingLastPathComponent() const { return Adopt(CFURLCreateCopyDeletingLastPathComponent(nullptr, cf())); }

NSURL *NSURL::URLByAppendingPathExtension(const NSString *extension) const {
  return Adopt(CFURLCreateCopyAppendingPathExtension(nullptr, cf(), extension ? extension->cf() : CFSTR("")));
}

NSURL *NSURL::URLByDeletingPathExtension() const { return Adopt(CFURLCreateCopyDeletingPathExtension(nullptr, cf())); }

const char *NSURL::fileSystemRepresentation() const {
  NSString *filePath = path();
  return filePath ? filePath->fileSystemRepresentation() : nullptr;
}
