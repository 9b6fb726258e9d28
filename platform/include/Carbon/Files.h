#pragma once
// File Manager. An FSSpec names a file by its parent folder (an id in a
// process-wide table of folders kept by the stand-in) and its name in Mac OS
// Roman; an FSRef names an existing file or folder by its POSIX path.
// POSIX paths are UTF-8 bytes, as on Mac OS X; a symbolic link is a Finder
// alias file and is not followed at the last component.
// Finder information lives in the AppleDouble sidecar "._" + name.

#include "MacTypes.h"

enum { kStandinVolume = -100 }; // the one volume
enum { fsRtParID = 1, fsRtDirID = 2 };

#pragma pack(push, 2)
struct FSSpec {
    SInt16 vRefNum; // kStandinVolume
    SInt32 parID;   // folder id of the parent folder
    Str63 name;     // Mac OS Roman
};
#pragma pack(pop)
static_assert(sizeof(FSSpec) == 70, "FSSpec is 70 bytes in host records");
typedef FSSpec *FSSpecPtr;

struct FSRef {
    UInt8 hidden[80]; // the stand-in's own contents
};
typedef FSRef *FSRefPtr;

struct FInfo {
    OSType fdType;
    OSType fdCreator;
    UInt16 fdFlags;
    Point fdLocation;
    SInt16 fdFldr;
};

struct HFSUniStr255 {
    UInt16 length;
    UniChar unicode[255];
};

typedef UInt32 FSCatalogInfoBitmap;
enum { kFSCatInfoNone = 0, kFSCatInfoNodeFlags = 0x00000002 };
enum { kFSNodeIsDirectoryMask = 0x0010 };
struct FSCatalogInfo {
    UInt16 nodeFlags; // kFSNodeIsDirectoryMask for a folder
};

// A spec for dirID/fileName (fileName may be empty: the folder itself).
// fnfErr when the folder is there but the file is not (the FSSpec is still
// filled, as on the Mac); dirNFErr when the folder id is unknown.
OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *spec);
// fnfErr when nothing exists at the FSSpec.
OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef);
// NUL-terminated POSIX path; paramErr when it does not fit in maxPathSize bytes.
OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
// fnfErr when nothing exists at the path. isDirectory may be null.
OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
// Any out argument may be null. outName is the name in UTF-16.
OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef);
// Type, creator and flags from the sidecar (zeros without one); notAFileErr for a folder.
// Both answer ioErr for a sidecar the system refused to read or write, with the
// system's error number in errno, so that the refusal can be told with its reason.
OSErr FSpGetFInfo(const FSSpec *spec, FInfo *fndrInfo);
// Writes the Finder information into the sidecar, keeping its resource fork.
OSErr FSpSetFInfo(const FSSpec *spec, const FInfo *fndrInfo);
