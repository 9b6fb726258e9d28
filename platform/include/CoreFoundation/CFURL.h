#pragma once
// CFURL: file URLs made from POSIX paths, and other URLs from their text.

#include "CFString.h"

typedef const struct __CFURL *CFURLRef;
typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0 };

CFTypeID CFURLGetTypeID();
// A "file://" URL of the path (made absolute against the working folder).
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory);
// A URL from its text ("http://...", "file:///..."); null when the bytes are
// not text in the encoding. baseURL is not supported and must be null.
CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8 *URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL);
// The URL's text.
CFStringRef CFURLGetString(CFURLRef anURL);
// The path, percent escapes decoded, without a trailing "/" (except "/");
// null when the URL has no path.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
// The path as NUL-terminated bytes; false when there is none or it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer,
                                         CFIndex maxBufLen);
