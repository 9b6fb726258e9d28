#pragma once
// UTF-8 decoding and encoding shared by the encodings and CFString.

#include <cstdint>
#include <string>
#include <vector>

namespace standin
{

// Code points of valid UTF-8 (no overlongs, surrogates or values past
// U+10FFFF); false for anything else.
bool decodeUtf8(const std::string &utf8, std::vector<char32_t> *codePoints);
void appendUtf8(std::string *out, char32_t cp);

} // namespace standin
