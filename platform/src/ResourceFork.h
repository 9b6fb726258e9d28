#pragma once
// Reader of the standard resource-fork format: header (data and map offsets
// and lengths), data (each resource a 4-byte length and its bytes), map
// (28-byte header, type list, reference lists, names).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <Standin/Status.h>

namespace standin
{

class ResourceFork
{
public:
    struct Resource {
        std::uint32_t type;
        std::int16_t id;
        std::size_t offset; // of its bytes in the fork
        std::size_t size;
    };

    // Checks every offset and length against the bytes; failure on any damage.
    static Status parse(const std::string &bytes, ResourceFork *fork);

    const Resource *find(std::uint32_t type, std::int16_t id) const;
    int count(std::uint32_t type) const;
    const Resource *at(std::uint32_t type, int index) const; // 1-based, in map order
    std::string_view data(const Resource &r) const;

private:
    std::string bytes;
    std::vector<Resource> resources; // in map order
};

} // namespace standin
