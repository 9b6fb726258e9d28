#pragma once
// The host's blocks for one call: records, strings and handles in the host
// arena, all disposed when the heap goes. Handles that the plug-in hands the
// host are adopted, so they go with it too.

#include <Carbon/MacTypes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class HostHeap
{
public:
    HostHeap();
    ~HostHeap();
    HostHeap(const HostHeap &) = delete;
    HostHeap &operator=(const HostHeap &) = delete;

    // A zero-filled block of size bytes (a record); never null (aborts when the arena is full).
    char *block(std::size_t size);
    // A length-prefixed string in a block of its own (cut at 255 bytes).
    char *pstring(const std::string &text);
    // A handle holding exactly these bytes.
    Handle handle(std::string_view bytes);
    // A handle of size bytes for the caller to fill (not cleared).
    Handle handleOfSize(std::size_t size);
    // A string handle: the length byte and the text (cut at 255 bytes).
    Handle stringHandle(std::string_view text);
    // Takes a handle over (0 and handles already adopted are ignored).
    void adopt(Handle h);

    // The host address of a block in the arena.
    static std::uint32_t address(const void *p);
    // The bytes of a handle's block; empty for a null handle.
    static std::string handleBytes(Handle h);
    // The text of a string handle; empty for a null handle.
    static std::string stringHandleText(Handle h);

private:
    std::vector<Ptr> blocks_;
    std::vector<Handle> handles_;
};
