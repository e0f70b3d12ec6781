// NSURL, toll-free bridged to CFURL.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFURL.h>

class NSString;

class NSURL : public NSObject {
  NS_BRIDGED_CLASS(NSURL, CFURLRef)

public:
  static bool isBridgedInstance(CFTypeRef cf);

  // A relative path is taken from the current folder.
  static NSURL *fileURLWithPath(const NSString *path);
  static NSURL *fileURLWithPathIsDirectory(const NSString *path, bool isDirectory);
  // nullptr when the text is not a valid URL.
  static NSURL *URLWithString(const NSString *text);
  static NSURL *URLWithStringRelativeToURL(const NSString *text, const NSURL *base);

  NSString *absoluteString() const;
  NSURL *absoluteURL() const;
  // The file-system path (percent escapes decoded), nullptr for a URL
  // without a path.
  NSString *path() const;
  NSString *scheme() const;
  NSString *host() const;
  NSString *query() const;
  NSString *fragment() const;
  NSString *lastPathComponent() const;
  NSString *pathExtension() const;
  bool isFileURL() const;
  bool hasDirectoryPath() const;
  NSURL *URLByAppendingPathComponent(const NSString *component) const;
  NSURL *URLByDeletingLastPathComponent() const;
  NSURL *URLByAppendingPathExtension(const NSString *extension) const;
  NSURL *URLByDeletingPathExtension() const;
  const char *fileSystemRepresentation() const;
  bool isEqualToURL(const NSURL *other) const { return isEqual(other); }
};
