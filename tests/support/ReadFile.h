#pragma once
// A file's bytes, or an empty string when it cannot be read.

#include <fstream>
#include <iterator>
#include <string>

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
