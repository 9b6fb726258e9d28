#pragma once
// Host-side helpers for the binding's tests: records, handles and strings in the
// host arena, laid out by hand from the host's byte offsets.

#include <Carbon/Carbon.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace hostmem
{

// A zero-filled host record (never released: tests are short processes).
inline char *record(Size size)
{
    char *p = NewPtrClear(size);
    EXPECT_NE(p, nullptr);
    return p;
}

inline Handle bytes_handle(const std::string &bytes)
{
    Handle h = 0;
    EXPECT_EQ(PtrToHand(bytes.data(), &h, long(bytes.size())), noErr);
    return h;
}

// A handle holding one length-prefixed string.
inline Handle string_handle(const std::string &text)
{
    return bytes_handle(std::string(1, char(text.size())) + text);
}

inline std::string block(Handle h)
{
    const char *p = standin::deref(h);
    return p ? std::string(p, size_t(GetHandleSize(h))) : std::string();
}

// The text of a string handle held in a record field; "<null>" for a null handle.
inline std::string string_field(const void *rec, int offset)
{
    const Handle h = standin::getBE32(rec, size_t(offset));
    if (!h)
        return "<null>";
    const std::string b = block(h);
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(size_t(uint8_t(b[0])) + 1, b.size()) << "handle holds exactly its string";
    return b.substr(1);
}

inline void set_str63(char *field, const std::string &text)
{
    field[0] = char(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

inline uint32_t addr(const void *p)
{
    return standin::toHostAddress(p);
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder
{
public:
    TempFolder()
    {
        char name[] = "/tmp/mac-binding-XXXXXX";
        const char *made = mkdtemp(name);
        EXPECT_NE(made, nullptr);
        path = made ? made : "";
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string path;
};

inline void spec_of(const std::string &path, void *field)
{
    ASSERT_EQ(standin::pathToFSSpec(path, static_cast<FSSpec *>(field)), noErr) << path;
}

} // namespace hostmem
