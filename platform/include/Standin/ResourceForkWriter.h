#pragma once
// Builds a resource fork in the standard format (header, data, map, type
// list, reference lists, names), for the host stand-in, tests and fixtures.
// Write it into a file's sidecar with standin::writeResourceFork.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin
{

class ResourceForkWriter
{
public:
    // Adds or replaces resource type/id; an empty name means none.
    void add(std::uint32_t type, std::int16_t id, const std::string &data,
             const std::string &name = std::string());
    // A 'STR#' list: 2-byte count, then length-prefixed strings (each cut at 255 bytes).
    void addStringList(std::int16_t id, const std::vector<std::string> &strings);
    // A 'STR ' resource: one length-prefixed string.
    void addString(std::int16_t id, const std::string &text);
    std::string build() const;

private:
    struct Resource {
        std::string data;
        std::string name;
    };
    std::map<std::uint32_t, std::map<std::int16_t, Resource>> types;
};

} // namespace standin
