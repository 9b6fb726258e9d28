#pragma once
// A fresh folder under /tmp for one test, removed with everything in it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ReadFile.h"

class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/platform-test-XXXXXX";
        const char *p = mkdtemp(tmpl);
        if (!p) // no folder of its own: there is nothing it may remove
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        dir = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec); // links are removed, never followed
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return dir; }
    std::string operator/(const std::string &name) const { return dir + "/" + name; }

    std::string write(const std::string &name, const std::string &content) const
    {
        std::string p = *this / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    std::string dir;
};
