#pragma once
// A Str63 (or other length-prefixed) field of a host record read into a C
// string: a length byte of 0 gives a null string. Input only.

#include <algorithm>
#include <cstring>
#include <string>

template <int N> class x_Str
{
public:
    x_Str(const void *hostField, char **portable)
    {
        std::memcpy(field, hostField, sizeof field);
        // Never more than the field holds, whatever its length byte says.
        const int length = std::min<int>(field[0], N);
        copy.assign(reinterpret_cast<const char *>(field + 1), size_t(length));
        *portable = length ? &copy[0] : nullptr;
    }
    x_Str(const x_Str &) = delete;
    x_Str &operator=(const x_Str &) = delete;

private:
    unsigned char field[N + 1];
    std::string copy;
};
