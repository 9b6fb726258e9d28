// Icon Services over .icns files.
#include <Carbon/Icons.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Reads at most kMaxIconFile + 1 bytes, so that a bigger file shows as too big;
// the buffer is sized from the file, not from the limit.
bool readIcon(int fd, std::string *data)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const std::size_t limit = kMaxIconFile + 1;
    std::size_t expected = S_ISREG(st.st_mode) ? std::size_t(st.st_size) + 1 : 4096;
    data->resize(std::min(expected, limit));
    std::size_t used = 0;
    for (;;) {
        if (used == data->size()) {
            if (used == limit)
                break;
            data->resize(std::min(2 * used, limit));
        }
        const ssize_t n = ::read(fd, &(*data)[used], data->size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += std::size_t(n);
    }
    data->resize(used);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fnfErr;
    std::string data;
    const bool read = readIcon(fd, &data);
    ::close(fd);
    if (!read)
        return ioErr;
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
