/*
 * Owns the arena blocks and handles made for one call and frees them all when it is destroyed.
 * Every maker throws Full on failure instead of returning null, so callers build records without
 * checking each result. Handles the plug-in gives back are adopted into the same list and freed
 * with the rest.
 */
#include "HostHeap.h"

#include <Carbon/MacMemory.h>
#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

[[noreturn]] void arenaExhausted()
{
    throw HostHeap::Full();
}

constexpr std::size_t kMaxPString = 255;
constexpr std::size_t kUsualBlocks = 32; // of each kind, for one message's records

} // namespace

HostHeap::HostHeap()
{
    blocks_.reserve(kUsualBlocks);
    handles_.reserve(kUsualBlocks);
}

HostHeap::~HostHeap()
{
    // Handles are freed first, then blocks, each newest first.
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
        DisposeHandle(*it);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        DisposePtr(*it);
}

char *HostHeap::block(std::size_t size)
{
    // A request for 0 bytes asks for 1.
    Ptr p = NewPtrClear(static_cast<Size>(std::max<std::size_t>(size, 1)));
    if (!p)
        arenaExhausted();
    blocks_.push_back(p);
    return p;
}

char *HostHeap::pstring(const std::string &text)
{
    // A 300-byte text keeps its first 255 bytes, so the length byte is 255 and the block is 256
    // bytes.
    const std::size_t n = std::min(text.size(), kMaxPString);
    char *p = block(n + 1);
    p[0] = static_cast<char>(n);
    std::memcpy(p + 1, text.data(), n);
    return p;
}

Handle HostHeap::handle(std::string_view bytes)
{
    Handle h = 0;
    if (PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size())) != noErr || !h)
        arenaExhausted();
    handles_.push_back(h);
    return h;
}

Handle HostHeap::handleOfSize(std::size_t size)
{
    const Handle h = NewHandle(static_cast<Size>(size));
    if (!h)
        arenaExhausted();
    handles_.push_back(h);
    return h;
}

Handle HostHeap::stringHandle(std::string_view text)
{
    // Built on the stack, so the arena is entered once.
    char bytes[kMaxPString + 1];
    const std::size_t n = std::min(text.size(), kMaxPString);
    bytes[0] = static_cast<char>(n);
    if (n)
        std::memcpy(bytes + 1, text.data(), n);
    return handle(std::string_view(bytes, n + 1));
}

void HostHeap::adopt(Handle h)
{
    // The search keeps a handle from being listed twice and so disposed of twice.
    if (h && std::find(handles_.begin(), handles_.end(), h) == handles_.end())
        handles_.push_back(h);
}

bool HostHeap::hasRoomFor(std::size_t size)
{
    // A size beyond Size's range is answered false before it is cast to Size.
    if (size > static_cast<std::size_t>(std::numeric_limits<Size>::max()))
        return false;
    // Asked of the arena itself: a handle's block is not cleared, so no page is touched.
    const Handle h = NewHandle(static_cast<Size>(size));
    if (!h)
        return false;
    DisposeHandle(h);
    return true;
}

std::uint32_t HostHeap::address(const void *p)
{
    return standin::toHostAddress(p);
}

std::string HostHeap::handleBytes(Handle h)
{
    const char *data = standin::deref(h);
    if (!data)
        return std::string();
    return std::string(data, static_cast<std::size_t>(GetHandleSize(h)));
}

std::string HostHeap::stringHandleText(Handle h)
{
    const std::string bytes = handleBytes(h);
    if (bytes.empty())
        return std::string();
    // A length byte larger than the bytes present is clamped: a 4-byte handle whose length byte is
    // 10 gives 3 characters.
    const std::size_t n =
        std::min<std::size_t>(static_cast<unsigned char>(bytes[0]), bytes.size() - 1);
    return bytes.substr(1, n);
}
