// Message bytes cross into Qt and back unchanged, one character per byte.

#include "latin1.h"

#include <gtest/gtest.h>

namespace
{

// All 256 byte values must map to code points 0 to 255 and back again. The pointer-and-length
// overload must agree with the std::string one.
TEST(Latin1, EveryByteIsItsOwnCharacterAndBack)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    const QString text = latin1(bytes);
    ASSERT_EQ(256, text.size());
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(b, text[b].unicode());
    EXPECT_EQ(bytes, latin1_bytes(text));
    EXPECT_EQ(text, latin1(bytes.data(), bytes.size()));
}

TEST(Latin1, CStringStopsAtItsNulAndNullIsNull)
{
    // The C-string overload stops at the embedded NUL, so "more" is dropped, while \xe9 becomes
    // U+00E9.
    EXPECT_EQ(QStringLiteral("caf\u00e9"), latin1("caf\xe9\0more"));
    EXPECT_TRUE(latin1(static_cast<const char *>(nullptr)).isNull());
}

TEST(Latin1, CharactersBeyondLatin1BecomeQuestionMarks)
{
    // U+20AC has no Latin-1 byte, so it comes out as '?'.
    EXPECT_EQ("a?b", latin1_bytes(QStringLiteral("a\u20acb")));
}

} // namespace
