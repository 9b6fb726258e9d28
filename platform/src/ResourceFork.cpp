// Resource forks: the reader and the writer.
#include "ResourceFork.h"

#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{

// The four sizes are the fixed parts of the format: fork header, map header, one type entry (type,
// count less one, reference-list offset) and one reference entry (ID, name offset, attributes with
// a 24-bit data offset, then four bytes that build leaves zero and parse never reads).
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kMapHeaderSize = 28;
constexpr std::size_t kTypeEntrySize = 8;
constexpr std::size_t kRefEntrySize = 12;
// build places the data here, so bytes 16 to 255 of its output are zeros.
constexpr std::size_t kDataStart = 256; // header plus the reserved system and application bytes
// A reference entry's data offset has 24 bits; parse masks off the top byte of its word.
constexpr std::uint32_t kMax24 = 0xFFFFFF;
// Name offset that marks a reference with no name.
constexpr std::uint16_t kNoName = 0xFFFF;

// [off, off + len) within [0, size), without overflow.
bool within(std::size_t off, std::size_t len, std::size_t size)
{
    // Comparing len with size - off avoids the wrap that off + len could cause, and off <= size is
    // tested first so size - off cannot wrap either. Example: off 10, len SIZE_MAX, size 20 gives
    // 10 and false.
    return off <= size && len <= size - off;
}

standin::Status damaged(const char *what)
{
    // Every parse failure carries the same code, with the reason appended to the message.
    return standin::Status::failure(std::string("damaged resource fork: ") + what, -199);
}

} // namespace

