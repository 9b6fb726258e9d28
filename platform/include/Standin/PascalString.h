#pragma once
// Helpers for Str63/Str255 fields.

#include <cstddef>
#include <string>

#include "../Carbon/MacTypes.h"

namespace standin
{

// Writes text as a length-prefixed string into a field of `fieldSize` bytes
// (64 for Str63, 256 for Str255), cutting it to fieldSize - 1 bytes.
void setPString(unsigned char *field, std::size_t fieldSize, const std::string &text);
inline void setStr63(Str63 field, const std::string &text)
{
    setPString(field, 64, text);
}
inline void setStr255(Str255 field, const std::string &text)
{
    setPString(field, 256, text);
}
// The bytes of a length-prefixed string.
std::string pstring(ConstStr255Param s);

} // namespace standin
