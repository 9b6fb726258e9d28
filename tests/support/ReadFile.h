#pragma once
// A file's bytes, or an empty string when it cannot be read.

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string &path)
{
    // Whole, through the stream's buffer: a character at a time costs the
    // sanitizer build's tables of files many times over.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    return bytes.str();
}
