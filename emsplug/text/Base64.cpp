/*
 * Converts bytes to Base64 and back. EncodeByteTriple makes each group of four characters,
 * EncodeBuffer adds CR LF after each full line, and encode reads 57-byte blocks so each full block
 * fills one line. Decoding gathers alphabet characters four at a time for DecodeByteQuartet, one
 * input line at a time in decode.
 */
#include "Base64.h"

#include <cstring>
#include <string>
#include <vector>

namespace ems
{

namespace
{

// 19 groups of four characters make one 76-character line.
constexpr size_t kGroupsPerLine = Base64::kLineChars / 4;

// Maps each alphabet character to its 6-bit value; every other byte, '=' included, maps to 0.
constexpr std::array<unsigned char, 256> make_dealphabet()
{
    std::array<unsigned char, 256> t{};
    const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(a[i])] = static_cast<unsigned char>(i);
    return t;
}

bool in_alphabet(char c)
{
    // '=' is accepted so that DecodeByteQuartet sees the padding; CR, LF and every other character
    // are dropped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

} // namespace

const char Base64::BASE64_ALPHABET[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::array<unsigned char, 256> Base64::BASE64_DEALPHABET = make_dealphabet();

size_t Base64::encoded_size(size_t n)
{
    // n = 57 gives 76 characters, one CR LF and the terminator, 79 in all; n = 4 gives 8 + 0 + 1 =
    // 9.
    const size_t chars = 4 * ((n + 2) / 3);
    return chars + 2 * (chars / kLineChars) + 1;
}

size_t Base64::decoded_size(const char *text)
{
    const size_t len = strlen(text);
    size_t n = (len / 4) * 3;
    // Only padding at the end lowers the count: "TWE=" gives 3 - 1 = 2.
    if (len >= 4 && text[len - 1] == '=' && text[len - 2] == '=')
        n -= 2;
    else if (len >= 4 && text[len - 1] == '=')
        n -= 1;
    return n;
}

void Base64::EncodeByteTriple(const unsigned char *bytes, int count, char *out)
{
    const unsigned b0 = bytes[0];
    const unsigned b1 = count > 1 ? bytes[1] : 0;
    const unsigned b2 = count > 2 ? bytes[2] : 0;
    out[0] = BASE64_ALPHABET[b0 >> 2];
    out[1] = BASE64_ALPHABET[((b0 & 0x03) << 4) | (b1 >> 4)];
    // One input byte gives two characters and "=="; two bytes give three characters and "=".
    out[2] = count > 1 ? BASE64_ALPHABET[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=';
    out[3] = count > 2 ? BASE64_ALPHABET[b2 & 0x3f] : '=';
}

int Base64::DecodeByteQuartet(const char *q, unsigned char *out)
{
    unsigned v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = BASE64_DEALPHABET[static_cast<unsigned char>(q[i])];
    out[0] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
    // Padding ends the group early, so "TWE=" yields two bytes.
    if (q[2] == '=')
        return 1;
    out[1] = static_cast<unsigned char>(((v[1] & 0x0f) << 4) | (v[2] >> 2));
    if (q[3] == '=')
        return 2;
    out[2] = static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]);
    return 3;
}

void Base64::EncodeBuffer(const unsigned char *bytes, size_t n, char *out)
{
    memset(out, 0, encoded_size(n));
    size_t groups = 0;
    for (size_t i = 0; i < n; i += 3) {
        const size_t left = n - i;
        EncodeByteTriple(bytes + i, left >= 3 ? 3 : static_cast<int>(left), out);
        out += 4;
        // Only full lines get CR LF: 57 input bytes end with CR LF, 58 end with "==" and no line
        // end.
        if (++groups % kGroupsPerLine == 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    *out = '\0';
}

size_t Base64::DecodeBuffer(const char *text, unsigned char *out)
{
    size_t written = 0;
    char quartet[4];
    int have = 0;
    for (const char *p = text; *p; ++p) {
        if (!in_alphabet(*p))
            continue;
        quartet[have++] = *p;
        // Characters left over after the last complete group are dropped.
        if (have == 4) {
            written += DecodeByteQuartet(quartet, out + written);
            have = 0;
        }
    }
    return written;
}

void Base64::encode(std::istream &in, std::ostream &out)
{
    unsigned char block[kLineBytes];
    std::vector<char> text(encoded_size(kLineBytes));
    while (in.good()) {
        in.read(reinterpret_cast<char *>(block), sizeof block);
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0)
            break;
        // 57 is a multiple of 3, so only the final block can end in padding.
        EncodeBuffer(block, got, text.data());
        out << text.data();
    }
}

void Base64::decode(std::istream &in, std::ostream &out)
{
    // Whole lines, however long: a long line is never cut into pieces that
    // split a group.
    std::string line;
    std::vector<unsigned char> bytes;
    while (in.good() && std::getline(in, line)) {
        // Three bytes per complete group is the most DecodeBuffer writes; the extra three are
        // slack.
        bytes.resize(line.size() / 4 * 3 + 3);
        const size_t n = DecodeBuffer(line.c_str(), bytes.data());
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(n));
    }
}

} // namespace ems
