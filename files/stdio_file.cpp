/*
 * close_written closes an owned FILE and tells whether its buffered bytes landed; StdioFileWriter
 * feeds a stdio stream into a FileWriter through fopencookie, and commit() closes that stream,
 * flushing it, before the writer commits.
 */
#include "stdio_file.h"

bool close_written(FilePtr &f)
{
    // release() first, so the deleter cannot close the file a second time.
    return f && std::fclose(f.release()) == 0;
}

#include <cerrno>

namespace
{

ssize_t write_to_writer(void *writer, const char *data, size_t size)
{
    return static_cast<FileWriter *>(writer)->write(data, size) ? static_cast<ssize_t>(size) : -1;
}

} // namespace

StdioFileWriter::StdioFileWriter(const std::string &path, int options) : writer_(path, options)
{
    if (writer_.error())
        return;
    cookie_io_functions_t io{};
    io.write = write_to_writer;
    stream_ = fopencookie(&writer_, "wb", io);
}

StdioFileWriter::~StdioFileWriter()
{
    if (stream_)
        std::fclose(stream_);
}

int StdioFileWriter::commit()
{
    if (!stream_)
        return writer_.error() ? writer_.error() : ENOMEM;
    std::FILE *f = stream_;
    // Cleared before the close, so the destructor never closes it twice.
    stream_ = nullptr;
    if (std::fclose(f) != 0 && !writer_.error())
        return errno ? errno : EIO;
    return writer_.commit();
}
