#pragma once
// CFString: Unicode text, made from and converted to ASCII, Mac OS Roman or UTF-8.

#include "CFBase.h"

typedef const struct __CFString *CFStringRef;
typedef UInt32 CFStringEncoding;
enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

CFTypeID CFStringGetTypeID();
// Null when the bytes are not valid in the encoding (or the encoding is unknown).
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                      CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef theString);
// Copies the text and a NUL into buffer; false (buffer emptied when it has
// room for a NUL) when it does not fit in bufferSize bytes or a character has
// no form in the encoding.
Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

// A string that is never freed, one per distinct text (UTF-8 source).
CFStringRef __CFStringMakeConstantString(const char *cStr);
#define CFSTR(cStr) __CFStringMakeConstantString(cStr)
