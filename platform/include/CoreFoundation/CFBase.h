#pragma once
// CoreFoundation base: reference-counted objects. Create/Copy calls hand over
// one reference; Get calls do not. CFRelease(null) is ignored.

#include "../Carbon/MacTypes.h"

typedef long CFIndex;
typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef unsigned long CFTypeID;
typedef CFIndex CFOptionFlags;

#define kCFAllocatorDefault ((CFAllocatorRef) nullptr)

struct CFRange {
    CFIndex location;
    CFIndex length;
};

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
