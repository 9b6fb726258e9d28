#pragma once
// The host arena: one reserved region that holds every host record, pointer
// and handle, so that each has a 32-bit host address as on a 32-bit Mac.
// Host records are big-endian with 32-bit address and handle fields; read
// and write them at their offsets with the accessors below, never through
// packed structs.

#include <cstddef>
#include <cstdint>

#include "../Carbon/MacTypes.h"

namespace standin
{

// The size of the arena where the address space is not limited.
constexpr std::size_t kFullArenaSize = std::size_t(512) << 20;
// The arena's size in bytes, reserved on first use: kFullArenaSize, or a
// smaller power of two when the address space is limited (ulimit -v); 0 when
// none could be reserved. *reason gets why it falls short of the full size
// (an errno value), else 0.
std::size_t arenaSize(int *reason = nullptr);

// Host address <-> pointer. 0 <-> null. An address outside the arena gives
// null; a pointer outside the arena gives 0.
void *toPointer(std::uint32_t hostAddress);
std::uint32_t toHostAddress(const void *p);
// True when [p, p + size) lies inside the arena.
bool inArena(const void *p, std::size_t size);

// The block of a handle (what *h is on the Mac); null for a null or unknown handle.
char *deref(Handle h);
// True for a handle made by NewHandle/PtrToHand/the Resource Manager and not yet disposed.
bool isValidHandle(Handle h);

// Big-endian field accessors.
inline std::uint8_t get8(const void *p)
{
    return *static_cast<const std::uint8_t *>(p);
}
inline std::uint16_t getBE16(const void *p)
{
    const auto *b = static_cast<const std::uint8_t *>(p);
    return std::uint16_t(b[0] << 8 | b[1]);
}
inline std::uint32_t getBE32(const void *p)
{
    const auto *b = static_cast<const std::uint8_t *>(p);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
           std::uint32_t(b[3]);
}
inline void put8(void *p, std::uint8_t v)
{
    *static_cast<std::uint8_t *>(p) = v;
}
inline void putBE16(void *p, std::uint16_t v)
{
    auto *b = static_cast<std::uint8_t *>(p);
    b[0] = std::uint8_t(v >> 8);
    b[1] = std::uint8_t(v);
}
inline void putBE32(void *p, std::uint32_t v)
{
    auto *b = static_cast<std::uint8_t *>(p);
    b[0] = std::uint8_t(v >> 24);
    b[1] = std::uint8_t(v >> 16);
    b[2] = std::uint8_t(v >> 8);
    b[3] = std::uint8_t(v);
}
// The same at a byte offset of a record given by its pointer.
inline std::uint16_t getBE16(const void *rec, std::size_t offset)
{
    return getBE16(static_cast<const char *>(rec) + offset);
}
inline std::uint32_t getBE32(const void *rec, std::size_t offset)
{
    return getBE32(static_cast<const char *>(rec) + offset);
}
inline void putBE16(void *rec, std::size_t offset, std::uint16_t v)
{
    putBE16(static_cast<char *>(rec) + offset, v);
}
inline void putBE32(void *rec, std::size_t offset, std::uint32_t v)
{
    putBE32(static_cast<char *>(rec) + offset, v);
}

} // namespace standin
