// Icon Services over .icns files.
#include <Carbon/Icons.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <cerrno>
#include <string>

#include "file_reader.h"

namespace
{

constexpr std::uint32_t kIcnsMagic = standin::fourcc("icns");
constexpr std::size_t kElementHeader = 8; // type, length (the header included)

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
    // Through the reader: only a regular file within an icon file's bound; a
    // FIFO in its place is refused, never waited on.
    std::string data;
    switch (read_file(path, read_bounds::icon_file, data)) {
    case 0:
        break;
    case EFBIG:
    case EISDIR:
    case EINVAL:
        return paramErr; // no icon file
    case EIO:
        return ioErr;
    default:
        return fnfErr;
    }
    if (!isWholeIcns(data.data(), data.size()))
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
