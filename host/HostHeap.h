#pragma once
// The host's blocks for one call: records, strings and handles in the host
// arena, all disposed when the heap goes. Handles that the plug-in hands the
// host are adopted, so they go with it too.

#include <Carbon/MacTypes.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class HostHeap
{
public:
    // Thrown when the arena has no room for a block; the host refuses the
    // message it was building records for and goes on with the next.
    class Full : public std::runtime_error
    {
    public:
        Full() : std::runtime_error("the host arena is full") {}
    };

    HostHeap();
    ~HostHeap();
    HostHeap(const HostHeap &) = delete;
    HostHeap &operator=(const HostHeap &) = delete;

    // Each maker below throws Full when the arena has no room.

    // A zero-filled block of size bytes (a record).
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

    // True when the arena has room for a block of size bytes now.
    static bool hasRoomFor(std::size_t size);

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
