// Icon Services over .icns files.
#include <Carbon/Icons.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <fstream>
#include <string>

namespace
{

constexpr std::uint32_t kIcnsMagic = standin::fourcc("icns");
constexpr std::size_t kElementHeader = 8; // type, length (the header included)
constexpr std::size_t kMaxIconFile = std::size_t(16) << 20;

// A whole icns: magic, total length equal to the data, elements that tile the rest.
bool isWholeIcns(const char *p, std::size_t size)
{
    if (size < kElementHeader || standin::getBE32(p) != kIcnsMagic ||
        standin::getBE32(p, 4) != size)
        return false;
    std::size_t pos = kElementHeader;
    while (pos < size) {
        if (size - pos < kElementHeader)
            return false;
        std::size_t len = standin::getBE32(p, pos + 4);
        if (len < kElementHeader || len > size - pos)
            return false;
        pos += len;
    }
    return true;
}

} // namespace

OSErr ReadIconFile(const FSSpec *iconFile, IconFamilyHandle *iconFamily)
{
    if (!iconFamily)
        return paramErr;
    *iconFamily = 0;
    std::string path;
    OSErr err = standin::fsSpecToPath(iconFile, &path);
    if (err != noErr)
        return err == dirNFErr ? OSErr(fnfErr) : err;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fnfErr;
    std::string data(kMaxIconFile + 1, '\0');
    in.read(&data[0], std::streamsize(data.size()));
    if (in.bad())
        return ioErr;
    data.resize(std::size_t(in.gcount()));
    if (data.size() > kMaxIconFile || !isWholeIcns(data.data(), data.size()))
        return paramErr;
    return PtrToHand(data.data(), iconFamily, long(data.size()));
}

OSErr IconFamilyToIconSuite(IconFamilyHandle iconFamily, IconSelectorValue, IconSuiteRef *iconSuite)
{
    if (!iconSuite)
        return paramErr;
    *iconSuite = 0;
    const char *p = standin::deref(iconFamily);
    auto size = std::size_t(GetHandleSize(iconFamily));
    if (!p || !isWholeIcns(p, size))
        return paramErr;
    return PtrToHand(p, iconSuite, long(size));
}

OSErr DisposeIconSuite(IconSuiteRef theIconSuite, Boolean)
{
    if (!standin::isValidHandle(theIconSuite))
        return paramErr;
    DisposeHandle(theIconSuite);
    return noErr;
}
