// Icon Services over .icns files.
#include <Carbon/Icons.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <gtest/gtest.h>

#include "TempDir.h"

using namespace standin;

namespace
{

// Builds one element as an 8-byte header (its four-character type, then a big-endian length that
// counts the header too) followed by the data; 20 bytes of data give a length field of 28.
std::string element(std::uint32_t type, const std::string &data)
{
    std::string e(8, '\0');
    putBE32(&e[0], type);
    putBE32(&e[0], 4, std::uint32_t(8 + data.size()));
    return e + data;
}

// Prefixes the elements with the file header: the "icns" tag and a total length that includes
// these 8 bytes, so one 28-byte element makes a 36-byte file.
std::string icns(const std::string &elements)
{
    std::string h(8, '\0');
    putBE32(&h[0], fourcc("icns"));
    putBE32(&h[0], 4, std::uint32_t(8 + elements.size()));
    return h + elements;
}

// Goes path, then FSSpec, then icon family, then suite, and returns the first error. The family is
// disposed right after conversion, yet the tests go on to read the suite.
OSErr readIcon(const std::string &path, IconSuiteRef *suite)
{
    FSSpec spec;
    OSErr err = pathToFSSpec(path, &spec);
    if (err != noErr)
        return err;
    IconFamilyHandle family = 0;
    err = ReadIconFile(&spec, &family);
    if (err != noErr)
        return err;
    err = IconFamilyToIconSuite(family, kSelectorAllAvailableData, suite);
    DisposeHandle(family);
    return err;
}

} // namespace

TEST(Icons, SuiteHoldsTheElementsRead)
{
    TempDir t;
    // The elements take 8 + 20 and 8 + 256 bytes, so the file is 8 + 28 + 264 = 300 bytes.
    std::string good = icns(element(fourcc("is32"), std::string(20, 'c')) +
                            element(fourcc("s8mk"), std::string(256, 'm')));
    IconSuiteRef suite = 0;
    ASSERT_EQ(readIcon(t.write("plugin.icns", good), &suite), noErr);
    // The suite's handle is expected to hold the whole file byte for byte, header included.
    EXPECT_EQ(std::string(deref(suite), std::size_t(GetHandleSize(suite))), good);
    EXPECT_EQ(DisposeIconSuite(suite, true), noErr);
    // Disposing the same suite a second time must report paramErr.
    EXPECT_EQ(DisposeIconSuite(suite, true), paramErr);
}

TEST(Icons, DamagedOrMissingFilesFail)
{
    TempDir t;
    std::string good = icns(element(fourcc("is32"), "pixels"));
    std::string wrongTotal = good;
    // Offset 4 is the total length, which is now 4096 while the file has 8 + 8 + 6 = 22 bytes.
    putBE32(&wrongTotal[4], 4096);
    std::string shortElement = good;
    // Offset 12 is the element's own length; 4 is less than its 8-byte header.
    putBE32(&shortElement[12], 4);
    struct Case {
        const char *what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"cut", good.substr(0, good.size() - 1)},
        {"not icns", "ICNS" + good.substr(4)},
        {"total length", wrongTotal},
        {"element length", shortElement},
        {"element past the end", icns(element(fourcc("is32"), "pixels").substr(0, 10))},
    };
    // In "element past the end", icns() counts only the 10 bytes kept, so the total reads 18 and
    // agrees with the file. The element still claims 14 bytes and so would end at 22.
    for (const Case &c : cases) {
        IconSuiteRef suite = 0;
        EXPECT_EQ(readIcon(t.write("bad.icns", c.data), &suite), paramErr) << c.what;
        // A refused file must leave the suite at 0.
        EXPECT_EQ(suite, 0u);
    }
    IconSuiteRef suite = 0;
    EXPECT_EQ(readIcon(t / "missing.icns", &suite), fnfErr);
    EXPECT_EQ(IconFamilyToIconSuite(0, kSelectorAllAvailableData, &suite), paramErr);
}

TEST(Icons, AFileOverTheSizeLimitIsRefused)
{
    TempDir t;
    // Whole and well formed, but one element's worth over 16 MB.
    const std::string big = icns(element(fourcc("ic10"), std::string(std::size_t(16) << 20, 'p')));
    IconSuiteRef suite = 0;
    EXPECT_EQ(readIcon(t.write("big.icns", big), &suite), paramErr);
    EXPECT_EQ(suite, 0u);
}
