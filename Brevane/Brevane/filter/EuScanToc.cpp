#include "EuScanToc.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/stat.h>

#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>

#include "Brevane.h"
#include "EuResFile.h"
#include "Exception.h"

namespace
{

// Layout of 'TOCF' 1001, big-endian, offsets from the start of the resource data.
constexpr std::int16_t kTocId = 1001;
constexpr std::size_t kCountAt = 48;    // 16 bits, signed: messages in the mailbox
constexpr std::size_t kHeaderSize = 50; // what the header must hold to be read
constexpr std::size_t kFirstRecord = 278;
constexpr std::size_t kRecordSize = 220;
constexpr std::size_t kOffsetAt = 0; // 32 bits, signed: first byte in the data fork
constexpr std::size_t kLengthAt = 4; // 32 bits, signed: length in bytes
constexpr std::size_t kRecordRead = 8;

} // namespace

void EuScanToc(Brevane *b, const std::string &path, std::map<int, int> &toc, int *count, int *waste)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw Exception("cannot stat %s: %d", path.c_str(), errno);
    const std::int64_t file_size = st.st_size;
    toc.clear();

    const EuResFile mailbox(path);
    if (!mailbox.ok())
        throw Exception("cannot open %s: %d", path.c_str(), mailbox.error());
    std::string data;
    if (!EuResFile::resource_data(standin::fourcc("TOCF"), kTocId, data))
        throw Exception("cannot read TOCF 1001 resource: %d", ResError());
    if (data.size() < kHeaderSize)
        throw Exception("TOCF 1001 resource of %s too short: %d bytes", path.c_str(),
                        static_cast<int>(data.size()));

    const int num = static_cast<std::int16_t>(standin::getBE16(data.data() + kCountAt));
    int taken = 0;
    // A record cut off before its length ends the table: nothing is read past the data.
    for (std::size_t at = kFirstRecord; at + kRecordRead <= data.size(); at += kRecordSize) {
        const auto offset =
            static_cast<std::int32_t>(standin::getBE32(data.data(), at + kOffsetAt));
        const auto length =
            static_cast<std::int32_t>(standin::getBE32(data.data(), at + kLengthAt));
        // Summed wide: a hostile record can neither wrap nor point before the file.
        if (offset < 0 || length < 0 || std::int64_t(offset) + length > file_size) {
            b->log("skipping msg %d+%d > %lld\n", offset, length,
                   static_cast<long long>(file_size));
            continue;
        }
        toc[offset] = length;
        ++taken;
    }
    if (taken != num)
        throw Exception("cnt = %d, num = %d for %s", taken, num, path.c_str());

    std::int64_t position = 0;
    std::int64_t wasted = 0;
    for (const auto &entry : toc) {
        if (entry.first > position) {
            wasted += entry.first - position;
            position = entry.first;
        } else if (entry.first < position) {
            throw Exception("unexpected toc structure, %d < %d", entry.first,
                            static_cast<int>(position));
        }
        position += entry.second;
    }
    *count = taken;
    *waste = static_cast<int>(std::min<std::int64_t>(wasted + (file_size - position), INT_MAX));
}
