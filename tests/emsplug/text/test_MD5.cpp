/*
 * Checks the MD5 routines that are driven as Init, any number of Updates, then Final. The suite's
 * vectors are fed in pieces of several sizes, so the buffering across Update calls must not change
 * the digest. Lengths that fall around the padding boundaries are checked against fixed digests.
 * Final must leave the context zeroed, and the word-to-byte helpers must use little-endian order.
 */
#include "MD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Each snprintf writes two hex digits plus a NUL, and the next digit pair overwrites that NUL; the
// last one lands at buf[32].
std::string hex(const unsigned char d[16])
{
    char buf[33];
    for (int i = 0; i < 16; ++i)
        snprintf(buf + 2 * i, 3, "%02x", d[i]);
    return buf;
}

// The last piece may be short: 10 bytes in pieces of 7 go in as 7 and then 3. An empty string
// makes no Update call at all.
std::string md5_in_pieces(const std::string &s, size_t piece)
{
    ems::MD5Context ctx;
    ems::MD5Init(&ctx);
    for (size_t i = 0; i < s.size(); i += piece) {
        const size_t n = std::min(piece, s.size() - i);
        ems::MD5Update(&ctx, reinterpret_cast<const unsigned char *>(s.data() + i),
                       static_cast<unsigned>(n));
    }
    unsigned char d[16];
    ems::MD5Final(d, &ctx);
    return hex(d);
}

// The test suite of RFC 1321, appendix A.5.
TEST(MD5, RfcVectorsWholeAndInPieces)
{
    struct {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // A piece of 1 feeds byte by byte, 7 misaligns every block, 64 fills whole blocks, and 1000
    // exceeds every input, so the text goes in as one call.
    for (const auto &c : cases)
        for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(1000)})
            EXPECT_EQ(c.digest, md5_in_pieces(c.input, piece)) << c.input << " / " << piece;
}

TEST(MD5, PaddingBoundaries)
{
    // 55, 56 and 64 bytes put the length in the same block, the next one, or after a full block.
    EXPECT_EQ("ef1772b6dff9a122358552954ad0df65", md5_in_pieces(std::string(55, 'a'), 55));
    EXPECT_EQ("3b0c8ac703f828b04c6c197006d17218", md5_in_pieces(std::string(56, 'a'), 56));
    EXPECT_EQ("014842d480b571495a4a0363793f7367", md5_in_pieces(std::string(64, 'a'), 64));
}

TEST(MD5, FinalClearsContextAndByteOrderIsLittleEndian)
{
    ems::MD5Context ctx;
    ems::MD5Init(&ctx);
    unsigned char d[16];
    // Final is called right after Init, with no data at all. Every byte of the context, padding
    // included, must then equal an all-zero context.
    ems::MD5Final(d, &ctx);
    ems::MD5Context zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, memcmp(&zero, &ctx, sizeof ctx));

    const uint32_t words[2] = {0x04030201u, 0x08070605u};
    unsigned char bytes[8];
    // Encode writes each 32-bit word low byte first, so 0x04030201 becomes 01 02 03 04. The count
    // is in bytes, not words.
    ems::Encode(bytes, words, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i + 1, bytes[i]);
    uint32_t back[2];
    ems::Decode(back, bytes, 8);
    EXPECT_EQ(words[0], back[0]);
    EXPECT_EQ(words[1], back[1]);
}

} // namespace
