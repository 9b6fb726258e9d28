#pragma once
// Resource Manager over the resource fork kept in a file's AppleDouble
// sidecar. Forks open read-only; the current resource file is process-wide.
// ResError() codes: fnfErr (-43) no file, eofErr (-39) no fork, mapReadErr
// (-199) damaged fork or sidecar, resNotFound (-192), resFNotFound (-193)
// unknown reference number.

#include "Files.h"

typedef SInt16 ResID;
typedef SInt16 ResourceIndex;
typedef SInt16 ResourceCount;
typedef SInt16 ResFileRefNum;

enum { fsCurPerm = 0, fsRdPerm = 1 }; // every permission opens read-only

// A reference number > 0, or -1 with ResError() set. The opened file becomes
// the current resource file. Each open gives its own reference number.
ResFileRefNum FSpOpenResFile(const FSSpec *spec, SInt8 permission);
// Closes the file and disposes the handles loaded from it; when it was
// current, the most recently opened file still open becomes current (0: none).
void CloseResFile(ResFileRefNum refNum);
ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum refNum); // 0 makes no file current

// Only the current file. The handle belongs to the Resource Manager: a second
// call gives the same handle; release it with ReleaseResource, not DisposeHandle.
Handle Get1Resource(ResType theType, ResID theID);
// The current file, then the files opened before it (newest first).
Handle GetResource(ResType theType, ResID theID);
ResourceCount Count1Resources(ResType theType);
// 1-based index within the current file; resNotFound past the end.
Handle Get1IndResource(ResType theType, ResourceIndex index);
void ReleaseResource(Handle theResource);
OSErr ResError(); // result of this thread's last Resource Manager call
