#pragma once
// CFArray: an immutable ordered list of values.

#include "CFBase.h"

typedef const void *(*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void *value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void *value);
struct CFArrayCallBacks {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    void *copyDescription;
    void *equal;
};
// Retains CF objects on insertion and releases them with the array.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef const struct __CFArray *CFArrayRef;

CFTypeID CFArrayGetTypeID();
// callBacks null: values are stored as they are, not retained.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void **values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks);
CFIndex CFArrayGetCount(CFArrayRef theArray);
// Null for an index outside the array.
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
