#pragma once
// Mac OS Roman <-> UTF-8, one table; used for FSSpec names and CFString.

#include <string>

namespace standin
{

std::string macRomanToUtf8(const std::string &macRoman);
// False when the text is not valid UTF-8 or has a character outside Mac OS Roman.
bool utf8ToMacRoman(const std::string &utf8, std::string *macRoman);

} // namespace standin
