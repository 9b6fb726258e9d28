#pragma once
// Memory Manager over the host arena: every pointer and handle made here lives
// in the one arena, so it also has a 32-bit host address.

#include "MacTypes.h"

Ptr NewPtr(Size byteCount);      // null and MemError() memFullErr when exhausted
Ptr NewPtrClear(Size byteCount); // zero-filled
void DisposePtr(Ptr p);          // null is ignored; a pointer not from NewPtr sets paramErr
Size GetPtrSize(Ptr p);

Handle NewHandle(Size byteCount); // the block is not cleared
Handle NewHandleClear(Size byteCount);
void DisposeHandle(Handle h);               // null or unknown handles only set MemError()
Size GetHandleSize(Handle h);               // 0 and nilHandleErr for a null or unknown handle
void SetHandleSize(Handle h, Size newSize); // a locked block that would move: memLockedErr
void HLock(Handle h);                       // the block does not move until HUnlock
void HUnlock(Handle h);
OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size); // new handle holding a copy
OSErr MemError(); // result of this thread's last Memory Manager call
