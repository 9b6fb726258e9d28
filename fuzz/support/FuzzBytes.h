#pragma once
// Shared pieces of the harnesses: one temporary folder per process, files
// written there, and a reader of the fuzzer's bytes.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz
{

// One temporary folder for the whole process, removed when it ends normally.
inline const std::string &temp_dir()
{
    struct Dir {
        std::string path;
        Dir()
        {
            const char *base = getenv("TMPDIR");
            path = std::string(base && *base ? base : "/tmp") + "/brevane-fuzz.XXXXXX";
            if (!mkdtemp(&path[0]))
                abort();
        }
        ~Dir()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Takes the fuzzer's bytes apart: numbers and strings from the front.
class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : p(data), left(size) {}
    uint8_t byte()
    {
        if (left == 0)
            return 0;
        --left;
        return *p++;
    }
    uint32_t be32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    // Up to the next `end` byte (dropped) or the end of the input.
    std::string until(char end)
    {
        std::string s;
        while (left > 0) {
            const char c = static_cast<char>(byte());
            if (c == end)
                break;
            s.push_back(c);
        }
        return s;
    }
    std::string rest()
    {
        std::string s(reinterpret_cast<const char *>(p), left);
        p += left;
        left = 0;
        return s;
    }
    size_t size() const { return left; }

private:
    const uint8_t *p;
    size_t left;
};

// Writes the bytes to path, replacing the file; aborts when it cannot.
inline void write_file(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        abort();
}

} // namespace fuzz
