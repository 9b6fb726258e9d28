#pragma once
// Four-character codes without multi-character literals ('TOCF' draws
// -Wmultichar): standin::fourcc("TOCF") gives the same value.

#include <cstdint>

namespace standin
{

constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

} // namespace standin
