#pragma once
// Reads and writes the host's files whole. A write is whole or not at all,
// for the file and its sidecar together: data, Finder type and creator and an
// optional resource fork are either all new or all as they were, and a
// failure is told. Files are read through the file layer's reader: only a
// regular file within the bound of its kind, so a FIFO, a folder or a device
// given as a message or mailbox is refused without waiting on it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "file_reader.h"

class HostFile
{
public:
    // The file's bytes, read by the file layer's reader within the bound of
    // its kind; false with a one-line reason when it is not a regular file,
    // is larger than its bound, or cannot be read.
    static bool read(const std::string &path, const ReadBound &bound, std::string *bytes,
                     std::string *error);
    static bool write(const std::string &path, const std::string &data, std::uint32_t type,
                      std::uint32_t creator, const std::string &resourceFork, std::string *error);
    // A new file of its own in folder, named stem and a unique ending, holding
    // the pieces one after the other; false with the system's reason (and no
    // file) when it cannot be made or written whole.
    static bool create(const std::string &folder, const std::string &stem,
                       std::initializer_list<std::string_view> pieces, std::string *path,
                       std::string *reason);
    // Creates the folder and its missing parents.
    static bool makeFolder(const std::string &path, std::string *error);
    static bool exists(const std::string &path);
    // The size of a regular file (links followed); false for anything else.
    static bool regularFileSize(const std::string &path, std::size_t *size);
};
