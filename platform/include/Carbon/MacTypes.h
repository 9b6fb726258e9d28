#pragma once
// Basic Mac OS types and result codes of the stand-in platform.
//
// Host memory is a 32-bit world: a Handle is the 32-bit host address of a
// master pointer in the host arena (see Standin/HostMemory.h), not a native
// pointer, so `*h` does not compile; use standin::deref(h) for the block.

#include <cstddef>
#include <cstdint>

#include "../Standin/FourCC.h"

typedef std::uint8_t UInt8;
typedef std::int8_t SInt8;
typedef std::uint16_t UInt16;
typedef std::int16_t SInt16;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef std::uint64_t UInt64;
typedef std::int64_t SInt64;
typedef unsigned char Boolean;
typedef UInt16 UniChar;
typedef UInt32 OptionBits;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef long Size;

typedef char *Ptr;
typedef UInt32 Handle; // host address of a master pointer; 0 is the null handle

typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStringPtr;
typedef const unsigned char *ConstStr255Param;
typedef const unsigned char *ConstStr63Param;
typedef Handle StringHandle; // block holds one length-prefixed string

struct Point {
    SInt16 v;
    SInt16 h;
};

constexpr OSErr noErr = 0;
constexpr OSErr ioErr = -36;
constexpr OSErr bdNamErr = -37;
constexpr OSErr eofErr = -39; // also: the file has no resource fork
constexpr OSErr fnfErr = -43;
constexpr OSErr paramErr = -50;
constexpr OSErr permErr = -54;
constexpr OSErr memFullErr = -108;
constexpr OSErr nilHandleErr = -109;
constexpr OSErr memLockedErr = -117;
constexpr OSErr dirNFErr = -120;
constexpr OSErr resNotFound = -192;
constexpr OSErr resFNotFound = -193;
constexpr OSErr mapReadErr = -199; // damaged resource fork or sidecar
constexpr OSErr notAFileErr = -1302;
