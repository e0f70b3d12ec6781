// The Memory Manager: pointer blocks and relocatable handles that remember
// their exact requested size (GetPtrSize and GetHandleSize answer it, so a
// block's size can serve as a length). Validity is checked against a registry
// of live blocks, never by reading memory around an unknown pointer.
#pragma once

#include <Carbon/MacTypes.h>

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);
void SetPtrSize(Ptr p, Size newSize);  // only shrinking in place is possible; memFullErr otherwise
Boolean IsPointerValid(Ptr p);

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
Boolean IsHandleValid(Handle h);
void HLock(Handle h);
void HUnlock(Handle h);
// Appends size bytes at ptr1 to the handle.
OSErr PtrAndHand(const void *ptr1, Handle hand2, long size);
OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size);

// The result of the calling thread's last Memory Manager call.
OSErr MemError();

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount);
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount);
void BlockZero(void *destPtr, Size byteCount);
