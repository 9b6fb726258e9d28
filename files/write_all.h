#pragma once
// Writes that a signal or a short write does not cut.

#include <cstddef>

// Writes all `size` bytes to `fd`, again after EINTR and after each short
// write; false when a write fails or writes nothing (errno tells why).
bool write_all(int fd, const char *data, std::size_t size);
