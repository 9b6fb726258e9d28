#pragma once
// Writes one of the host's files whole or not at all: data, Finder type and
// creator and an optional resource fork go to a fresh temporary file beside
// the target (with its sidecar), which then takes the target's place.

#include <cstdint>
#include <string>

class HostFile
{
public:
    static bool write(const std::string &path, const std::string &data, std::uint32_t type,
                      std::uint32_t creator, const std::string &resourceFork, std::string *error);
    // Creates the folder and its missing parents.
    static bool makeFolder(const std::string &path, std::string *error);
    static bool exists(const std::string &path);
};
