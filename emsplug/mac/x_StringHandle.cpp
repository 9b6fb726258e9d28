/*
 * Moves one string field between a host record and the plug-in. In direction, the constructor
 * reads the length-prefixed text into a std::string owned by this object. Out direction, the
 * destructor turns the plug-in's C string into a new length-prefixed handle stored in the field,
 * then frees the C string with win_ems_free. The portable pointer is null from construction until
 * one of these fills it.
 */
#include "x_StringHandle.h"

#include "MacRecords.h"
#include "win_ems.h"

#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstring>

x_StringHandle::x_StringHandle(Direction way, void *hostField, char **text)
    : direction(way), field(hostField), portable(text)
{
    *portable = nullptr;
    if (direction != in)
        return;
    const Handle h = standin::getBE32(field);
    const char *block = standin::deref(h);
    if (!block)
        return;
    // A length byte that claims more than the block holds reads only the block.
    const size_t size = size_t(GetHandleSize(h));
    // For example, a 4-byte block whose length byte says 10 reads 3 bytes. An empty block reads
    // none.
    const size_t length = size ? std::min<size_t>(standin::get8(block), size - 1) : 0;
    copy.assign(block + 1, length);
    *portable = &copy[0];
}

x_StringHandle::~x_StringHandle()
{
    if (direction != out)
        return;
    // A null string, or a handle that cannot be made, leaves 0 in the host field.
    standin::putBE32(field, *portable ? make_handle(*portable) : 0);
    win_ems_free(*portable);
    *portable = nullptr;
}

Handle x_StringHandle::make_handle(const char *text)
{
    unsigned char p[mac::kStr255Max + 1];
    // Text is cut to 255 bytes: a 300-byte string keeps its first 255.
    const size_t length = std::min<size_t>(std::strlen(text), mac::kStr255Max);
    p[0] = static_cast<unsigned char>(length);
    std::memcpy(p + 1, text, length);
    Handle h = 0;
    if (PtrToHand(p, &h, long(length + 1)) != noErr)
        return 0;
    return h;
}
