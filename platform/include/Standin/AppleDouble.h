#pragma once
// AppleDouble version 2 sidecars: "._" + name beside the file, as Mac OS X
// writes them on foreign volumes. Entry 9 holds the 32 bytes of Finder
// information, entry 2 the resource fork. Every offset and length is checked
// against the file: a damaged sidecar is a failure, never an over-read.

#include <cstdint>
#include <string>

#include "Status.h"

namespace standin
{

struct SidecarEntries {
    bool hasFinderInfo = false;
    std::string finderInfo; // 32 bytes when present
    bool hasResourceFork = false;
    std::string resourceFork;
};

// dir + "/._" + name for dir + "/" + name.
std::string sidecarPath(const std::string &path);
// A missing sidecar is success with no entries; code -199 (mapReadErr) for a damaged one.
// A sidecar the system refuses to read or write leaves its error number in errno.
Status readSidecar(const std::string &path, SidecarEntries *entries);
// Writes the sidecar of path with the entries present (replacing it whole).
Status writeSidecar(const std::string &path, const SidecarEntries &entries);

// Finder type and creator kept in entry 9 (the rest of its 32 bytes preserved).
Status setFinderInfo(const std::string &path, std::uint32_t type, std::uint32_t creator);
// Replaces the resource fork (entry 2), keeping the Finder information.
Status writeResourceFork(const std::string &path, const std::string &fork);

// A file and its sidecar move and go together.
Status renameWithSidecar(const std::string &from, const std::string &to);
Status removeWithSidecar(const std::string &path);

} // namespace standin
