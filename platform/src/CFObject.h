#pragma once
// The objects behind CoreFoundation references. A reference is the address
// of a CFObject, converted to the opaque pointer type of its kind and back.

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <string>
#include <vector>

namespace standin
{

enum CFKind : CFTypeID { kKindString = 1, kKindArray, kKindURL, kKindBundle };

struct CFObject {
    explicit CFObject(CFTypeID k) : kind(k) {}
    virtual ~CFObject() = default;
    std::atomic<long> refs{1};
    CFTypeID kind;
    bool immortal = false; // constant strings and bundles
};

struct CFStringObject : CFObject {
    CFStringObject() : CFObject(kKindString) {}
    std::string utf8; // always valid UTF-8
};

struct CFArrayObject : CFObject {
    CFArrayObject() : CFObject(kKindArray) {}
    ~CFArrayObject() override;
    std::vector<const void *> values;
    CFArrayReleaseCallBack release = nullptr;
};

struct CFURLObject : CFObject {
    CFURLObject() : CFObject(kKindURL) {}
    ~CFURLObject() override { CFRelease(string); }
    CFStringRef string = nullptr; // made on the first CFURLGetString
    std::string text;             // the URL as written
    bool hasPath = false;         // path: the decoded file-system path bytes
    std::string path;
};

struct CFBundleObject : CFObject {
    CFBundleObject() : CFObject(kKindBundle) {}
    std::string path;
    bool hasIdentifier = false;
    std::string identifier;
};

template <typename Ref> Ref toRef(CFObject *o)
{
    return reinterpret_cast<Ref>(o);
}

// The object of a reference when it is of the kind, else null.
template <typename T> T *fromRef(const void *ref, CFTypeID kind)
{
    auto *o = static_cast<CFObject *>(const_cast<void *>(ref));
    return o && o->kind == kind ? static_cast<T *>(o) : nullptr;
}

inline CFStringObject *stringOf(CFStringRef s)
{
    return fromRef<CFStringObject>(s, kKindString);
}
inline CFURLObject *urlOf(CFURLRef u)
{
    return fromRef<CFURLObject>(u, kKindURL);
}

CFStringRef makeString(const std::string &utf8);
// A URL of a file-system path (bytes kept as they are).
CFURLRef makeFileURL(const std::string &path, bool isDirectory);

} // namespace standin
