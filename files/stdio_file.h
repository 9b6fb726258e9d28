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

#include <string>

#include "file_writer.h"

// A stdio stream over a FileWriter, for code that writes through stdio: the
// bytes become the whole new file on commit(), by the writer's rules, or
// nothing does.
class StdioFileWriter
{
public:
    explicit StdioFileWriter(const std::string &path, int options = FileWriter::kNoOption);
    ~StdioFileWriter();
    StdioFileWriter(const StdioFileWriter &) = delete;
    StdioFileWriter &operator=(const StdioFileWriter &) = delete;

    // The stream, or null when the file cannot be written (error() says why).
    std::FILE *get() const { return stream_; }
    // Flushes the stream and names the file: 0, or the system's error number.
    int commit();
    int error() const { return writer_.error(); }

private:
    FileWriter writer_;
    std::FILE *stream_ = nullptr;
};
