#pragma once
// A fresh folder under /tmp for one test, removed with everything in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ReadFile.h"

class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/platform-test-XXXXXX";
        const char *p = mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        dir = p ? p : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + dir + "'").c_str()); }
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
