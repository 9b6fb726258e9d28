/*
 * Exercises the Base64 codec through both its buffer and stream interfaces. The cases cover the
 * exact text and line breaks of encoding, the sizes the codec predicts, and a decoder that skips
 * characters outside the alphabet. They also cover one very long line and the round trip of every
 * byte value. Small helpers wrap each interface in std::string so the cases compare plain strings.
 */
#include "Base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using ems::Base64;

namespace
{

// The buffer is pre-filled with 'X' so that any byte EncodeBuffer leaves unwritten shows up.
// Returning out.data() as a C string relies on the encoder writing a terminating NUL within
// encoded_size bytes.
std::string encode_buffer(const std::string &bytes)
{
    std::vector<char> out(Base64::encoded_size(bytes.size()), 'X');
    Base64::EncodeBuffer(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                         out.data());
    return out.data();
}

std::string encode_stream(const std::string &bytes)
{
    std::istringstream in(bytes);
    std::ostringstream out;
    Base64::encode(in, out);
    return out.str();
}

std::string decode_stream(const std::string &text)
{
    std::istringstream in(text);
    std::ostringstream out;
    Base64::decode(in, out);
    return out.str();
}

// Each run of 57 input bytes gives 76 characters (19 groups of 4), and every full line ends in CR
// LF. For example, 58 bytes give one full line, CR LF, and then "YQ==" for the last byte. 114
// bytes give two full lines, each with its CR LF.
TEST(Base64, EncodeLineBreaks)
{
    const std::string b57(57, 'a'), b58(58, 'a');
    const std::string line(76, 'Y'); // "aaa" encodes to "YWFh"
    std::string full;
    for (int i = 0; i < 19; ++i)
        full += "YWFh";
    struct {
        std::string bytes;
        std::string buffer; // EncodeBuffer
        std::string stream; // encode
    } cases[] = {
        {"abc", "YWJj", "YWJj"},
        {"a", "YQ==", "YQ=="},
        {"ab", "YWI=", "YWI="},
        {"", "", ""},
        {b57, full + "\r\n", full + "\r\n"},
        {b58, full + "\r\nYQ==", full + "\r\nYQ=="},
        {std::string(114, 'a'), full + "\r\n" + full + "\r\n", full + "\r\n" + full + "\r\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.buffer, encode_buffer(c.bytes)) << c.bytes.size();
        // encoded_size counts the text plus its terminator. For 57 bytes that is 76 + 2 + 1 = 79.
        EXPECT_EQ(c.buffer.size() + 1, Base64::encoded_size(c.bytes.size()));
        EXPECT_EQ(c.stream, encode_stream(c.bytes)) << c.bytes.size();
        // The stream output, CR LF included, must decode back to the original bytes.
        EXPECT_EQ(c.bytes, decode_stream(c.stream));
    }
}

TEST(Base64, Sizes)
{
    EXPECT_EQ(1u, Base64::decoded_size("YQ=="));
    EXPECT_EQ(2u, Base64::decoded_size("YWI="));
    EXPECT_EQ(3u, Base64::decoded_size("YWJj"));
    // A lone padding character holds no data, so the size is 0.
    EXPECT_EQ(0u, Base64::decoded_size("="));
}

TEST(Base64, DecodeSkipsForeignCharactersAndIncompleteGroup)
{
    unsigned char out[16];
    // The CR, LF and blank between "YW" and "Jj" are skipped, and the remaining four characters
    // decode to three bytes.
    EXPECT_EQ(3u, Base64::DecodeBuffer("YW\r\n Jj", out));
    EXPECT_EQ(std::string("abc"), std::string(reinterpret_cast<char *>(out), 3));
    EXPECT_EQ(3u, Base64::DecodeBuffer("YWJjYQ", out)); // trailing "YQ" is not a group
    EXPECT_EQ(0u, Base64::DecodeBuffer("", out));
}

// The i * 7 values wrap when cast to char, giving varied bytes. 9000 bytes become 12000 characters
// on one line, and the stream decoder must not split a line longer than 8191.
TEST(Base64, DecodeLongLineWhole)
{
    std::string bytes;
    for (int i = 0; i < 9000; ++i)
        bytes += static_cast<char>(i * 7);
    std::string one_line;
    for (char c : encode_stream(bytes))
        if (c != '\r' && c != '\n')
            one_line += c;
    ASSERT_GT(one_line.size(), 8191u);
    EXPECT_EQ(bytes, decode_stream(one_line + "\n"));
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    EXPECT_EQ(bytes, decode_stream(encode_stream(bytes)));
}

} // namespace
