#pragma once
// Length-prefixed (Pascal) strings and the application's text encoding.

#include "MacTypes.h"

typedef UInt32 TextEncoding;

// C string to length-prefixed string, cut at 255 bytes. dst may equal src
// (conversion in place, as the host binding does).
void c2pstrcpy(Str255 dst, const char *src);
// Length-prefixed string to C string; dst needs 256 bytes. dst may equal src.
void p2cstrcpy(char *dst, ConstStr255Param src);
// Text encoding of the application's texts: Mac OS Roman (a CFStringEncoding).
TextEncoding GetApplicationTextEncoding();
