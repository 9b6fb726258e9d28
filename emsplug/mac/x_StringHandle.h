#pragma once
// One string-handle field of a host record and its portable C string.
// In: the handle's length-prefixed text becomes a C string owned here (null
// handle: null string). Out: the plug-in's heap string becomes a new handle of
// at most 255 bytes in the host's field when this converter is destroyed.

#include <string>

#include <Carbon/Carbon.h>

class x_StringHandle
{
public:
    enum Direction { in = 1, out = 2 };

    x_StringHandle(Direction direction, void *hostField, char **portable);
    ~x_StringHandle();
    x_StringHandle(const x_StringHandle &) = delete;
    x_StringHandle &operator=(const x_StringHandle &) = delete;

    // A new handle holding the first 255 bytes of text as a length-prefixed string;
    // 0 when the arena is full.
    static Handle make_handle(const char *text);

private:
    Direction direction;
    void *field;
    char **portable;
    std::string copy;
};
