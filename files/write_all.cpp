/*
 * Writes a whole buffer through file_ops::write, retrying after EINTR and moving past each short
 * write.
 */
#include "write_all.h"
#include "file_ops.h"

#include <cerrno>

bool write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = file_ops::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
