// CoreFoundation base, strings and arrays.
#include <Standin/MacRoman.h>

#include <cstring>
#include <map>
#include <mutex>

#include "CFObject.h"
#include "Utf8.h"

namespace
{

// Adapts CFRetain to the array callback signature; the allocator argument is ignored.
const void *retainValue(CFAllocatorRef, const void *value)
{
    return CFRetain(value);
}
void releaseValue(CFAllocatorRef, const void *value)
{
    CFRelease(value);
}

// Every byte must be below 0x80; an empty string counts as ASCII.
bool isAscii(const std::string &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Bytes in an encoding -> UTF-8; false when they are not valid in it.
bool decode(const std::string &bytes, CFStringEncoding encoding, std::string *utf8)
{
    // The UTF-8 case validates the text by decoding it; the decoded code points are then
    // discarded.
    std::vector<char32_t> cps;
    // ASCII text is copied as is but accepted only when no byte is 0x80 or above. Mac OS Roman
    // input is always accepted. Any encoding not listed is refused.
    switch (encoding) {
    case kCFStringEncodingASCII:
        *utf8 = bytes;
        return isAscii(bytes);
    case kCFStringEncodingMacRoman:
        *utf8 = standin::macRomanToUtf8(bytes);
        return true;
    case kCFStringEncodingUTF8:
        *utf8 = bytes;
        return standin::decodeUtf8(bytes, &cps);
    default:
        return false;
    }
}

// Converts the stored UTF-8 text into the requested encoding. The UTF-8 case copies the text
// without checking it again. ASCII fails on any byte of 0x80 or above. Mac OS Roman fails on a
// character outside that set.
bool encode(const std::string &utf8, CFStringEncoding encoding, std::string *bytes)
{
    switch (encoding) {
    case kCFStringEncodingASCII:
        *bytes = utf8;
        return isAscii(utf8);
    case kCFStringEncodingMacRoman:
        return standin::utf8ToMacRoman(utf8, bytes);
    case kCFStringEncodingUTF8:
        *bytes = utf8;
        return true;
    default:
        return false;
    }
}

} // namespace

// The fields are version 0, retain and release through CFRetain and CFRelease, and no description
// or equality callbacks.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, nullptr, nullptr};

namespace standin
{

// The stored values are released only when the array was created with a release callback. An array
// built without callbacks never owned its values.
CFArrayObject::~CFArrayObject()
{
    if (release)
        for (const void *v : values)
            release(nullptr, v);
}

CFStringRef makeString(const std::string &utf8)
{
    auto *s = new CFStringObject;
    s->utf8 = utf8;
    return toRef<CFStringRef>(s);
}

} // namespace standin

// A null ref passes through unchanged. An immortal object's count still rises, but CFRelease never
// lowers it.
CFTypeRef CFRetain(CFTypeRef cf)
{
    if (auto *o = static_cast<standin::CFObject *>(const_cast<void *>(cf)))
        o->refs.fetch_add(1);
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    auto *o = static_cast<standin::CFObject *>(const_cast<void *>(cf));
    // Interned strings and cached bundles are marked immortal, so releasing them is a no-op.
    if (!o || o->immortal)
        return;
    // fetch_sub returns the previous value. The release that takes the count from 1 to 0 is the
    // one that deletes the object.
    if (o->refs.fetch_sub(1) == 1)
        delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    auto *o = static_cast<const standin::CFObject *>(cf);
    return o ? o->refs.load() : 0;
}

// Reads the object's kind field without any check; a null ref gives 0.
CFTypeID CFGetTypeID(CFTypeRef cf)
{
    auto *o = static_cast<const standin::CFObject *>(cf);
    return o ? o->kind : 0;
}

CFTypeID CFStringGetTypeID()
{
    return standin::kKindString;
}
CFTypeID CFArrayGetTypeID()
{
    return standin::kKindArray;
}

// The length comes from strlen, so the text ends at the first NUL byte.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                      CFStringEncoding encoding)
{
    if (!cStr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr),
                                   CFIndex(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean)
{
    // A negative count is refused, and so are null bytes with a positive count. Null bytes with a
    // count of 0 make an empty string.
    if (numBytes < 0 || (!bytes && numBytes > 0))
        return nullptr;
    std::string utf8;
    // Bytes that are invalid in the encoding give null rather than a lossy string.
    if (!decode(std::string(reinterpret_cast<const char *>(bytes), std::size_t(numBytes)), encoding,
                &utf8))
        return nullptr;
    return standin::makeString(utf8);
}

// Counts UTF-16 units: a code point above 0xFFFF counts as 2. For example, "a" followed by an
// emoji gives 1 + 2 = 3.
CFIndex CFStringGetLength(CFStringRef theString)
{
    auto *s = standin::stringOf(theString);
    if (!s)
        return 0;
    std::vector<char32_t> cps;
    standin::decodeUtf8(s->utf8, &cps);
    CFIndex n = 0;
    for (char32_t cp : cps)
        n += cp > 0xFFFF ? 2 : 1;
    return n;
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize,
                           CFStringEncoding encoding)
{
    if (!buffer || bufferSize <= 0)
        return false;
    // A failed call still leaves an empty, terminated string in the buffer.
    buffer[0] = '\0';
    auto *s = standin::stringOf(theString);
    std::string bytes;
    // The buffer must also hold the terminator, so "abc" needs a bufferSize of at least 4.
    if (!s || !encode(s->utf8, encoding, &bytes) || bytes.size() + 1 > std::size_t(bufferSize))
        return false;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

// Keeps one immortal object per distinct text, shared by every caller. A null cStr is treated as
// empty text. The map is allocated and never destroyed, so it stays usable during exit.
CFStringRef __CFStringMakeConstantString(const char *cStr)
{
    static std::mutex m;
    static auto *interned = new std::map<std::string, standin::CFStringObject *>;
    std::lock_guard<std::mutex> lock(m);
    std::string text = cStr ? cStr : "";
    auto it = interned->find(text);
    if (it == interned->end()) {
        auto *s = new standin::CFStringObject;
        s->utf8 = text; // source text is UTF-8
        s->immortal = true;
        it = interned->emplace(text, s).first;
    }
    return standin::toRef<CFStringRef>(it->second);
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks)
{
    if (numValues < 0 || (!values && numValues > 0))
        return nullptr;
    auto *a = new standin::CFArrayObject;
    // Only the pointers are copied. The values are retained only when a retain callback is given.
    a->values.assign(values, values + numValues);
    if (callBacks) {
        a->release = callBacks->release;
        if (callBacks->retain)
            for (const void *v : a->values)
                callBacks->retain(nullptr, v);
    }
    return standin::toRef<CFArrayRef>(a);
}

CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    // A ref that fromRef does not accept as an array counts 0.
    auto *a = standin::fromRef<standin::CFArrayObject>(theArray, standin::kKindArray);
    return a ? CFIndex(a->values.size()) : 0;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    auto *a = standin::fromRef<standin::CFArrayObject>(theArray, standin::kKindArray);
    // A null array or an out-of-range index gives null instead of failing.
    if (!a || idx < 0 || std::size_t(idx) >= a->values.size())
        return nullptr;
    return a->values[std::size_t(idx)];
}
