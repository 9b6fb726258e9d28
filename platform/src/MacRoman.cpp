// Mac OS Roman <-> UTF-8.
#include <Standin/MacRoman.h>

#include "Utf8.h"

namespace
{

// Unicode of Mac OS Roman 0x80..0xFF (0xDB is the euro sign, as since Mac OS 8.5).
const char16_t kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

} // namespace

namespace standin
{

// codePoints is cleared first, so after a failure it holds only the points decoded before the bad
// sequence. Lead bytes 0x80 to 0xC1 and 0xF5 upward fall to the last branch: they are continuation
// bytes, or could start only an overlong form or a value above 0x10FFFF.
bool decodeUtf8(const std::string &utf8, std::vector<char32_t> *codePoints)
{
    codePoints->clear();
    std::size_t i = 0, n = utf8.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int extra;
        char32_t cp;
        if (b < 0x80) {
            extra = 0;
            cp = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b < 0xF0) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b < 0xF5) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Counting the bytes after the lead this way cannot wrap; a multi-byte lead in the last
        // position leaves 0 and fails.
        if (n - i - 1 < std::size_t(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Two-byte overlongs are already shut out by the lead range; this catches the longer
        // overlongs, values above U+10FFFF and surrogates. E0 80 80 decodes to 0, below 0x800, and
        // is refused.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        codePoints->push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return true;
}

// Nothing is checked here: the caller passes a valid code point. U+00E9 gives 0xC0 | 3 = C3, then
// 0x80 | 0x29 = A9.
void appendUtf8(std::string *out, char32_t cp)
{
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | cp >> 6));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | cp >> 12));
        out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | cp >> 18));
        out->push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Every byte has a mapping, so this cannot fail; the reserve is only a lower bound, as each high
// byte takes two or three UTF-8 bytes.
std::string macRomanToUtf8(const std::string &macRoman)
{
    std::string out;
    out.reserve(macRoman.size());
    for (char c : macRoman) {
        auto b = static_cast<unsigned char>(c);
        appendUtf8(&out, b < 0x80 ? char32_t(b) : char32_t(kHighHalf[b - 0x80]));
    }
    return out;
}

// The result is built apart and stored only on success, so *macRoman is left as it was when any
// code point has no Mac OS Roman byte.
bool utf8ToMacRoman(const std::string &utf8, std::string *macRoman)
{
    std::vector<char32_t> cps;
    if (!decodeUtf8(utf8, &cps))
        return false;
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) {
        if (cp < 0x80) {
            out.push_back(char(cp));
            continue;
        }
        int found = -1;
        // Each non-ASCII code point costs a linear search of the 128 entries, and the first match
        // wins.
        for (int k = 0; k < 128 && found < 0; ++k)
            if (kHighHalf[k] == cp)
                found = k;
        if (found < 0)
            return false;
        out.push_back(char(0x80 + found));
    }
    *macRoman = out;
    return true;
}

} // namespace standin