namespace standin
{

Status ResourceFork::parse(const std::string &bytes, ResourceFork *fork)
{
    // Both members are emptied first, and bytes is filled only after every check has passed.
    fork->resources.clear();
    fork->bytes.clear();
    const char *b = bytes.data();
    std::size_t size = bytes.size();
    if (size < kHeaderSize)
        return damaged("cut header");
    // The header holds data offset, map offset, data length and map length, each as a big-endian
    // 32-bit value.
    std::size_t dataOff = getBE32(b), mapOff = getBE32(b, 4);
    std::size_t dataLen = getBE32(b, 8), mapLen = getBE32(b, 12);
    if (!within(dataOff, dataLen, size) || !within(mapOff, mapLen, size))
        return damaged("data or map outside the fork");
    if (mapLen < kMapHeaderSize)
        return damaged("cut map");
    const char *map = b + mapOff;
    // Offset 24 of the map header gives the type list's position in the map; reference-list
    // offsets count from the type list's start, so typeSpace bounds both.
    std::size_t typeListOff = getBE16(map, 24);
    if (!within(typeListOff, 2, mapLen))
        return damaged("type list outside the map");
    const char *typeList = map + typeListOff;
    std::size_t typeSpace = mapLen - typeListOff;
    // Example: stored 0 means one type; stored 0xFFFF becomes 0x10000, which the 16-bit cast turns
    // into zero types, the form build writes for an empty writer.
    std::size_t numTypes = std::uint16_t(getBE16(typeList) + 1); // stored less one; 0xFFFF: none
    // The count's own 2 bytes were checked above, so this covers the entries that follow it.
    if (!within(2, numTypes * kTypeEntrySize, typeSpace))
        return damaged("cut type list");
    // Each type owns its reference list: lists that overlap, or one list named
    // by many types, would make a small fork stand for billions of records.
    // Disjoint lists after the type list hold no more references than the map.
    const std::size_t typeListEnd = 2 + numTypes * kTypeEntrySize;
    std::vector<std::pair<std::size_t, std::size_t>> lists; // [begin, end) from the type list
    lists.reserve(numTypes);
    for (std::size_t t = 0; t < numTypes; ++t) {
        const char *te = typeList + 2 + t * kTypeEntrySize;
        // This count is also stored less one but is not cast back, so a type has 1 to 65536
        // references.
        std::size_t num = std::size_t(getBE16(te, 4)) + 1;
        std::size_t refOff = getBE16(te, 6);
        if (!within(refOff, num * kRefEntrySize, typeSpace))
            return damaged("reference list outside the map");
        // A list starting before typeListEnd would read type entries as references.
        if (refOff < typeListEnd)
            return damaged("reference list inside the type list");
        lists.emplace_back(refOff, refOff + num * kRefEntrySize);
    }
    // After sorting by start, any overlap shows between neighbours. Example: lists [40, 52) and
    // [46, 58) fail since 46 < 52, and two types naming the same list fail the same way.
    std::sort(lists.begin(), lists.end());
    for (std::size_t i = 1; i < lists.size(); ++i)
        if (lists[i].first < lists[i - 1].second)
            return damaged("reference lists overlap");
    // Every list is now known to be in range and disjoint, so this pass reads entries without
    // further list checks.
    for (std::size_t t = 0; t < numTypes; ++t) {
        const char *te = typeList + 2 + t * kTypeEntrySize;
        std::uint32_t type = getBE32(te);
        std::size_t num = std::size_t(getBE16(te, 4)) + 1;
        std::size_t refOff = getBE16(te, 6);
        for (std::size_t r = 0; r < num; ++r) {
            const char *re = typeList + refOff + r * kRefEntrySize;
            auto id = std::int16_t(getBE16(re));
            std::size_t off = getBE32(re, 4) & kMax24;
            if (!within(off, 4, dataLen))
                return damaged("resource data outside the data");
            // Each resource's bytes begin with their own 32-bit length. Example: off 0 with length
            // 3 needs a dataLen of at least 7.
            std::size_t len = getBE32(b + dataOff + off);
            if (!within(off + 4, len, dataLen))
                return damaged("resource runs past the data");
            // The stored offset counts from the fork's start and skips the length word, so data()
            // slices bytes directly.
            fork->resources.push_back(Resource{type, id, dataOff + off + 4, len});
        }
    }
    // One copy of the fork: references that share data cost no copy of it each.
    fork->bytes = bytes;
    return Status();
}

std::string_view ResourceFork::data(const Resource &r) const
{
    // The view points into this fork's bytes and stays valid while the fork lives unchanged; r
    // must come from this fork, whose offsets parse checked.
    return std::string_view(bytes).substr(r.offset, r.size);
}

const ResourceFork::Resource *ResourceFork::find(std::uint32_t type, std::int16_t id) const
{
    // With a duplicate type and ID, the first in map order wins.
    for (const Resource &r : resources)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

int ResourceFork::count(std::uint32_t type) const
{
    int n = 0;
    for (const Resource &r : resources)
        n += r.type == type;
    return n;
}

const ResourceFork::Resource *ResourceFork::at(std::uint32_t type, int index) const
{
    for (const Resource &r : resources)
        if (r.type == type && --index == 0)
            return &r;
    return nullptr;
}

void ResourceForkWriter::add(std::uint32_t type, std::int16_t id, const std::string &data,
                             const std::string &name)
{
    // A repeated type and ID replaces the earlier resource; the name is cut to 255 bytes since
    // build stores its length in one byte.
    types[type][id] = Resource{data, name.substr(0, 255)};
}

void ResourceForkWriter::addStringList(std::int16_t id, const std::vector<std::string> &strings)
{
    // Layout: a 16-bit string count, then each string as a length byte and its bytes, cut to 255.
    // Example: {"ab"} gives 00 01 02 'a' 'b'.
    std::string data(2, '\0');
    putBE16(&data[0], std::uint16_t(strings.size()));
    for (const std::string &s : strings) {
        std::size_t n = std::min<std::size_t>(s.size(), 255);
        data.push_back(char(n));
        data.append(s, 0, n);
    }
    add(fourcc("STR#"), id, data);
}

void ResourceForkWriter::addString(std::int16_t id, const std::string &text)
{
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    // Layout: one length byte, then up to 255 bytes of text.
    add(fourcc("STR "), id, std::string(1, char(n)) + text.substr(0, n));
}

std::string ResourceForkWriter::build() const
{
    std::string data, names;
    std::string typeList(2, '\0');
    std::string refLists;
    // Reference lists follow the type list directly, and their offsets count from the type list's
    // start, as parse reads them.
    std::size_t refStart = 2 + types.size() * kTypeEntrySize;
    // An empty writer stores 0xFFFF here, which parse reads as zero types.
    putBE16(&typeList[0], std::uint16_t(types.size() - 1));
    for (const auto &t : types) {
        std::string te(kTypeEntrySize, '\0');
        putBE32(&te[0], t.first);
        putBE16(&te[0], 4, std::uint16_t(t.second.size() - 1));
        // refLists.size() is the total length of the earlier types' lists, so each type points at
        // its own disjoint list.
        putBE16(&te[0], 6, std::uint16_t(refStart + refLists.size()));
        typeList += te;
        for (const auto &r : t.second) {
            // Checked before each entry, since the entry's offset is data.size() and must fit the
            // 24 bits parse keeps.
            if (data.size() > kMax24)
                throw std::length_error("resource fork data beyond 16 MB");
            std::string re(kRefEntrySize, '\0');
            putBE16(&re[0], std::uint16_t(r.first));
            if (r.second.name.empty()) {
                putBE16(&re[0], 2, kNoName);
            } else {
                // Name offsets count from the name list's start; each name is stored as a length
                // byte and its bytes.
                putBE16(&re[0], 2, std::uint16_t(names.size()));
                names.push_back(char(r.second.name.size()));
                names += r.second.name;
            }
            putBE32(&re[0], 4, std::uint32_t(data.size())); // attributes byte 0
            refLists += re;
            std::string len(4, '\0');
            putBE32(&len[0], std::uint32_t(r.second.data.size()));
            // Each resource's data is its 32-bit length followed by its bytes, the layout parse
            // expects.
            data += len + r.second.data;
        }
    }
    std::string map(kMapHeaderSize, '\0');
    // Offsets 24 and 26 of the map header give the type list and the name list relative to the
    // map; the names follow the reference lists.
    putBE16(&map[0], 24, std::uint16_t(kMapHeaderSize));
    putBE16(&map[0], 26, std::uint16_t(kMapHeaderSize + typeList.size() + refLists.size()));
    map += typeList + refLists + names;
    // Any 16-bit offset above that wrapped implies a map longer than this limit, so such a fork is
    // never returned.
    if (map.size() > 0xFFFF)
        throw std::length_error("resource map beyond 64 KB");

    std::string header(kHeaderSize, '\0');
    putBE32(&header[0], std::uint32_t(kDataStart));
    // The map sits directly after the data.
    putBE32(&header[0], 4, std::uint32_t(kDataStart + data.size()));
    putBE32(&header[0], 8, std::uint32_t(data.size()));
    putBE32(&header[0], 12, std::uint32_t(map.size()));
    // The map's first 16 bytes repeat the fork header.
    std::memcpy(&map[0], header.data(), kHeaderSize);
    std::string out = header;
    // Zeros pad the header out to kDataStart.
    out.resize(kDataStart, '\0');
    return out + data + map;
}

} // namespace standin
