#pragma once

// The entries of a desktop document's "objects" archive, sorted out in one
// pass wherever the document is read (for a large document: on the worker
// that read it), so that placing them later costs what the desktop shows and
// not what the document holds. A desktop shows at most its maximum of the
// folder's entries (100); a document of more entries than any desktop holds
// has objects made only for the files the folder lists and for its first
// entries of other kinds (groups, containers, volumes), and keeps every other
// entry as written (see TDesktop::LoadObjects and EncodeObjects).

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TObjectClass;

class DesktopDocumentObjects {
 public:
  // More entries than a desktop holds: what this program writes stays far
  // below (its maximum of listed objects, the volumes, the groups the user
  // made), and at most this many entries of other kinds are made.
  static constexpr CFIndex kHeldObjects = 1000;

  // Sorts out the entries of the archive (any thread); nil when it is no
  // dictionary, or when `stop` was set meanwhile (a request that nobody
  // waits for any more).
  static std::shared_ptr<const DesktopDocumentObjects> Prepare(CFTypeRef objectsArchive,
                                                               const std::atomic<bool> *stop = nullptr);
  DesktopDocumentObjects(const DesktopDocumentObjects &) = delete;
  DesktopDocumentObjects &operator=(const DesktopDocumentObjects &) = delete;
  ~DesktopDocumentObjects();

  // The archive as read, immutable (so any thread may read it, and it is
  // saved back as it is).
  CFDictionaryRef Archive() const { return archive_; }
  // Its entries ("system.objects"), nil when it holds none.
  CFArrayRef Entries() const { return entries_; }
  CFIndex Count() const { return entries_ ? CFArrayGetCount(entries_) : 0; }
  // More entries than a desktop holds.
  bool IsLarge() const { return Count() > kHeldObjects; }
  // The first file-object entry (not a volume's) naming the path; -1 when
  // there is none.
  CFIndex IndexOfPath(const std::string &path) const;
  // Appends every entry but those at the indices (in order) to the array.
  void AppendEntriesBut(CFMutableArrayRef into, const std::vector<CFIndex> &skipped) const;
  // The first kHeldObjects entries of other kinds (anything that is no file
  // object, unknown classes and malformed entries included), in order.
  const std::vector<CFIndex> &OtherEntries() const { return others_; }

  // The registered desktop object class the entry names; nil for anything
  // that would not become a desktop object.
  static const TObjectClass *ClassOfEntry(CFTypeRef entry);
  // Whether objects of the class are shown for a listed file (file objects
  // other than volumes, which come and go with the mounts).
  static bool IsListedFileClass(const TObjectClass &cls);

 private:
  DesktopDocumentObjects() = default;

  CFDictionaryRef archive_ = nullptr;  // owned
  CFArrayRef entries_ = nullptr;       // inside archive_
  // The file-object entries by the hash of their path, several a hash.
  std::unordered_multimap<size_t, CFIndex> files_;
  std::vector<CFIndex> others_;
};
