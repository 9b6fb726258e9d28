// Mac OS Roman <-> UTF-8.
#include <Standin/MacRoman.h>

#include <gtest/gtest.h>

using namespace standin;

TEST(MacRoman, EveryByteRoundTrips)
{
    std::string all;
    // All 256 byte values, NUL included, are pushed one by one so the string's size stays 256.
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    std::string back;
    // A faithful round trip of every byte means no two Mac Roman bytes share one UTF-8 form.
    ASSERT_TRUE(utf8ToMacRoman(macRomanToUtf8(all), &back));
    EXPECT_EQ(back, all);
}

TEST(MacRoman, KnownCharacters)
{
    struct Case {
        const char *mac;
        const char *utf8;
    } cases[] = {
        {"\xC7"
         "Body"
         "\xC8",
         "\u00ABBody\u00BB"}, // the host's guillemets
        {"caf\x8E", "caf\u00E9"},
        {"\xDB", "\u20AC"},
        {"\xF0", "\uF8FF"},
        {"\xCA", "\u00A0"},
    };
    // Each case is checked in both directions.
    for (const Case &c : cases) {
        EXPECT_EQ(macRomanToUtf8(c.mac), c.utf8);
        std::string mac;
        ASSERT_TRUE(utf8ToMacRoman(c.utf8, &mac));
        EXPECT_EQ(mac, c.mac);
    }
}

TEST(MacRoman, RefusesWhatHasNoMacRomanForm)
{
    const char *cases[] = {
        "\u4E2D",       // not in the table
        "\xC3",         // cut UTF-8
        "\xC0\x80",     // overlong
        "\xED\xA0\x80", // surrogate
        "\xFF",
    };
    for (const char *c : cases) {
        // Pre-filled so the test shows that a refused conversion leaves the output untouched.
        std::string out = "kept";
        EXPECT_FALSE(utf8ToMacRoman(c, &out)) << c;
        EXPECT_EQ(out, "kept");
    }
}
