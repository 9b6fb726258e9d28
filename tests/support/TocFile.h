#pragma once
// Writes a mailbox's table of contents as the host keeps it: a 'TOCF' 1001
// resource with the message count at byte 48 and one 220-byte record per
// message from byte 278 (offset and length, big-endian).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Standin/AppleDouble.h>
#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

// `size` 0: just large enough for the records.
inline standin::Status write_toc(const std::string &path, std::int16_t count,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>> &records,
                                 std::size_t size = 0)
{
    std::string data(size ? size : 278 + 220 * records.size(), '\0');
    if (data.size() >= 50)
        standin::putBE16(&data[48], std::uint16_t(count));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = 278 + 220 * i;
        if (at + 8 > data.size())
            break;
        standin::putBE32(&data[at], std::uint32_t(records[i].first));
        standin::putBE32(&data[at + 4], std::uint32_t(records[i].second));
    }
    standin::ResourceForkWriter fork;
    fork.add(standin::fourcc("TOCF"), 1001, data);
    return standin::writeResourceFork(path, fork.build());
}
