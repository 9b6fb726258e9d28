#pragma once
// Base64 of RFC 2045 for the support message: lines of 76 characters ended by
// CR LF, which is 57 input bytes per line.

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>

namespace ems
{

class Base64
{
public:
    static const char BASE64_ALPHABET[65];
    static const std::array<unsigned char, 256> BASE64_DEALPHABET; // 0 outside the alphabet

    static constexpr size_t kLineBytes = 57; // input bytes of one full line
    static constexpr size_t kLineChars = 76; // characters of one full line

    // Buffer size EncodeBuffer needs for n bytes, terminator included.
    static size_t encoded_size(size_t n);
    // Decoded size of well-formed text; for damaged text ("AAA==") DecodeBuffer may
    // write more, never more than strlen(text) / 4 * 3.
    static size_t decoded_size(const char *text);

    static void EncodeByteTriple(const unsigned char *bytes, int count, char *out);
    static int DecodeByteQuartet(const char *quartet, unsigned char *out);

    static void EncodeBuffer(const unsigned char *bytes, size_t n, char *out);
    // Decodes the complete groups of text, skipping characters outside the alphabet.
    static size_t DecodeBuffer(const char *text, unsigned char *out);

    static void encode(std::istream &in, std::ostream &out);
    static void decode(std::istream &in, std::ostream &out);
};

} // namespace ems
