/*
 * Allocates pointer blocks and handles on the C heap and records the requested size of each in one
 * of two maps behind a single mutex. Disposal, size queries and resizing look the address up there
 * first, so an address that is not registered yields an error code and is not dereferenced. A
 * handle is a separately allocated master pointer, registered under its own address, which stays
 * the same while the block it points to may move. Results go into a per-thread error that MemError
 * returns.
 */
#include <Carbon/MacMemory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The validity checks and block copies leave this untouched, as does disposing of null, so
// MemError then still answers for an earlier call.
thread_local OSErr lastError = noErr;

struct Registry {
  std::mutex lock;
  std::unordered_map<const void *, Size> pointers;
  std::unordered_map<const void *, Size> handles;
};

Registry &TheRegistry() {
  static Registry *registry = new Registry;  // blocks may be freed during exit
  return *registry;
}

Ptr Allocate(Size byteCount, bool clear) {
  if (byteCount < 0) {
    lastError = paramErr;
    return nullptr;
  }
  // A zero-size block is still a distinct, valid block.
  void *block = clear ? std::calloc(1, size_t(byteCount) + 1) : std::malloc(size_t(byteCount) + 1);
  if (!block) {
    lastError = memFullErr;
    return nullptr;
  }
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.pointers[block] = byteCount;
  lastError = noErr;
  return static_cast<Ptr>(block);
}

Handle AllocateHandle(Size byteCount, bool clear) {
  if (byteCount < 0) {
    lastError = paramErr;
    return nullptr;
  }
  auto *master = static_cast<Ptr *>(std::malloc(sizeof(Ptr)));
  void *block = clear ? std::calloc(1, size_t(byteCount) + 1) : std::malloc(size_t(byteCount) + 1);
  // Either allocation may have failed alone; free accepts null, so both can be released without
  // telling the cases apart.
  if (!master || !block) {
    std::free(master);
    std::free(block);
    lastError = memFullErr;
    return nullptr;
  }
  *master = static_cast<Ptr>(block);
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.handles[master] = byteCount;
  lastError = noErr;
  return master;
}

}

Ptr NewPtr(Size byteCount) { return Allocate(byteCount, false); }
Ptr NewPtrClear(Size byteCount) { return Allocate(byteCount, true); }

void DisposePtr(Ptr p) {
  if (!p) return;
  Registry &r = TheRegistry();
  {
    std::lock_guard guard(r.lock);
    // The entry goes before the memory does: once freed, the address could be handed to another
    // thread, and a late erase would remove that thread's new entry. A second dispose finds no
    // entry and frees nothing.
    if (!r.pointers.erase(p)) {
      lastError = memWZErr;
      return;
    }
  }
  std::free(p);
  lastError = noErr;
}

Size GetPtrSize(Ptr p) {
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto found = r.pointers.find(p);
  if (found == r.pointers.end()) {
    lastError = memWZErr;
    return 0;
  }
  lastError = noErr;
  return found->second;
}

void SetPtrSize(Ptr p, Size newSize) {
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto found = r.pointers.find(p);
  if (found == r.pointers.end()) {
    lastError = memWZErr;
  } else if (newSize < 0 || newSize > found->second) {
    lastError = memFullErr;  // a pointer block cannot move
  } else {
    // Only the recorded size changes. It is also the limit for later calls, so a block of 100
    // bytes cut to 40 cannot go back to 60.
    found->second = newSize;
    lastError = noErr;
  }
}

Boolean IsPointerValid(Ptr p) {
  if (!p) return false;
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.pointers.count(p) != 0;
}

Handle NewHandle(Size byteCount) { return AllocateHandle(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return AllocateHandle(byteCount, true); }

void DisposeHandle(Handle h) {
  if (!h) return;
  Registry &r = TheRegistry();
  {
    std::lock_guard guard(r.lock);
    if (!r.handles.erase(h)) {
      lastError = memWZErr;
      return;
    }
  }
  std::free(*h);
  std::free(h);
  lastError = noErr;
}

Size GetHandleSize(Handle h) {
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto found = r.handles.find(h);
  if (found == r.handles.end()) {
    lastError = nilHandleErr;
    return 0;
  }
  lastError = noErr;
  return found->second;
}

void SetHandleSize(Handle h, Size newSize) {
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto found = r.handles.find(h);
  if (found == r.handles.end()) {
    lastError = nilHandleErr;
    return;
  }
  if (newSize < 0) {
    lastError = paramErr;
    return;
  }
  // The block may move here, so a copy of *h taken earlier must be read again afterwards; h itself
  // stays valid. On failure realloc leaves the old block alone, and the recorded size still
  // matches it.
  void *grown = std::realloc(*h, size_t(newSize) + 1);
  if (!grown) {
    lastError = memFullErr;
    return;
  }
  *h = static_cast<Ptr>(grown);
  found->second = newSize;
  lastError = noErr;
}

Boolean IsHandleValid(Handle h) {
  if (!h) return false;
  Registry &r = TheRegistry();
  std::lock_guard guard(r.lock);
  return r.handles.count(h) != 0;
}

void HLock(Handle) { lastError = noErr; }
void HUnlock(Handle) { lastError = noErr; }

OSErr PtrAndHand(const void *ptr1, Handle hand2, long size) {
  if (size < 0 || (!ptr1 && size > 0)) return lastError = paramErr;
  const Size old = GetHandleSize(hand2);
  // A size of 0 can mean an empty handle or an unknown one; only the error tells them apart.
  if (lastError != noErr) return lastError;
  SetHandleSize(hand2, old + size);
  if (lastError != noErr) return lastError;
  // The old size is the offset of the new bytes: appending 4 to a 10-byte handle grows it to 14
  // and copies to offset 10. *hand2 is read after the resize because the block may have moved.
  if (size > 0) std::memcpy(*hand2 + old, ptr1, size_t(size));
  return lastError = noErr;
}

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size) {
  if (!dstHndl || size < 0 || (!srcPtr && size > 0)) return lastError = paramErr;
  *dstHndl = NewHandle(size);
  // When allocation fails the caller's handle has become null, whereas the argument check above
  // leaves it unchanged.
  if (!*dstHndl) return lastError;
  if (size > 0) std::memcpy(**dstHndl, srcPtr, size_t(size));
  return lastError = noErr;
}

OSErr MemError() { return lastError; }

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount) {
  // memmove allows the two ranges to overlap; a zero or negative count does nothing.
  if (byteCount > 0) std::memmove(destPtr, srcPtr, size_t(byteCount));
}
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) { BlockMove(srcPtr, destPtr, byteCount); }
void BlockZero(void *destPtr, Size byteCount) {
  if (byteCount > 0) std::memset(destPtr, 0, size_t(byteCount));
}
