/*
 * Opens a host file's resource fork as the current resource file for the lifetime of an EuResFile,
 * and copies resources of whatever file is current into std::string. All the static readers go
 * through handle_bytes. The 'STR#' and length-prefixed readers check each length byte against the
 * copied data before they take a string.
 */
#include "EuResFile.h"

#include <cerrno>
#include <cstring>

#include <Carbon/MacMemory.h>
#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>

#include "mac_shims.h"

namespace
{

bool handle_bytes(Handle h, std::string &out)
{
    // Gives false when the handle yields no data, as for a missing resource. A negative size is
    // taken as empty.
    const char *data = standin::deref(h);
    if (!data)
        return false;
    const Size size = GetHandleSize(h);
    out.assign(data, size > 0 ? static_cast<std::size_t>(size) : 0);
    return true;
}

} // namespace

EuResFile::EuResFile(const std::string &path) : previous(CurResFile())
{
    FSSpec spec;
    // When the path cannot be converted, ref stays -1. ok() is then false, and the destructor only
    // makes the previous file current again.
    if (osx_path_to_fsspec(path.c_str(), &spec) != 0) {
        err = fnfErr;
        return;
    }
    ref = FSpOpenResFile(&spec, fsRdPerm);
    // errno is read at once, before later calls can change it, so that an ioErr open can keep the
    // system's reason in `refused`.
    const int why = errno;
    err = ref > 0 ? noErr : ResError();
    if (err == ioErr)
        refused = std::strerror(why);
    if (ref > 0)
        UseResFile(ref);
}

EuResFile::~EuResFile()
{
    if (ref > 0)
        CloseResFile(ref);
    UseResFile(previous);
}

bool EuResFile::resource_data(ResType type, std::int16_t id, std::string &out)
{
    return handle_bytes(Get1Resource(type, id), out);
}

bool EuResFile::indexed_data(ResType type, int index, std::string &out)
{
    // Resource indices are 16-bit and start at 1, so anything outside 1..0x7FFF is refused before
    // the call.
    if (index < 1 || index > 0x7FFF)
        return false;
    return handle_bytes(Get1IndResource(type, static_cast<ResourceIndex>(index)), out);
}

EuResFile::Lookup EuResFile::string_entry(std::int16_t id, int index, std::string &out)
{
    std::string data;
    if (!resource_data(standin::fourcc("STR#"), id, data))
        return kNoResource;
    if (data.size() < 2 || index < 1)
        return kNoEntry;
    const int count = standin::getBE16(data.data());
    if (index > count)
        return kNoEntry;
    // The data is a big-endian count followed by length-prefixed strings. For example, with bytes
    // 00 02, 03 "abc", 02 "de" and index 2, the first string ends at offset 6. The second then
    // runs from 7 to 9 and gives "de".
    std::size_t at = 2;
    for (int i = 1;; ++i) {
        if (at >= data.size())
            return kNoEntry;
        const std::size_t length = static_cast<unsigned char>(data[at]);
        if (at + 1 + length > data.size())
            return kNoEntry;
        if (i == index) {
            out.assign(data, at + 1, length);
            return kFound;
        }
        at += 1 + length;
    }
}

bool EuResFile::string_resource(ResType type, std::int16_t id, std::string &out)
{
    std::string data;
    if (!resource_data(type, id, data) || data.empty())
        return false;
    const std::size_t length = static_cast<unsigned char>(data[0]);
    if (1 + length > data.size())
        return false;
    out.assign(data, 1, length);
    return true;
}

bool EuResFile::parse_number(const std::string &text, std::int64_t min, std::int64_t max,
                             std::int64_t &value)
{
    // Eighteen digits stay below 10^18, so n * 10 + digit cannot overflow int64. For example,
    // "007" parses to 7.
    if (text.empty() || text.size() > 18)
        return false;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < min || n > max)
        return false;
    value = n;
    return true;
}
