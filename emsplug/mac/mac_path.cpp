/*
 * Converts a host FSSpec to a POSIX path by way of an FSRef. The buffer is zeroed first, so a null
 * spec or a failed conversion leaves an empty string.
 */
#include "mac_path.h"

#include <cstring>

void mac_path(const FSSpec *spec, char (&path)[mac::kPathMax])
{
    std::memset(path, 0, sizeof path);
    if (!spec)
        return;
    FSRef ref;
    if (FSpMakeFSRef(spec, &ref) != noErr)
        return;
    // A failed conversion clears the buffer again, so callers see only a whole path or an empty
    // one.
    if (FSRefMakePath(&ref, reinterpret_cast<UInt8 *>(path), sizeof path) != noErr)
        std::memset(path, 0, sizeof path);
}

void mac_path(const void *specField, char (&path)[mac::kPathMax])
{
    mac_path(static_cast<const FSSpec *>(specField), path);
}
