#pragma once
// C stdio files owned by a scope, and the one close whose answer counts.

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
// Closed when the owner goes, its answer unheard: for reads, and for writes
// that have already failed.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file that was written: true only when every byte buffered reached
// the file (a full disk or a file-size limit may refuse the last of them;
// errno tells why). The file is closed either way.
bool close_written(FilePtr &f);
